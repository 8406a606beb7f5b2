#include "firmware/services.hpp"


namespace pk {

Result<Optional<LoadedImage>, Status> BootServices::open_loaded_image(Handle image,
                                                                      uint32_t attributes) const {
    void* interface = nullptr;
    Status result = raw_->open_protocol(image, &uefi::loaded_image_protocol_guid, &interface,
                                        image, nullptr, attributes);
    if (result != status::SUCCESS) return fail(result);
    if (interface == nullptr) return Optional<LoadedImage>();
    auto* loaded = static_cast<const uefi::LoadedImageProtocol*>(interface);
    return Optional<LoadedImage>(
        LoadedImage{loaded->load_options, loaded->load_options_size, loaded->image_data_type});
}

Status BootServices::close_loaded_image(Handle image) const {
    return raw_->close_protocol(image, &uefi::loaded_image_protocol_guid, image, nullptr);
}

Status BootServices::allocate_pool(uefi::MemoryType type, uint64_t size, void** block) const {
    return raw_->allocate_pool(type, size, block);
}

Status BootServices::free_pool(void* block) const { return raw_->free_pool(block); }

void BootServices::stall(uint64_t microseconds) const { (void)raw_->stall(microseconds); }

Status RuntimeServices::get_next_variable_name(uint64_t& name_size, char16_t* name,
                                               Guid& vendor) const {
    return raw_->get_next_variable_name(&name_size, name, &vendor);
}

Status RuntimeServices::query_variable_size(const char16_t* name, const Guid& vendor,
                                            uint64_t& size) const {
    size = 0;
    return raw_->get_variable(name, &vendor, nullptr, &size, nullptr);
}

Status RuntimeServices::get_variable(const char16_t* name, const Guid& vendor,
                                     uint32_t& attributes, uint64_t& data_size,
                                     void* data) const {
    return raw_->get_variable(name, &vendor, &attributes, &data_size, data);
}

Status RuntimeServices::set_variable(const char16_t* name, const Guid& vendor,
                                     uint32_t attributes, uint64_t data_size,
                                     const void* data) const {
    return raw_->set_variable(name, &vendor, attributes, data_size, data);
}

void RuntimeServices::reset_system(uefi::ResetType type, Status reset_status) const {
    raw_->reset_system(type, reset_status, 0, nullptr);
    // ResetSystem does not return; if a firmware breaks that, stay put rather
    // than run on in a state nobody expects.
    firmware::halt_forever();
}

Result<KeyStroke, Status> ConsoleInput::read_key_stroke() const {
    uefi::InputKey key{0, 0};
    Status result = raw_->read_key_stroke(raw_, &key);
    if (result != status::SUCCESS) return fail(result);
    return KeyStroke{key.scan_code, key.unicode_char};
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
    BootServices boot(table->boot_services);
    // A GET_PROTOCOL open holds nothing and blocks no one, so a close that
    // fails is no reason to stop the run.
    auto loaded = boot.open_loaded_image(image_handle_slot, uefi::open_protocol_get_protocol);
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

SystemTable system_table() { return SystemTable(system_table_slot); }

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
