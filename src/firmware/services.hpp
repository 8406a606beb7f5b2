#pragma once
// Typed access to the firmware services the tool calls. These wrappers are
// the only code that touches the raw UEFI tables.

#include "firmware/uefi.hpp"
#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"

namespace pk {

using uefi::Guid;
using uefi::Handle;
using uefi::Status;
namespace status = uefi::status;

// What the tool reads from EFI_LOADED_IMAGE_PROTOCOL while it holds it open.
// load_options points into firmware memory and is valid only until the
// protocol is closed again.
struct LoadedImage {
    const void* load_options;
    uint32_t load_options_size;
    uint32_t image_data_type;
};

class BootServices {
public:
    explicit BootServices(uefi::BootServices* raw) : raw_(raw) {}

    // OpenProtocol(EFI_LOADED_IMAGE_PROTOCOL) on `image`, with the image as
    // agent and no controller. none: the firmware reported success but gave
    // no interface; the protocol still counts as open.
    Result<Optional<LoadedImage>, Status> open_loaded_image(Handle image, uint32_t attributes) const;
    // CloseProtocol with the same handle, GUID and agent as the open.
    Status close_loaded_image(Handle image) const;
    Status allocate_pool(uefi::MemoryType type, uint64_t size, void** block) const;
    Status free_pool(void* block) const;
    void stall(uint64_t microseconds) const;

private:
    uefi::BootServices* raw_;
};

class RuntimeServices {
public:
    explicit RuntimeServices(uefi::RuntimeServices* raw) : raw_(raw) {}

    // GetNextVariableName; name_size is in bytes, in and out.
    Status get_next_variable_name(uint64_t& name_size, char16_t* name, Guid& vendor) const;
    // GetVariable with no attributes pointer, DataSize 0 and no buffer: the
    // firmware answers BUFFER_TOO_SMALL and the size when the variable exists.
    Status query_variable_size(const char16_t* name, const Guid& vendor, uint64_t& size) const;
    // GetVariable into `data`; data_size is the buffer size in, the content
    // size out.
    Status get_variable(const char16_t* name, const Guid& vendor, uint32_t& attributes,
                        uint64_t& data_size, void* data) const;
    Status set_variable(const char16_t* name, const Guid& vendor, uint32_t attributes,
                        uint64_t data_size, const void* data) const;
    // ResetSystem with no reset data; the firmware does not return from it.
    [[noreturn]] void reset_system(uefi::ResetType type, Status reset_status) const;

private:
    uefi::RuntimeServices* raw_;
};

struct KeyStroke {
    uint16_t scan_code;
    char16_t unicode_char;
};

class ConsoleInput {
public:
    explicit ConsoleInput(uefi::SimpleTextInputProtocol* raw) : raw_(raw) {}
    // ReadKeyStroke without waiting: NOT_READY when no key is pending.
    Result<KeyStroke, Status> read_key_stroke() const;

private:
    uefi::SimpleTextInputProtocol* raw_;
};

class SystemTable {
public:
    explicit SystemTable(uefi::SystemTable* raw) : raw_(raw) {}
    BootServices boot_services() const { return BootServices(raw_->boot_services); }
    RuntimeServices runtime_services() const { return RuntimeServices(raw_->runtime_services); }
    ConsoleInput console_input() const { return ConsoleInput(raw_->con_in); }

private:
    uefi::SystemTable* raw_;
};

namespace firmware {

// The process-wide image handle slot, filled first thing by the entry point.
void set_image_handle(Handle image);
Handle image_handle();

// Keeps the system table for every later call and chooses the pool type:
// the image's ImageDataType, or EfiLoaderData when it cannot be read.
// Fails with the status that describes why the table is unusable.
Result<void, Status> start(uefi::SystemTable* table);
bool started();
// The table has what the fatal path needs: Stall and ResetSystem.
bool can_power_off();
SystemTable system_table();
uefi::MemoryType pool_type();

// Forgets the system table and image handle; the host tests call this
// between runs.
void stop();

// Parks the processor for good: what is left when ResetSystem is missing or
// returns. The asm keeps the loop from being optimised away.
[[noreturn]] inline void halt_forever() {
    for (;;) __asm__ volatile("pause");
}

// Raw output for the console writer and the fatal path.
Status output_string(const char16_t* zero_terminated);

}  // namespace firmware
}  // namespace pk
