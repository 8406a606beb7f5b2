#include "firmware/services.hpp"

// In the image's whole-program build every wrapper that returns a Result
// goes into its callers (always_inline): a member function returns a Result
// through memory in the Microsoft x64 convention, and inlined the Result
// stays in registers. Each is only a few instructions around the firmware
// call.

namespace pk {
namespace {

Result<void, Status> success_or(Status answer) {
    if (answer != status::SUCCESS) return fail(answer);
    return {};
}

uint32_t open_attributes(OpenMode mode) {
    switch (mode) {
        case OpenMode::Shared:
            return uefi::open_protocol_get_protocol;
        case OpenMode::Exclusive:
            return uefi::open_protocol_exclusive;
    }
    return uefi::open_protocol_exclusive;
}

// ResetSystem does not return; if a firmware breaks that, stay put rather
// than run on in a state nobody expects.
[[noreturn]] void reset(uefi::RuntimeServices* table, uefi::ResetType type, Status reported) {
    table->reset_system(type, reported, 0, nullptr);
    firmware::halt_forever();
}

}  // namespace

[[gnu::always_inline]] Result<Optional<LoadedImage>, Status> BootServiceCalls::open_loaded_image(
    Handle image, OpenMode mode) const {
    void* interface = nullptr;
    Status answer = table_->open_protocol(image, &uefi::loaded_image_protocol_guid, &interface,
                                          image, nullptr, open_attributes(mode));
    if (answer != status::SUCCESS) return fail(answer);
    if (interface == nullptr) return Optional<LoadedImage>();
    auto* loaded = static_cast<const uefi::LoadedImageProtocol*>(interface);
    return Optional<LoadedImage>(LoadedImage{loaded->load_options, loaded->load_options_size,
                                             loaded->image_data_type, loaded->device_handle,
                                             static_cast<const uint8_t*>(loaded->file_path)});
}

[[gnu::always_inline]] Result<void, Status> BootServiceCalls::close_loaded_image(
    Handle image) const {
    return success_or(
        table_->close_protocol(image, &uefi::loaded_image_protocol_guid, image, nullptr));
}

// GET_PROTOCOL rather than HandleProtocol: the open names this image as its
// agent and is closed again, where HandleProtocol leaves an open behind
// that names the firmware's own image.
[[gnu::always_inline]] Result<Optional<const uint8_t*>, Status> BootServiceCalls::open_device_path(
    Handle device, Handle agent) const {
    void* interface = nullptr;
    Status answer = table_->open_protocol(device, &uefi::device_path_protocol_guid, &interface,
                                          agent, nullptr, uefi::open_protocol_get_protocol);
    if (answer != status::SUCCESS) return fail(answer);
    if (interface == nullptr) return Optional<const uint8_t*>();
    // The nodes are read as bytes: they are not aligned.
    const auto* first = static_cast<const uefi::DevicePathNode*>(interface);
    return Optional<const uint8_t*>(reinterpret_cast<const uint8_t*>(first));
}

[[gnu::always_inline]] Result<void, Status> BootServiceCalls::close_device_path(
    Handle device, Handle agent) const {
    return success_or(
        table_->close_protocol(device, &uefi::device_path_protocol_guid, agent, nullptr));
}

[[gnu::always_inline]] Result<void*, Status> BootServiceCalls::allocate_pool(uefi::MemoryType type,
                                                                             uint64_t size) const {
    void* block = nullptr;
    Status answer = table_->allocate_pool(type, size, &block);
    if (answer != status::SUCCESS) return fail(answer);
    return block;
}

[[gnu::always_inline]] Result<void, Status> BootServiceCalls::free_pool(void* block) const {
    return success_or(table_->free_pool(block));
}

void BootServiceCalls::stall(uint64_t microseconds) const { (void)table_->stall(microseconds); }

[[gnu::always_inline]] Result<uint64_t, Status> RuntimeServiceCalls::query_variable_size(
    const char16_t* name, const Guid& vendor) const {
    uint64_t size = 0;
    Status answer = table_->get_variable(name, &vendor, nullptr, &size, nullptr);
    if (answer != status::BUFFER_TOO_SMALL) return fail(answer);
    return size;
}

bool grants_access(uint32_t attributes) {
    return (attributes & (uefi::variable_bootservice_access | uefi::variable_runtime_access)) != 0;
}

[[gnu::always_inline]] Result<ContentRead, Status> RuntimeServiceCalls::get_variable(
    const char16_t* name, const Guid& vendor, void* data, uint64_t size) const {
    uint32_t attributes = 0;
    uint64_t data_size = size;
    Status answer = table_->get_variable(name, &vendor, &attributes, &data_size, data);
    if (answer != status::SUCCESS) return fail(answer);
    return ContentRead{attributes, data_size};
}

[[gnu::always_inline]] Result<void, Status> RuntimeServiceCalls::set_variable(
    const char16_t* name, const Guid& vendor, uint32_t attributes, uint64_t size,
    const void* data) const {
    return success_or(table_->set_variable(name, &vendor, attributes, size, data));
}

[[gnu::always_inline]] Result<void, Status> RuntimeServiceCalls::delete_variable(
    const char16_t* name, const Guid& vendor) const {
    return success_or(table_->set_variable(name, &vendor, 0, 0, nullptr));
}

void RuntimeServiceCalls::warm_reset() const {
    reset(table_, uefi::ResetType::warm, status::SUCCESS);
}

void RuntimeServiceCalls::shut_down(Status reported) const {
    reset(table_, uefi::ResetType::shutdown, reported);
}

namespace firmware {
namespace {
constinit Handle image_handle_slot = nullptr;
// Kept even when start-up fails, so the fatal path can still try the console.
constinit uefi::SystemTable* system_table_slot = nullptr;
constinit bool ready = false;
constinit uefi::MemoryType pool_type_slot = uefi::loader_data;
}  // namespace

void set_image_handle(Handle image) { image_handle_slot = image; }
Handle image_handle() { return image_handle_slot; }

Result<void, Status> start(uefi::SystemTable* table) {
    ready = false;
    system_table_slot = table;
    if (table == nullptr) return fail(status::INVALID_PARAMETER);
    if (table->header.signature != uefi::system_table_signature)
        return fail(status::INCOMPATIBLE_VERSION);
    if (table->boot_services == nullptr || table->runtime_services == nullptr ||
        table->con_out == nullptr || table->con_in == nullptr)
        return fail(status::INVALID_PARAMETER);
    pool_type_slot = uefi::loader_data;
    ready = true;

    // Pool memory should carry the type the firmware gave the image's own
    // data. A shared (non-exclusive) open leaves the later exclusive open of
    // the command-line intake free to succeed.
    BootServiceCalls boot(table->boot_services);
    // A shared open holds nothing and blocks no one, so a close that fails is
    // no reason to stop the run.
    auto loaded = boot.open_loaded_image(image_handle_slot, OpenMode::Shared);
    if (loaded.is_ok()) {
        if (loaded.value()) pool_type_slot = loaded.value()->image_data_type;
        (void)boot.close_loaded_image(image_handle_slot);
    }
    return {};
}

bool started() { return ready; }

bool can_power_off() {
    return system_table_slot != nullptr && system_table_slot->boot_services != nullptr &&
           system_table_slot->runtime_services != nullptr;
}

[[gnu::always_inline]] SystemTableCalls system_table() {
    return SystemTableCalls(system_table_slot);
}

uefi::MemoryType pool_type() { return pool_type_slot; }

void stop() {
    ready = false;
    system_table_slot = nullptr;
    image_handle_slot = nullptr;
    pool_type_slot = uefi::loader_data;
}

Status output_string(const char16_t* zero_terminated) {
    if (system_table_slot == nullptr || system_table_slot->con_out == nullptr)
        return status::UNSUPPORTED;
    auto* out = system_table_slot->con_out;
    return out->output_string(out, zero_terminated);
}

}  // namespace firmware
}  // namespace pk
