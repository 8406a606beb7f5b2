#pragma once
// Raw UEFI ABI: only the tables, protocols and GUIDs this tool uses, laid out
// as the UEFI specification defines them for x86-64. Slots the tool never
// calls are pointer-sized placeholders. Nothing outside src/firmware uses
// these types directly.

#include <stddef.h>
#include <stdint.h>

// UEFI uses the Microsoft calling convention on x86-64. The image is built
// for a Windows target where it is the default; the host test build must ask
// for it explicitly so the fake firmware's functions match.
#if defined(POKENV_HOSTED)
#define EFIAPI __attribute__((ms_abi))
#else
#define EFIAPI
#endif

namespace pk::uefi {

using Status = uint64_t;  // EFI_STATUS: open, any code may arrive
using Handle = void*;     // EFI_HANDLE

inline constexpr Status error_bit = 0x8000000000000000ull;
constexpr Status error_code(uint64_t number) { return error_bit | number; }
constexpr bool is_error(Status code) { return (code & error_bit) != 0; }

namespace status {
inline constexpr Status SUCCESS = 0;
inline constexpr Status LOAD_ERROR = error_code(1);
inline constexpr Status INVALID_PARAMETER = error_code(2);
inline constexpr Status UNSUPPORTED = error_code(3);
inline constexpr Status BUFFER_TOO_SMALL = error_code(5);
inline constexpr Status NOT_READY = error_code(6);
inline constexpr Status DEVICE_ERROR = error_code(7);
inline constexpr Status WRITE_PROTECTED = error_code(8);
inline constexpr Status OUT_OF_RESOURCES = error_code(9);
inline constexpr Status NOT_FOUND = error_code(14);
inline constexpr Status ACCESS_DENIED = error_code(15);
inline constexpr Status ABORTED = error_code(21);
inline constexpr Status INCOMPATIBLE_VERSION = error_code(25);
inline constexpr Status SECURITY_VIOLATION = error_code(26);
}  // namespace status

// EFI_GUID
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    // The fields fill the 16 bytes without padding, so equal bytes are equal
    // fields: two 64-bit compares.
    bool operator==(const Guid& other) const {
        uint64_t mine[2], theirs[2];
        __builtin_memcpy(mine, this, sizeof mine);
        __builtin_memcpy(theirs, &other, sizeof theirs);
        return ((mine[0] ^ theirs[0]) | (mine[1] ^ theirs[1])) == 0;
    }
};
static_assert(sizeof(Guid) == 16);

// EFI_LOADED_IMAGE_PROTOCOL_GUID
inline constexpr Guid loaded_image_protocol_guid = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// EFI_DEVICE_PATH_PROTOCOL_GUID
inline constexpr Guid device_path_protocol_guid = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// EFI_GLOBAL_VARIABLE: the GUID of the boot manager's variables.
inline constexpr Guid global_variable_guid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

inline constexpr uint32_t open_protocol_get_protocol = 0x02;  // EFI_OPEN_PROTOCOL_GET_PROTOCOL
inline constexpr uint32_t open_protocol_exclusive = 0x20;     // EFI_OPEN_PROTOCOL_EXCLUSIVE

inline constexpr uint32_t variable_non_volatile = 0x1;        // EFI_VARIABLE_NON_VOLATILE
inline constexpr uint32_t variable_bootservice_access = 0x2;  // EFI_VARIABLE_BOOTSERVICE_ACCESS
inline constexpr uint32_t variable_runtime_access = 0x4;      // EFI_VARIABLE_RUNTIME_ACCESS

// EFI_MEMORY_TYPE (a 32-bit enum in the ABI)
using MemoryType = uint32_t;
inline constexpr MemoryType loader_data = 2;  // EfiLoaderData

// EFI_RESET_TYPE
enum class ResetType : uint32_t { cold = 0, warm = 1, shutdown = 2 };

// EFI_TABLE_HEADER
struct TableHeader {
    uint64_t signature;
    uint32_t revision;
    uint32_t header_size;
    uint32_t crc32;
    uint32_t reserved;
};
static_assert(sizeof(TableHeader) == 24);

inline constexpr uint64_t system_table_signature = 0x5453595320494249ull;  // "IBI SYST"

// EFI_INPUT_KEY
struct InputKey {
    uint16_t scan_code;
    char16_t unicode_char;
};
static_assert(sizeof(InputKey) == 4);

// EFI_SIMPLE_TEXT_INPUT_PROTOCOL
struct SimpleTextInputProtocol {
    void* reset;
    Status(EFIAPI* read_key_stroke)(SimpleTextInputProtocol* self, InputKey* key);
    void* wait_for_key;
};
static_assert(sizeof(SimpleTextInputProtocol) == 24);

// EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL
struct SimpleTextOutputProtocol {
    void* reset;
    Status(EFIAPI* output_string)(SimpleTextOutputProtocol* self, const char16_t* string);
    void* test_string;
    void* query_mode;
    void* set_mode;
    void* set_attribute;
    void* clear_screen;
    void* set_cursor_position;
    void* enable_cursor;
    void* mode;
};
static_assert(sizeof(SimpleTextOutputProtocol) == 80);

