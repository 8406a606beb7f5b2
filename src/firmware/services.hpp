#pragma once
// Typed access to the firmware services the tool calls. These wrappers are
// the only code that touches the raw UEFI tables; each says in its result
// what the firmware answered, so no caller decodes a status itself.

#include "firmware/uefi.hpp"
#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"

namespace pk {

using uefi::Guid;
using uefi::Handle;
using uefi::Status;
namespace status = uefi::status;

// What the tool reads from EFI_LOADED_IMAGE_PROTOCOL while it holds it open.
// load_options and file_path point into firmware memory and are read only
// until the protocol is closed again.
struct LoadedImage {
    const void* load_options;
    uint32_t load_options_size;
    uint32_t image_data_type;
    // The device the image was loaded from, and the image's file path on it
    // (a device path; null for an image loaded from memory).
    Handle device_handle;
    const uint8_t* file_path;
};

// How open_loaded_image holds the protocol.
enum class OpenMode {
    Shared,     // EFI_OPEN_PROTOCOL_GET_PROTOCOL: holds nothing, blocks no one
    Exclusive,  // EFI_OPEN_PROTOCOL_EXCLUSIVE
};

class BootServiceCalls {
public:
    explicit BootServiceCalls(uefi::BootServices* table) : table_(table) {}

    // OpenProtocol(EFI_LOADED_IMAGE_PROTOCOL) on `image`, with the image as
    // agent and no controller. none: the firmware reported success but gave
    // no interface; the protocol still counts as open.
    Result<Optional<LoadedImage>, Status> open_loaded_image(Handle image, OpenMode mode) const;
    // CloseProtocol with the same handle, GUID and agent as the open.
    Result<void, Status> close_loaded_image(Handle image) const;
    // OpenProtocol(EFI_DEVICE_PATH_PROTOCOL, GET_PROTOCOL) on `device`, with
    // `agent` as agent and no controller: the first byte of the device's
    // path. none: the firmware reported success but gave no interface. The
    // path belongs to the device and is read only until the close.
    Result<Optional<const uint8_t*>, Status> open_device_path(Handle device, Handle agent) const;
    Result<void, Status> close_device_path(Handle device, Handle agent) const;
    // AllocatePool. A firmware may answer SUCCESS and still give no block:
    // the block is passed on as it came, null included.
    Result<void*, Status> allocate_pool(uefi::MemoryType type, uint64_t size) const;
    Result<void, Status> free_pool(void* block) const;
    void stall(uint64_t microseconds) const;

private:
    uefi::BootServices* table_;
};

// One step of the walk through the variable store.
struct NameStep {
    enum class Kind {
        Name,       // SUCCESS: the next name is in the buffer, its GUID in vendor
        SizeAsked,  // BUFFER_TOO_SMALL: the name needs `asked_bytes`
        End,        // NOT_FOUND: the name given was the last one
    };
    Kind kind;
    uint64_t asked_bytes = 0;
    // Name: the VariableNameSize the firmware reported back. Not every
    // firmware updates it, so it is a hint to be checked against the units.
    uint64_t reported_bytes = 0;
};

// What a content read answered with EFI_SUCCESS.
struct ContentRead {
    uint32_t attributes;
    uint64_t data_size;
};

// SetVariable takes attributes without EFI_VARIABLE_BOOTSERVICE_ACCESS and
// EFI_VARIABLE_RUNTIME_ACCESS as a request to delete the variable.
bool grants_access(uint32_t attributes);

class RuntimeServiceCalls {
public:
    explicit RuntimeServiceCalls(uefi::RuntimeServices* table) : table_(table) {}

    // GetNextVariableName from the name in `buffer` and `vendor`, offering
    // `buffer_bytes` bytes of the buffer. Any other answer is the error.
    Result<NameStep, Status> next_variable_name(char16_t* buffer, uint64_t buffer_bytes,
                                                Guid& vendor) const;
    // GetVariable with no attributes pointer, DataSize 0 and no buffer. A
    // variable that exists answers BUFFER_TOO_SMALL with its size, since UEFI
    // variables are never empty; any other answer is the error, SUCCESS
    // included, which would claim a content of no bytes at all.
    Result<uint64_t, Status> query_variable_size(const char16_t* name, const Guid& vendor) const;
    // GetVariable into the `size` bytes at `data`: the variable's attributes
    // and the DataSize the firmware reported back, which the caller compares
    // with the size it offered.
    Result<ContentRead, Status> get_variable(const char16_t* name, const Guid& vendor, void* data,
                                             uint64_t size) const;
    Result<void, Status> set_variable(const char16_t* name, const Guid& vendor, uint32_t attributes,
                                      uint64_t size, const void* data) const;
    // SetVariable with no attributes and no data, which deletes the variable.
    Result<void, Status> delete_variable(const char16_t* name, const Guid& vendor) const;
    // ResetSystem with no reset data; the firmware does not return from it.
    [[noreturn]] void warm_reset() const;
    [[noreturn]] void shut_down(Status reported) const;

private:
    uefi::RuntimeServices* table_;
};

// Inline, even in an image built for size: the walk makes this call once
// per variable, from its one call site.
__attribute__((always_inline)) inline Result<NameStep, Status>
RuntimeServiceCalls::next_variable_name(char16_t* buffer, uint64_t buffer_bytes,
                                        Guid& vendor) const {
    uint64_t name_size = buffer_bytes;
    Status answer = table_->get_next_variable_name(&name_size, buffer, &vendor);
    if (answer == status::SUCCESS) return NameStep{NameStep::Kind::Name, 0, name_size};
    if (answer == status::BUFFER_TOO_SMALL) return NameStep{NameStep::Kind::SizeAsked, name_size};
    if (answer == status::NOT_FOUND) return NameStep{NameStep::Kind::End};
    return fail(answer);
}

struct KeyStroke {
    uint16_t scan_code;
    char16_t unicode_char;
};

class ConsoleInputCalls {
public:
    explicit ConsoleInputCalls(uefi::SimpleTextInputProtocol* protocol) : protocol_(protocol) {}
    // ReadKeyStroke without waiting; none when no key is pending (NOT_READY).
    Result<Optional<KeyStroke>, Status> read_key_stroke() const;

private:
    uefi::SimpleTextInputProtocol* protocol_;
};

// Inline, even in an image built for size: a script takes this call once
// per unit, and its Result then stays in registers.
[[gnu::always_inline]] inline Result<Optional<KeyStroke>, Status>
ConsoleInputCalls::read_key_stroke() const {
    uefi::InputKey key{0, 0};
    Status answer = protocol_->read_key_stroke(protocol_, &key);
    if (answer == status::NOT_READY) return Optional<KeyStroke>();
    if (answer != status::SUCCESS) return fail(answer);
    return Optional<KeyStroke>(KeyStroke{key.scan_code, key.unicode_char});
}

class SystemTableCalls {
public:
    explicit SystemTableCalls(uefi::SystemTable* table) : table_(table) {}
    BootServiceCalls boot_services() const { return BootServiceCalls(table_->boot_services); }
    RuntimeServiceCalls runtime_services() const {
        return RuntimeServiceCalls(table_->runtime_services);
    }
    ConsoleInputCalls console_input() const { return ConsoleInputCalls(table_->con_in); }

private:
    uefi::SystemTable* table_;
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
SystemTableCalls system_table();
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
