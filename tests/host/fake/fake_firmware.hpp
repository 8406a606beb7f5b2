#pragma once
// A fake UEFI firmware for host tests: a real EFI_SYSTEM_TABLE whose boot,
// runtime and console services are host functions with the UEFI calling
// convention, all forwarding into one FakeFirmware object.
//
// One instance at a time (a second live instance is a loud error). The
// constructor fills the image-handle slot and starts the tool's firmware
// layer on the fake table, so pool memory works at once; the destructor
// stops it again and fails the test if pool memory is still allocated
// (unless allow_leaks() was called, e.g. after a fatal path that skipped
// destructors).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/uefi.hpp"

namespace pk::fake {

using uefi::Guid;
using uefi::Status;

struct Variable {
    std::u16string name;  // without the terminating zero
    Guid vendor{};
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
};

// The services the fake implements, by their UEFI names.
enum class Service {
    AllocatePool,
    FreePool,
    Stall,
    OpenProtocol,
    CloseProtocol,
    GetVariable,
    GetNextVariableName,
    SetVariable,
    ResetSystem,
    ReadKeyStroke,
    OutputString,
};

const char* name(Service service);
std::ostream& operator<<(std::ostream& out, Service service);  // its name, in test failures

// The parameters of those services, by their UEFI names; which service takes
// which, and in what order, is the table in fake_firmware.cpp.
enum class Param {
    PoolType,
    Size,
    Buffer,        // pool
    Microseconds,  // Stall
    Handle,
    Protocol,
    Interface,
    AgentHandle,
    ControllerHandle,
    Attributes,  // protocols
    VariableName,
    VendorGuid,
    DataSize,
    Data,
    VariableNameSize,  // variables
    ResetType,
    ResetStatus,
    ResetData,  // ResetSystem
    This,
    Key,
    String,  // console
};

// One service call as the tool made it.
//   arg(parameter): the argument passed for it, as a number: pointers as
//     addresses, except that a pointer to an in/out size is logged as the
//     size it pointed to on entry (DataSize, VariableNameSize). Asking for a
//     parameter the service does not take fails the test. Guid pointers are logged as addresses;
//     `guid` holds the GUID they pointed to.
//   text: the CHAR16 string argument (variable name, output string), when the
//     service takes one.
//   data: for SetVariable, the bytes passed.
//   result: the status returned to the tool.
struct Call {
    // `args` in UEFI order, one for each argument the service takes.
    Call(Service service, std::vector<uint64_t> args);

    uint64_t arg(Param parameter) const;

    Service service;
    std::u16string text;
    Guid guid{};
    std::vector<uint8_t> data;
    Status result = 0;

private:
    std::vector<uint64_t> args_;
};

// What a call answers in place of the store's own answer.
struct Answer {
    Status status;
    // Put into DataSize (GetVariable) or VariableNameSize (GetNextVariableName).
    std::optional<uint64_t> size;
    // Put into *Attributes (GetVariable, when the tool passes a pointer).
    std::optional<uint32_t> attributes;
};

// How a run of the entry point ended.
struct RunOutcome {
    enum class How { Returned, Reset };
    How how = How::Returned;
    Status status = 0;                                   // returned, or passed to ResetSystem
    uefi::ResetType reset_type = uefi::ResetType::cold;  // when How::Reset
};

class FakeFirmware {
public:
    FakeFirmware();
    ~FakeFirmware();
    FakeFirmware(const FakeFirmware&) = delete;
    FakeFirmware& operator=(const FakeFirmware&) = delete;

    uefi::SystemTable* system_table();
    uefi::Handle image_handle();

    // --- Load options (what EFI_LOADED_IMAGE_PROTOCOL hands over) ---
    // The text plus one terminating zero unit, size exact.
    void set_command_line(const std::u16string& text);
    // Raw bytes and size as given (null pointer when `present` is false).
    void set_load_options_raw(std::vector<uint8_t> bytes, bool present = true);
    void set_image_data_type(uint32_t type);
    // The device path that OpenProtocol gives for the image's device handle
    // (none: the handle has no such protocol), and the loaded image's
    // FilePath (none: null). By default the disk and file that `bcfg boot
    // add ... fs0:\pokenv.efi` names in OVMF: shell_disk_path() and
    // file_path_of(u"\\pokenv.efi").
    void set_device_path(std::optional<std::vector<uint8_t>> path);
    void set_image_file_path(std::optional<std::vector<uint8_t>> path);
    bool loaded_image_open() const;  // held open by an OpenProtocol without close
    size_t protocols_open() const;   // opens of any protocol not closed yet

    // --- Variable store, in firmware order ---
    void add_variable(Variable variable);
    const std::vector<Variable>& variables() const;
    const Variable* find_variable(const std::u16string& name, const Guid& vendor) const;

    // --- Console ---
    void queue_keys(const std::u16string& text);  // ScanCode 0 each
    void queue_key(uint16_t scan_code, char16_t unicode_char);
    // Only what the firmware accepted shows on the console; a refused
    // OutputString is in the call log alone.
    std::u16string console() const;                            // every unit output, as sent
    std::string console_ascii() const;                         // same, units < 0x80 only (else '?')
    const std::vector<std::u16string>& output_pieces() const;  // one per OutputString

    // --- Call log and failure injection ---
    const std::vector<Call>& calls() const;
    std::vector<Call> calls_to(Service service) const;
    size_t count(Service service) const;
    void clear_calls();
    // The nth (1-based, counted from now on) call of `service` fails with
    // `status`, without doing anything else.
    void fail_call(Service service, size_t nth, Status status);
    // Every call of `service` from now on fails with `status`.
    void fail_always(Service service, Status status);
    // The nth (1-based, counted from now on) call of GetVariable or
    // GetNextVariableName first does what the store makes it do (content
    // copied, name written) and then answers `answer` instead: a firmware
    // that breaks its promises in ways a plain failure cannot show.
    void override_answer(Service service, size_t nth, Answer answer);

    // --- Pool accounting ---
    // AllocatePool answers OUT_OF_RESOURCES beyond this many bytes, as a
    // machine with little memory would.
    static constexpr uint64_t pool_limit = 256ull << 20;
    size_t outstanding_allocations() const;
    void allow_leaks();
    // The pool type of every block AllocatePool handed out, in order.
    std::vector<uefi::MemoryType> allocation_pool_types() const;

    // Calls the tool's entry point with the fake handle and table. ResetSystem
    // does not return to the tool: it ends the run with How::Reset.
    RunOutcome run_entry_point();
    // Runs `body`; a ResetSystem inside it ends it early with How::Reset.
    RunOutcome run_until_reset(const std::function<void()>& body);

    // Everything behind the tables; defined in fake_firmware.cpp.
    struct State;

private:
    std::unique_ptr<State> state_;
};

// Device paths as bytes: OVMF's path of the shell's fs0: disk with its end
// node, and a file path (one MEDIA_FILEPATH node and the end node).
std::vector<uint8_t> shell_disk_path();
std::vector<uint8_t> file_path_of(const std::u16string& file);

// Text helpers for tests.
std::u16string u16(const std::string& ascii);
std::string ascii(const std::u16string& text);

// Well-known GUIDs for store fixtures.
inline constexpr Guid global_variable_guid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
inline constexpr Guid test_vendor_guid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

}  // namespace pk::fake