// EFI_BOOT_SERVICES
struct BootServices {
    TableHeader header;
    void* raise_tpl;
    void* restore_tpl;
    void* allocate_pages;
    void* free_pages;
    void* get_memory_map;
    Status(EFIAPI* allocate_pool)(MemoryType pool_type, uint64_t size, void** buffer);
    Status(EFIAPI* free_pool)(void* buffer);
    void* create_event;
    void* set_timer;
    void* wait_for_event;
    void* signal_event;
    void* close_event;
    void* check_event;
    void* install_protocol_interface;
    void* reinstall_protocol_interface;
    void* uninstall_protocol_interface;
    void* handle_protocol;
    void* reserved;
    void* register_protocol_notify;
    void* locate_handle;
    void* locate_device_path;
    void* install_configuration_table;
    void* load_image;
    void* start_image;
    void* exit;
    void* unload_image;
    void* exit_boot_services;
    void* get_next_monotonic_count;
    Status(EFIAPI* stall)(uint64_t microseconds);
    void* set_watchdog_timer;
    void* connect_controller;
    void* disconnect_controller;
    Status(EFIAPI* open_protocol)(Handle handle, const Guid* protocol, void** interface,
                                  Handle agent_handle, Handle controller_handle,
                                  uint32_t attributes);
    Status(EFIAPI* close_protocol)(Handle handle, const Guid* protocol, Handle agent_handle,
                                   Handle controller_handle);
    void* open_protocol_information;
    void* protocols_per_handle;
    void* locate_handle_buffer;
    void* locate_protocol;
    void* install_multiple_protocol_interfaces;
    void* uninstall_multiple_protocol_interfaces;
    void* calculate_crc32;
    void* copy_mem;
    void* set_mem;
    void* create_event_ex;
};
static_assert(offsetof(BootServices, allocate_pool) == 0x40);
static_assert(offsetof(BootServices, stall) == 0xF8);
static_assert(offsetof(BootServices, open_protocol) == 0x118);
static_assert(sizeof(BootServices) == 0x178);

// EFI_RUNTIME_SERVICES
struct RuntimeServices {
    TableHeader header;
    void* get_time;
    void* set_time;
    void* get_wakeup_time;
    void* set_wakeup_time;
    void* set_virtual_address_map;
    void* convert_pointer;
    Status(EFIAPI* get_variable)(const char16_t* name, const Guid* vendor, uint32_t* attributes,
                                 uint64_t* data_size, void* data);
    Status(EFIAPI* get_next_variable_name)(uint64_t* name_size, char16_t* name, Guid* vendor);
    Status(EFIAPI* set_variable)(const char16_t* name, const Guid* vendor, uint32_t attributes,
                                 uint64_t data_size, const void* data);
    void* get_next_high_monotonic_count;
    void(EFIAPI* reset_system)(ResetType type, Status status, uint64_t data_size, const void* data);
    void* update_capsule;
    void* query_capsule_capabilities;
    void* query_variable_info;
};
static_assert(offsetof(RuntimeServices, get_variable) == 0x48);
static_assert(offsetof(RuntimeServices, reset_system) == 0x68);
static_assert(sizeof(RuntimeServices) == 0x88);

// EFI_SYSTEM_TABLE
struct SystemTable {
    TableHeader header;
    const char16_t* firmware_vendor;
    uint32_t firmware_revision;
    Handle console_in_handle;
    SimpleTextInputProtocol* con_in;
    Handle console_out_handle;
    SimpleTextOutputProtocol* con_out;
    Handle standard_error_handle;
    SimpleTextOutputProtocol* std_err;
    RuntimeServices* runtime_services;
    BootServices* boot_services;
    uint64_t number_of_table_entries;
    void* configuration_table;
};
static_assert(offsetof(SystemTable, con_out) == 64);
static_assert(offsetof(SystemTable, boot_services) == 96);
static_assert(sizeof(SystemTable) == 120);

// EFI_LOADED_IMAGE_PROTOCOL
struct LoadedImageProtocol {
    uint32_t revision;
    Handle parent_handle;
    SystemTable* system_table;
    Handle device_handle;
    const void* file_path;  // EFI_DEVICE_PATH_PROTOCOL*: the image's file on that device
    void* reserved;
    uint32_t load_options_size;
    const void* load_options;
    void* image_base;
    uint64_t image_size;
    MemoryType image_code_type;
    MemoryType image_data_type;
    void* unload;
};
static_assert(offsetof(LoadedImageProtocol, device_handle) == 24);
static_assert(offsetof(LoadedImageProtocol, file_path) == 32);
static_assert(offsetof(LoadedImageProtocol, load_options_size) == 48);
static_assert(offsetof(LoadedImageProtocol, image_data_type) == 84);
static_assert(sizeof(LoadedImageProtocol) == 96);

// EFI_DEVICE_PATH_PROTOCOL: the header of one node. The nodes follow each
// other unaligned, each Length bytes long, header included, up to an end
// node; the protocol's interface is the first node.
struct DevicePathNode {
    uint8_t type;
    uint8_t sub_type;
    uint8_t length[2];
};
static_assert(sizeof(DevicePathNode) == 4);

}  // namespace pk::uefi
