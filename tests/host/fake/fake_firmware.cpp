/*
 * Plays the UEFI firmware for host tests: it fills a system table with functions that serve
 * variables, pool memory, protocols, keys and console text out of one State object. The services
 * have no context argument, so they find that object through the pointer live, which the
 * constructor sets and the destructor clears; hence only one fake can exist at a time. A typical
 * service builds a Call, asks whether a status was injected for it, does its work and logs the
 * result. ResetSystem instead leaves by longjmp to the run in progress.
 */
#include "fake/fake_firmware.hpp"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"
#include "run/run.hpp"

namespace pk::fake {

namespace status = uefi::status;
using uefi::MemoryType;

namespace {

// Each service with its UEFI name and its parameters in UEFI order.
struct ServiceRow {
    Service service;
    const char* name;
    // The order must match the order in which the service functions list their arguments, because
    // Call::arg turns a position in this list into an index into the logged values.
    std::vector<Param> params;
};

// Built on first use and kept for the rest of the program, so references to rows stay valid. A
// service added to the enum needs a row here, or row_of aborts as soon as its name or parameters
// are asked for.
const std::vector<ServiceRow>& service_rows() {
    static const std::vector<ServiceRow> rows = {
        {Service::AllocatePool, "AllocatePool", {Param::PoolType, Param::Size, Param::Buffer}},
        {Service::FreePool, "FreePool", {Param::Buffer}},
        {Service::Stall, "Stall", {Param::Microseconds}},
        {Service::OpenProtocol,
         "OpenProtocol",
         {Param::Handle, Param::Protocol, Param::Interface, Param::AgentHandle,
          Param::ControllerHandle, Param::Attributes}},
        {Service::CloseProtocol,
         "CloseProtocol",
         {Param::Handle, Param::Protocol, Param::AgentHandle, Param::ControllerHandle}},
        {Service::GetVariable,
         "GetVariable",
         {Param::VariableName, Param::VendorGuid, Param::Attributes, Param::DataSize, Param::Data}},
        {Service::GetNextVariableName,
         "GetNextVariableName",
         {Param::VariableNameSize, Param::VariableName, Param::VendorGuid}},
        {Service::SetVariable,
         "SetVariable",
         {Param::VariableName, Param::VendorGuid, Param::Attributes, Param::DataSize, Param::Data}},
        {Service::ResetSystem,
         "ResetSystem",
         {Param::ResetType, Param::ResetStatus, Param::DataSize, Param::ResetData}},
        {Service::ReadKeyStroke, "ReadKeyStroke", {Param::This, Param::Key}},
        {Service::OutputString, "OutputString", {Param::This, Param::String}},
    };
    return rows;
}

// Returns a reference, so there is nothing to hand back for a service without a row; the process
// ends with a message instead.
const ServiceRow& row_of(Service service) {
    for (const ServiceRow& row : service_rows())
        if (row.service == service) return row;
    std::fprintf(stderr, "\n*** FakeFirmware: a service without a row in service_rows\n");
    std::abort();
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// Param added without a name.
const char* name(Param param) {
    switch (param) {
        case Param::PoolType:
            return "PoolType";
        case Param::Size:
            return "Size";
        case Param::Buffer:
            return "Buffer";
        case Param::Microseconds:
            return "Microseconds";
        case Param::Handle:
            return "Handle";
        case Param::Protocol:
            return "Protocol";
        case Param::Interface:
            return "Interface";
        case Param::AgentHandle:
            return "AgentHandle";
        case Param::ControllerHandle:
            return "ControllerHandle";
        case Param::Attributes:
            return "Attributes";
        case Param::VariableName:
            return "VariableName";
        case Param::VendorGuid:
            return "VendorGuid";
        case Param::DataSize:
            return "DataSize";
        case Param::Data:
            return "Data";
        case Param::VariableNameSize:
            return "VariableNameSize";
        case Param::ResetType:
            return "ResetType";
        case Param::ResetStatus:
            return "ResetStatus";
        case Param::ResetData:
            return "ResetData";
        case Param::This:
            return "This";
        case Param::Key:
            return "Key";
        case Param::String:
            return "String";
    }
    return "an unnamed parameter";
}

}  // namespace

const char* name(Service service) { return row_of(service).name; }

std::ostream& operator<<(std::ostream& out, Service service) { return out << name(service); }

// A wrong number of arguments fails the test but still keeps the call, so the log stays complete.
Call::Call(Service service, std::vector<uint64_t> args) : service(service), args_(std::move(args)) {
    // Tests the member, since the parameter args has already been moved from.
    if (args_.size() != row_of(service).params.size())
        ADD_FAILURE() << "the fake logged " << name(service) << " with " << args_.size()
                      << " arguments";
}

// Finds the position of the parameter in the service's row and returns the logged value at that
// position: DataSize is fourth for GetVariable, so the answer is args_[3]. A parameter the service
// does not take fails the test and yields 0. The second bound in the loop matters when the
// constructor was given too few values.
uint64_t Call::arg(Param parameter) const {
    const std::vector<Param>& params = row_of(service).params;
    for (size_t i = 0; i < params.size() && i < args_.size(); ++i)
        if (params[i] == parameter) return args_[i];
    ADD_FAILURE() << name(service) << " takes no parameter " << name(parameter);
    return 0;
}

// Holds what the services read and change. The tables, the handles and the loaded image point at
// members of this object, so it must stay at one address; the fake keeps it behind a unique_ptr
// for its whole life.
struct FakeFirmware::State {
    uefi::SystemTable table{};
    uefi::BootServices boot{};
    uefi::RuntimeServices runtime{};
    uefi::SimpleTextInputProtocol con_in{};
    uefi::SimpleTextOutputProtocol con_out{};
    uefi::SimpleTextOutputProtocol std_err{};
    uefi::LoadedImageProtocol loaded_image{};

    // Handles are opaque to the tool; distinct addresses are all they need.
    char image_tag = 0, device_tag = 0, con_in_tag = 0, con_out_tag = 0, std_err_tag = 0;

    // The loaded image points into this buffer, so set_load_options_raw refreshes that pointer
    // whenever it replaces the bytes.
    std::vector<uint8_t> load_options;
    // The device handle's device path, and the loaded image's FilePath.
    std::optional<std::vector<uint8_t>> device_path;
    // The loaded image's file_path points into these bytes and has to be set again when they
    // change.
    std::optional<std::vector<uint8_t>> file_path;
    // The order of this vector is the order in which GetNextVariableName lists the variables.
    // Adding or erasing an element can invalidate pointers returned by find.
    std::vector<Variable> store;
    std::deque<uefi::InputKey> keys;
    std::u16string console;
    // One entry for each successful OutputString call, while console holds the same text joined
    // together.
    std::vector<std::u16string> pieces;

    // The log that tests inspect. clear_calls empties it without touching the counters in
    // calls_seen.
    std::vector<Call> calls;
    std::map<Service, size_t> calls_seen;  // never cleared: fail_call counts from here
    struct Injection {
        Service service;
        size_t call_number;
        Status status;
    };
    // Statuses that replace one call each. call_number is an absolute count since the fake was
    // built, and an entry is erased when it has been used.
    std::vector<Injection> injections;
    std::map<Service, Status> failing_always;
    struct Override {
        Service service;
        size_t call_number;
        Answer answer;
    };
    // One-time answers, numbered like the injections, that are applied after the store has served
    // the call.
    std::vector<Override> overrides;

    struct Block {
        uint64_t size;
        MemoryType type;
    };
    // Pool blocks handed out and not yet freed, keyed by address. free_pool accepts only addresses
    // found here, and the destructor reports what is left.
    std::map<void*, Block> blocks;
    // One entry per successful allocation; freeing a block does not remove its entry.
    std::vector<MemoryType> pool_types;
    bool leaks_allowed = false;

    struct Open {
        Handle handle;
        Guid protocol;
        Handle agent;
        Handle controller;
        uint32_t attributes;
    };
    // Successful opens that have not been closed. The same open made twice has two entries.
    std::vector<Open> opens;

    // Points at the jump buffer of the innermost run_until_reset, or is null when no run is in
    // progress.
    std::jmp_buf* reset_target = nullptr;
    // Carries the reset's details across the longjmp, where a return value cannot be used.
    RunOutcome reset_outcome;

    Handle image() { return &image_tag; }
    Handle device() { return &device_tag; }

    // Counts the call and answers with an injected status, if one is due.
    std::optional<Status> injected(Service service) {
        // Counts before comparing, so the first call has number 1. This has to run exactly once
        // per service call, because overridden relies on the same count.
        const size_t number = ++calls_seen[service];
        for (auto it = injections.begin(); it != injections.end(); ++it) {
            if (it->service == service && it->call_number == number) {
                // Copied out first, since erase destroys the entry that the iterator refers to.
                Status answer = it->status;
                injections.erase(it);
                return answer;
            }
        }
        auto always = failing_always.find(service);
        // Looked up last, so a status injected for one particular call wins over the permanent
        // one.
        if (always != failing_always.end()) return always->second;
        return std::nullopt;
    }

    // The answer that replaces the store's for the call just counted.
    std::optional<Answer> overridden(Service service) {
        // Reads the counter without raising it, so injected must already have run for this call. A
        // call that was answered by an injection returns before it gets here.
        const size_t number = calls_seen[service];
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            if (it->service == service && it->call_number == number) {
                Answer answer = it->answer;
                overrides.erase(it);
                return answer;
            }
        }
        return std::nullopt;
    }

    // Stores the call together with its result and passes the result through, so a service can log
    // and return in one statement.
    Status log(Call call, Status result) {
        call.result = result;
        calls.push_back(std::move(call));
        return result;
    }

    // Takes a pointer and a length, so the name needs no terminating zero. The sizes are compared
    // before the characters, which keeps std::equal from reading beyond length units. The result
    // points into store and is null when nothing matches.
    Variable* find(const char16_t* name, size_t length, const Guid& vendor) {
        for (Variable& variable : store)
            if (variable.vendor == vendor && variable.name.size() == length &&
                std::equal(variable.name.begin(), variable.name.end(), name))
                return &variable;
        return nullptr;
    }
};

namespace {

constexpr uint64_t boot_services_signature = 0x56524553544F4F42ull;     // "BOOTSERV"
constexpr uint64_t runtime_services_signature = 0x56524553544E5552ull;  // "RUNTSERV"
// The major version sits in the upper 16 bits and the minor version, in hundredths, in the lower
// 16: the value is 0x00020046.
constexpr uint32_t uefi_revision = (2u << 16) | 70u;                    // 2.70

constexpr uint32_t variable_bootservice_access = 0x2;
constexpr uint32_t variable_runtime_access = 0x4;
// EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS and
// EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS: a write needs an
// authentication header, which the tool never sends.
constexpr uint32_t variable_authenticated = 0x10 | 0x20;

constexpr uint8_t fresh_pool_byte = 0xAF;  // pool memory is not cleared
// Differs from fresh_pool_byte, so the two fill patterns can be told apart.
constexpr uint8_t freed_pool_byte = 0xFE;

// Does not own the State; the FakeFirmware object does. It is null whenever no fake is alive.
constinit FakeFirmware::State* live = nullptr;

// For situations in which the fake can neither return to its caller nor let the test go on; a
// failed expectation is used for the others.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "\n*** FakeFirmware: %s\n", why.c_str());
    std::fflush(stderr);
    std::abort();
}

// The service is needed only to name the culprit when a call arrives before the fake is built or
// after it is destroyed.
FakeFirmware::State& live_state(Service service) {
    if (live == nullptr)
        die(std::string("the tool called ") + name(service) + " with no FakeFirmware alive");
    return *live;
}

// Pointers are logged as plain numbers, so a test can compare them with other arguments held in a
// Call.
uint64_t address(const void* pointer) { return reinterpret_cast<uint64_t>(pointer); }

// A null pointer and an empty string both give an empty result, so callers that must tell them
// apart test the pointer itself.
std::u16string zero_terminated(const char16_t* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// Computes the CRC-32 that UEFI table headers carry, one bit at a time. It starts with all bits
// set and inverts the end value, so zero bytes of input give 0.
uint32_t crc32(const void* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    const auto* at = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        crc ^= at[i];
        // The mask stands in for a branch: when the low bit is 1, 0 - 1 wraps to 0xFFFFFFFF and
        // the polynomial is mixed in; when it is 0, the mask is 0 and only the shift remains.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Fills the header and computes the checksum over the whole table. It must come after the last
// assignment to the table, since any later change would make the checksum wrong.
template <typename Table>
void seal(Table& table, uint64_t signature) {
    table.header.signature = signature;
    table.header.revision = uefi_revision;
    table.header.header_size = sizeof(Table);
    // The checksum is defined with its own field counted as zero, so the field is cleared before
    // the bytes are read.
    table.header.crc32 = 0;
    table.header.crc32 = crc32(&table, sizeof(Table));
}

// --- Slots the tool must never call ---

template <size_t N>
struct SlotName {
    // Public, because a class used as the type of a template argument may have only public
    // members. N includes the terminating zero, so the text can be printed as a C string.
    char text[N];
    // Not explicit, so that a literal written as slot<"..."> converts by itself.
    constexpr SlotName(const char (&name)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = name[i];
    }
};

// Whatever arguments the caller passes are ignored; with the UEFI calling
// convention the caller cleans up, so a function without parameters is safe.
template <SlotName name>
Status EFIAPI never_called() {
    // Each name creates its own function, which is how the message can tell which slot was called
    // although no argument is looked at.
    ADD_FAILURE() << "the tool called " << name.text << ", which it must never call";
    return status::UNSUPPORTED;
}

// The unused table members are plain void pointers, so the function's address is cast to fit them.
template <SlotName name>
void* slot() {
    return reinterpret_cast<void*>(&never_called<name>);
}

// --- Boot services ---

Status EFIAPI allocate_pool(MemoryType type, uint64_t size, void** buffer) {
    FakeFirmware::State& s = live_state(Service::AllocatePool);
    // Built before the first possible return, so refused and injected calls appear in the log too.
    Call call(Service::AllocatePool, {type, size, address(buffer)});
    if (auto answer = s.injected(Service::AllocatePool)) return s.log(std::move(call), *answer);
    // EfiPersistentMemory and the range from EfiMaxMemoryType to the OEM
    // types are no pool types.
    if (buffer == nullptr || type == 14 || (type >= 15 && type < 0x70000000u))
        return s.log(std::move(call), status::INVALID_PARAMETER);
    // Refused by size alone, so a huge request gets the same answer on any host and never reaches
    // malloc.
    if (size > FakeFirmware::pool_limit) return s.log(std::move(call), status::OUT_OF_RESOURCES);
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte. The recorded size stays 0.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return s.log(std::move(call), status::OUT_OF_RESOURCES);
    std::memset(block, fresh_pool_byte, size);
    s.blocks[block] = {size, type};
    // Reached only when the allocation succeeds, as is the write to *buffer below.
    s.pool_types.push_back(type);
    *buffer = block;
    return s.log(std::move(call), status::SUCCESS);
}

Status EFIAPI free_pool(void* buffer) {
    FakeFirmware::State& s = live_state(Service::FreePool);
    Call call(Service::FreePool, {address(buffer)});
    // An injected failure returns before the block is touched, so the block still counts as
    // outstanding.
    if (auto answer = s.injected(Service::FreePool)) return s.log(std::move(call), *answer);
    auto block = s.blocks.find(buffer);
    // An address not in blocks fails the test and is not passed to std::free. Freeing a block a
    // second time ends here as well, unless malloc has handed out the same address again.
    if (block == s.blocks.end()) {
        ADD_FAILURE() << "FreePool of " << buffer << ", which AllocatePool did not hand out";
        return s.log(std::move(call), status::INVALID_PARAMETER);
    }
    // Uses the recorded size, so this has to come before the entry is erased.
    std::memset(buffer, freed_pool_byte, block->second.size);
    std::free(buffer);
    s.blocks.erase(block);
    return s.log(std::move(call), status::SUCCESS);
}

// Does not wait: the requested time is only logged, which keeps tests fast and lets them check the
// delay.
Status EFIAPI stall(uint64_t microseconds) {
    FakeFirmware::State& s = live_state(Service::Stall);
    Call call(Service::Stall, {microseconds});
    if (auto answer = s.injected(Service::Stall)) return s.log(std::move(call), *answer);
    return s.log(std::move(call), status::SUCCESS);
}

Status EFIAPI open_protocol(Handle handle, const Guid* protocol, void** interface, Handle agent,
                            Handle controller, uint32_t attributes) {
    FakeFirmware::State& s = live_state(Service::OpenProtocol);
    Call call(Service::OpenProtocol, {address(handle), address(protocol), address(interface),
                                      address(agent), address(controller), attributes});
    // The GUID is copied because the logged address may no longer point at it when a test looks.
    // It is taken before the injection check, so failed calls carry it too.
    if (protocol != nullptr) call.guid = *protocol;
    if (auto answer = s.injected(Service::OpenProtocol)) return s.log(std::move(call), *answer);
    if (protocol == nullptr || interface == nullptr)
        return s.log(std::move(call), status::INVALID_PARAMETER);
    // The image handle carries the loaded image, the device handle its
    // device path; any other pairing is a protocol the handle lacks.
    void* served = nullptr;
    // A known handle with a protocol it lacks passes through the whole chain and leaves served
    // null, which becomes UNSUPPORTED; this includes the device handle when no device path is set.
    // An unknown handle is INVALID_PARAMETER.
    if (handle == s.image() && *protocol == uefi::loaded_image_protocol_guid)
        served = &s.loaded_image;
    else if (handle == s.device() && *protocol == uefi::device_path_protocol_guid && s.device_path)
        served = s.device_path->data();
    else if (handle != s.image() && handle != s.device())
        return s.log(std::move(call), status::INVALID_PARAMETER);
    if (served == nullptr) return s.log(std::move(call), status::UNSUPPORTED);
    // Only the image itself may ask for exclusive access, and it is denied while another exclusive
    // open of the same handle and protocol is recorded. Opens without the exclusive bit do not
    // stand in the way.
    if (attributes & uefi::open_protocol_exclusive) {
        if (agent != s.image()) return s.log(std::move(call), status::INVALID_PARAMETER);
        for (const auto& open : s.opens)
            if (open.handle == handle && open.protocol == *protocol &&
                (open.attributes & uefi::open_protocol_exclusive))
                return s.log(std::move(call), status::ACCESS_DENIED);
    }
    // Recorded only on success. close_protocol later looks for the same handle, protocol, agent
    // and controller.
    s.opens.push_back({handle, *protocol, agent, controller, attributes});
    *interface = served;
    return s.log(std::move(call), status::SUCCESS);
}

Status EFIAPI close_protocol(Handle handle, const Guid* protocol, Handle agent, Handle controller) {
    FakeFirmware::State& s = live_state(Service::CloseProtocol);
    Call call(Service::CloseProtocol,
              {address(handle), address(protocol), address(agent), address(controller)});
    if (protocol != nullptr) call.guid = *protocol;
    if (auto answer = s.injected(Service::CloseProtocol)) return s.log(std::move(call), *answer);
    // The agent must be given, whereas a null controller is accepted and compared as it is.
    if ((handle != s.image() && handle != s.device()) || protocol == nullptr || agent == nullptr)
        return s.log(std::move(call), status::INVALID_PARAMETER);
    // Every open of this protocol by this agent and controller ends with one
    // close.
    const size_t before = s.opens.size();
    // Removes the matching entries in one go. The attributes are not compared, so exclusive and
    // shared opens are closed alike.
    std::erase_if(s.opens, [&](const FakeFirmware::State::Open& open) {
        return open.handle == handle && open.protocol == *protocol && open.agent == agent &&
               open.controller == controller;
    });
    // A smaller list means that at least one open was ended.
    return s.log(std::move(call), s.opens.size() < before ? status::SUCCESS : status::NOT_FOUND);
}

// --- Runtime services ---

Status serve_get_variable(FakeFirmware::State& s, const Call& call, const char16_t* name,
                          const Guid* vendor, uint32_t* attributes, uint64_t* data_size,
                          void* data) {
    if (name == nullptr || vendor == nullptr || data_size == nullptr)
        return status::INVALID_PARAMETER;
    // call.text holds the name up to its zero unit, so its size is the length to compare.
    Variable* variable = s.find(name, call.text.size(), *vendor);
    if (variable == nullptr || call.text.empty()) return status::NOT_FOUND;
    // The attributes come back with BUFFER_TOO_SMALL as well.
    if (attributes != nullptr) *attributes = variable->attributes;
    // The size is judged before the data pointer, so a caller can ask for the size with a null
    // buffer. For a variable of 4 bytes, size 0 and null data give BUFFER_TOO_SMALL and size 4; a
    // second call with a buffer of 4 bytes gets the data.
    if (*data_size < variable->data.size()) {
        *data_size = variable->data.size();
        return status::BUFFER_TOO_SMALL;
    }
    if (data == nullptr) return status::INVALID_PARAMETER;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!variable->data.empty()) std::memcpy(data, variable->data.data(), variable->data.size());
    *data_size = variable->data.size();
    return status::SUCCESS;
}

Status EFIAPI get_variable(const char16_t* name, const Guid* vendor, uint32_t* attributes,
                           uint64_t* data_size, void* data) {
    FakeFirmware::State& s = live_state(Service::GetVariable);
    // Logs the size that the caller passed in, not its address, because the service may overwrite
    // the variable behind the pointer.
    Call call(Service::GetVariable, {address(name), address(vendor), address(attributes),
                                     data_size != nullptr ? *data_size : 0, address(data)});
    call.text = zero_terminated(name);
    if (vendor != nullptr) call.guid = *vendor;
    if (auto answer = s.injected(Service::GetVariable)) return s.log(std::move(call), *answer);
    Status result = serve_get_variable(s, call, name, vendor, attributes, data_size, data);
    // Applied after the store has answered, so the buffer may already hold the real data. Only the
    // status, and the size or attributes if the answer has them, are replaced.
    if (auto answer = s.overridden(Service::GetVariable)) {
        result = answer->status;
        if (answer->size && data_size != nullptr) *data_size = *answer->size;
        if (answer->attributes && attributes != nullptr) *attributes = *answer->attributes;
    }
    return s.log(std::move(call), result);
}

Status serve_next_variable_name(FakeFirmware::State& s, uint64_t* name_size, char16_t* name,
                                Guid* vendor, size_t length, size_t capacity) {
    // When length equals capacity, no zero unit was found inside the buffer. With a size of 4
    // bytes, capacity is 2, and the two units "AB" without a zero are refused; a buffer of size 0
    // is refused in the same way.
    if (name_size == nullptr || name == nullptr || vendor == nullptr || length == capacity)
        return status::INVALID_PARAMETER;

    size_t next = 0;
    // An empty name asks for the first variable, so the search for the current one is skipped and
    // next stays 0.
    if (length != 0) {
        Variable* current = s.find(name, length, *vendor);
        // The caller has to pass the name and GUID of a variable that is still in the store; one
        // deleted in the middle of a listing is refused here.
        if (current == nullptr) return status::INVALID_PARAMETER;
        // The store is contiguous, so the distance from its start is the index of the current
        // variable.
        next = static_cast<size_t>(current - s.store.data()) + 1;
    }
    // Past the last variable, which is how a listing ends; an empty store gives this at once.
    if (next >= s.store.size()) return status::NOT_FOUND;
    const Variable& found = s.store[next];
    // Counted in bytes with the zero unit: "Setup" needs (5 + 1) * 2 = 12.
    const uint64_t needed = (found.name.size() + 1) * 2;
    // Name and vendor stay untouched here, so the caller can enlarge the buffer, keep its contents
    // and repeat the call.
    if (*name_size < needed) {
        *name_size = needed;
        return status::BUFFER_TOO_SMALL;
    }
    std::copy(found.name.begin(), found.name.end(), name);
    name[found.name.size()] = 0;
    *vendor = found.vendor;
    *name_size = needed;
    return status::SUCCESS;
}

Status EFIAPI get_next_variable_name(uint64_t* name_size, char16_t* name, Guid* vendor) {
    FakeFirmware::State& s = live_state(Service::GetNextVariableName);
    Call call(Service::GetNextVariableName,
              {name_size != nullptr ? *name_size : 0, address(name), address(vendor)});
    // The name as given: up to its zero unit, never past the buffer.
    size_t capacity = name_size != nullptr ? *name_size / 2 : 0;
    // Stays 0 for a null name, so nothing is read through it.
    size_t length = 0;
    if (name != nullptr)
        while (length < capacity && name[length] != 0) ++length;
    // Copied now, because a successful call overwrites the same buffer with the next name.
    if (name != nullptr) call.text.assign(name, length);
    if (vendor != nullptr) call.guid = *vendor;
    if (auto answer = s.injected(Service::GetNextVariableName))
        return s.log(std::move(call), *answer);
    Status result = serve_next_variable_name(s, name_size, name, vendor, length, capacity);
    // Replaces only the status and, if given, the size. Attributes in the answer have no effect,
    // since this service does not return them.
    if (auto answer = s.overridden(Service::GetNextVariableName)) {
        result = answer->status;
        if (answer->size && name_size != nullptr) *name_size = *answer->size;
    }
    return s.log(std::move(call), result);
}

Status EFIAPI set_variable(const char16_t* name, const Guid* vendor, uint32_t attributes,
                           uint64_t data_size, const void* data) {
    FakeFirmware::State& s = live_state(Service::SetVariable);
    Call call(Service::SetVariable,
              {address(name), address(vendor), attributes, data_size, address(data)});
    call.text = zero_terminated(name);
    if (vendor != nullptr) call.guid = *vendor;
    // The bytes are copied before the injection check, so a test can see what a refused write
    // tried to store.
    if (data != nullptr && data_size != 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        call.data.assign(bytes, bytes + data_size);
    }
    if (auto answer = s.injected(Service::SetVariable)) return s.log(std::move(call), *answer);
    // Null data is allowed only with size 0, which is a request to delete.
    if (name == nullptr || vendor == nullptr || call.text.empty() ||
        (data_size != 0 && data == nullptr))
        return s.log(std::move(call), status::INVALID_PARAMETER);
    // Runtime access requires boot service access as well: 0x4 alone is refused, while 0x6 passes.
    // The test comes before the deletion below, so it applies to deletions too.
    if ((attributes & variable_runtime_access) && !(attributes & variable_bootservice_access))
        return s.log(std::move(call), status::INVALID_PARAMETER);
    if (attributes & variable_authenticated)
        return s.log(std::move(call), status::SECURITY_VIOLATION);

    Variable* existing = s.find(name, call.text.size(), *vendor);
    // No data, or no access attributes, deletes the variable.
    if (data_size == 0 ||
        (attributes & (variable_bootservice_access | variable_runtime_access)) == 0) {
        if (existing == nullptr) return s.log(std::move(call), status::NOT_FOUND);
        // Later variables move up by one place, so their positions in the listing change.
        s.store.erase(s.store.begin() + (existing - s.store.data()));
        return s.log(std::move(call), status::SUCCESS);
    }
    if (existing != nullptr) {
        // A variable keeps the attributes it was created with.
        if (existing->attributes != attributes)
            return s.log(std::move(call), status::INVALID_PARAMETER);
        // Replaces the old contents completely and leaves the variable at its place in the
        // listing.
        existing->data = call.data;
    } else {
        // A new variable goes to the end and is therefore listed last.
        s.store.push_back(Variable{call.text, *vendor, attributes, call.data});
    }
    return s.log(std::move(call), status::SUCCESS);
}

void EFIAPI reset_system(uefi::ResetType type, Status reset_status, uint64_t data_size,
                         const void* data) {
    FakeFirmware::State& s = live_state(Service::ResetSystem);
    Call call(Service::ResetSystem,
              {static_cast<uint64_t>(type), reset_status, data_size, address(data)});
    // The injection is used up and reported as a mistake in the test, but it does not stop the
    // reset.
    if (s.injected(Service::ResetSystem))
        ADD_FAILURE() << "ResetSystem has no status to fail with; the reset happens anyway";
    // Must be logged before the jump, since nothing after longjmp runs in this function.
    s.log(std::move(call), status::SUCCESS);
    // Without a waiting run there is no place to jump to, and the caller does not expect
    // ResetSystem to return, so the process ends.
    if (s.reset_target == nullptr)
        die("ResetSystem outside run_entry_point / run_until_reset; it must not return");
    s.reset_outcome = RunOutcome{RunOutcome::How::Reset, reset_status, type};
    // Continues at the setjmp in run_until_reset, which then yields 1 and takes its else branch.
    std::longjmp(*s.reset_target, 1);
}

// --- Console ---

Status EFIAPI read_key_stroke(uefi::SimpleTextInputProtocol* self, uefi::InputKey* key) {
    FakeFirmware::State& s = live_state(Service::ReadKeyStroke);
    Call call(Service::ReadKeyStroke, {address(self), address(key)});
    if (auto answer = s.injected(Service::ReadKeyStroke)) return s.log(std::move(call), *answer);
    // Compares addresses: the caller has to pass the very object that the system table points to.
    if (self != &s.con_in) {
        ADD_FAILURE() << "ReadKeyStroke called with a This that is not ConIn";
        return s.log(std::move(call), status::INVALID_PARAMETER);
    }
    if (key == nullptr) return s.log(std::move(call), status::INVALID_PARAMETER);
    // An empty queue reports NOT_READY instead of waiting, so a loop that polls for a key goes on
    // until its own limit or until a key is queued.
    if (s.keys.empty()) return s.log(std::move(call), status::NOT_READY);
    *key = s.keys.front();
    s.keys.pop_front();
    return s.log(std::move(call), status::SUCCESS);
}

Status EFIAPI output_string(uefi::SimpleTextOutputProtocol* self, const char16_t* string) {
    FakeFirmware::State& s = live_state(Service::OutputString);
    Call call(Service::OutputString, {address(self), address(string)});
    call.text = zero_terminated(string);
    // Checked before the injection, so a piece that is too long is reported even when the call is
    // meant to fail.
    if (call.text.size() > 128)
        ADD_FAILURE() << "OutputString piece of " << call.text.size()
                      << " units; at most 128 plus the zero unit";
    if (auto answer = s.injected(Service::OutputString)) return s.log(std::move(call), *answer);
    if (self != &s.con_out) {
        ADD_FAILURE() << "OutputString called with a This that is not ConOut";
        return s.log(std::move(call), status::INVALID_PARAMETER);
    }
    if (string == nullptr) return s.log(std::move(call), status::INVALID_PARAMETER);
    // Only successful calls reach the console text; failed ones can be seen in the log alone.
    s.console += call.text;
    s.pieces.push_back(call.text);
    return s.log(std::move(call), status::SUCCESS);
}

// Reports the text and returns without a Call, so output to StdErr shows up as a test failure and
// not in the log.
Status EFIAPI std_err_output_string(uefi::SimpleTextOutputProtocol*, const char16_t* string) {
    ADD_FAILURE() << "the tool wrote to StdErr: \"" << ascii(zero_terminated(string))
                  << "\"; all output goes to ConOut";
    return status::UNSUPPORTED;
}

// Gives each function slot either a working service or a stub that fails the test under the slot's
// name, so an unexpected call is reported instead of jumping through a null pointer. A service
// that becomes needed must replace its stub here and get a row in service_rows.
void build_tables(FakeFirmware::State& s) {
    uefi::BootServices& b = s.boot;
    b.raise_tpl = slot<"BootServices.RaiseTPL">();
    b.restore_tpl = slot<"BootServices.RestoreTPL">();
    b.allocate_pages = slot<"BootServices.AllocatePages">();
    b.free_pages = slot<"BootServices.FreePages">();
    b.get_memory_map = slot<"BootServices.GetMemoryMap">();
    b.allocate_pool = &allocate_pool;
    b.free_pool = &free_pool;
    b.create_event = slot<"BootServices.CreateEvent">();
    b.set_timer = slot<"BootServices.SetTimer">();
    b.wait_for_event = slot<"BootServices.WaitForEvent">();
    b.signal_event = slot<"BootServices.SignalEvent">();
    b.close_event = slot<"BootServices.CloseEvent">();
    b.check_event = slot<"BootServices.CheckEvent">();
    b.install_protocol_interface = slot<"BootServices.InstallProtocolInterface">();
    b.reinstall_protocol_interface = slot<"BootServices.ReinstallProtocolInterface">();
    b.uninstall_protocol_interface = slot<"BootServices.UninstallProtocolInterface">();
    b.handle_protocol = slot<"BootServices.HandleProtocol">();
    b.reserved = slot<"BootServices.Reserved">();
    b.register_protocol_notify = slot<"BootServices.RegisterProtocolNotify">();
    b.locate_handle = slot<"BootServices.LocateHandle">();
    b.locate_device_path = slot<"BootServices.LocateDevicePath">();
    b.install_configuration_table = slot<"BootServices.InstallConfigurationTable">();
    b.load_image = slot<"BootServices.LoadImage">();
    b.start_image = slot<"BootServices.StartImage">();
    b.exit = slot<"BootServices.Exit">();
    b.unload_image = slot<"BootServices.UnloadImage">();
    b.exit_boot_services = slot<"BootServices.ExitBootServices">();
    b.get_next_monotonic_count = slot<"BootServices.GetNextMonotonicCount">();
    b.stall = &stall;
    b.set_watchdog_timer = slot<"BootServices.SetWatchdogTimer">();
    b.connect_controller = slot<"BootServices.ConnectController">();
    b.disconnect_controller = slot<"BootServices.DisconnectController">();
    b.open_protocol = &open_protocol;
    b.close_protocol = &close_protocol;
    b.open_protocol_information = slot<"BootServices.OpenProtocolInformation">();
    b.protocols_per_handle = slot<"BootServices.ProtocolsPerHandle">();
    b.locate_handle_buffer = slot<"BootServices.LocateHandleBuffer">();
    b.locate_protocol = slot<"BootServices.LocateProtocol">();
    b.install_multiple_protocol_interfaces =
        slot<"BootServices.InstallMultipleProtocolInterfaces">();
    b.uninstall_multiple_protocol_interfaces =
        slot<"BootServices.UninstallMultipleProtocolInterfaces">();
    b.calculate_crc32 = slot<"BootServices.CalculateCrc32">();
    b.copy_mem = slot<"BootServices.CopyMem">();
    b.set_mem = slot<"BootServices.SetMem">();
    b.create_event_ex = slot<"BootServices.CreateEventEx">();
    // Placed after the last boot service, because the checksum covers all the pointers set above.
    seal(b, boot_services_signature);

    uefi::RuntimeServices& r = s.runtime;
    r.get_time = slot<"RuntimeServices.GetTime">();
    r.set_time = slot<"RuntimeServices.SetTime">();
    r.get_wakeup_time = slot<"RuntimeServices.GetWakeupTime">();
    r.set_wakeup_time = slot<"RuntimeServices.SetWakeupTime">();
    r.set_virtual_address_map = slot<"RuntimeServices.SetVirtualAddressMap">();
    r.convert_pointer = slot<"RuntimeServices.ConvertPointer">();
    r.get_variable = &get_variable;
    r.get_next_variable_name = &get_next_variable_name;
    r.set_variable = &set_variable;
    r.get_next_high_monotonic_count = slot<"RuntimeServices.GetNextHighMonotonicCount">();
    r.reset_system = &reset_system;
    r.update_capsule = slot<"RuntimeServices.UpdateCapsule">();
    r.query_capsule_capabilities = slot<"RuntimeServices.QueryCapsuleCapabilities">();
    r.query_variable_info = slot<"RuntimeServices.QueryVariableInfo">();
    seal(r, runtime_services_signature);

    s.con_in.reset = slot<"ConIn.Reset">();
    s.con_in.read_key_stroke = &read_key_stroke;
    s.con_in.wait_for_key = nullptr;  // an event, not a function; never waited on

    s.con_out.reset = slot<"ConOut.Reset">();
    s.con_out.output_string = &output_string;
    s.con_out.test_string = slot<"ConOut.TestString">();
    s.con_out.query_mode = slot<"ConOut.QueryMode">();
    s.con_out.set_mode = slot<"ConOut.SetMode">();
    s.con_out.set_attribute = slot<"ConOut.SetAttribute">();
    s.con_out.clear_screen = slot<"ConOut.ClearScreen">();
    s.con_out.set_cursor_position = slot<"ConOut.SetCursorPosition">();
    s.con_out.enable_cursor = slot<"ConOut.EnableCursor">();
    s.con_out.mode = nullptr;  // SIMPLE_TEXT_OUTPUT_MODE data; the tool never reads it
    s.std_err.reset = slot<"StdErr.Reset">();
    s.std_err.output_string = &std_err_output_string;
    s.std_err.test_string = slot<"StdErr.TestString">();
    s.std_err.query_mode = slot<"StdErr.QueryMode">();
    s.std_err.set_mode = slot<"StdErr.SetMode">();
    s.std_err.set_attribute = slot<"StdErr.SetAttribute">();
    s.std_err.clear_screen = slot<"StdErr.ClearScreen">();
    s.std_err.set_cursor_position = slot<"StdErr.SetCursorPosition">();
    s.std_err.enable_cursor = slot<"StdErr.EnableCursor">();
    s.std_err.mode = nullptr;

    // Static, so the pointer stored in the table stays valid after this function returns.
    static const char16_t vendor[] = u"pokenv fake firmware";
    uefi::SystemTable& t = s.table;
    t.firmware_vendor = vendor;
    t.firmware_revision = 0x00010000;
    t.console_in_handle = &s.con_in_tag;
    t.con_in = &s.con_in;
    t.console_out_handle = &s.con_out_tag;
    t.con_out = &s.con_out;
    t.standard_error_handle = &s.std_err_tag;
    t.std_err = &s.std_err;
    t.runtime_services = &s.runtime;
    t.boot_services = &s.boot;
    t.number_of_table_entries = 0;
    t.configuration_table = nullptr;
    // Sealed once the pointers to the other tables are in place, as they are part of the
    // checksummed bytes.
    seal(t, uefi::system_table_signature);

    uefi::LoadedImageProtocol& image = s.loaded_image;
    image.revision = 0x1000;  // EFI_LOADED_IMAGE_PROTOCOL_REVISION
    image.parent_handle = nullptr;
    image.system_table = &s.table;
    // The same address that State::device() returns, so a caller can open the device path on the
    // handle it finds here.
    image.device_handle = &s.device_tag;
    // Only a starting value; set_image_file_path fills it in, which is why the constructor calls
    // that after build_tables.
    image.file_path = nullptr;
    image.image_base = &s.image_tag;
    image.image_size = 0x10000;
    image.image_code_type = 1;  // EfiLoaderCode
    // The default type, which a test can change with set_image_data_type.
    image.image_data_type = uefi::loader_data;
    image.unload = slot<"LoadedImage.Unload">();
}

}  // namespace

// Builds the tables first, then sets the defaults that write into the loaded image, and only then
// starts the firmware layer, which may already use all of them. Tests begin with an empty command
// line, a device path and a file path.
FakeFirmware::FakeFirmware() : state_(std::make_unique<State>()) {
    // Checked before live is assigned, since a second fake would take over the services of the
    // first.
    if (live != nullptr) die("a second FakeFirmware while another one is alive");
    live = state_.get();
    build_tables(*state_);
    set_command_line(u"");
    set_device_path(shell_disk_path());
    set_image_file_path(file_path_of(u"\\pokenv.efi"));
    firmware::set_image_handle(state_->image());
    if (firmware::start(&state_->table).is_error())
        ADD_FAILURE() << "the firmware layer did not start on the fake table";
    // Removes calls made during the start from the log. They remain in calls_seen, which does not
    // disturb fail_call because it counts from the present value.
    clear_calls();
}

// Stops the firmware layer while live is still set, so services called on the way out still find
// their State. Only afterwards is the pool examined, because stopping may free blocks.
FakeFirmware::~FakeFirmware() {
    firmware::stop();
    firmware::reset_fatal_state();
    State& s = *state_;
    if (!s.blocks.empty() && !s.leaks_allowed) {
        std::string sizes;
        for (const auto& [block, info] : s.blocks) sizes += " " + std::to_string(info.size);
        ADD_FAILURE() << s.blocks.size() << " pool block(s) never freed, of sizes" << sizes;
    }
    // The remaining blocks are released even when leaks are allowed, so that the host process does
    // not keep them.
    for (const auto& [block, info] : s.blocks) std::free(block);
    live = nullptr;
}

// The table lives inside State, so the pointer is good only as long as this fake exists.
uefi::SystemTable* FakeFirmware::system_table() { return &state_->table; }
uefi::Handle FakeFirmware::image_handle() { return state_->image(); }

// Stores the text as UTF-16 bytes with a terminating zero unit that comes from the zero-filled
// vector. "ab" becomes 6 bytes, and an empty text still becomes 2.
void FakeFirmware::set_command_line(const std::u16string& text) {
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    set_load_options_raw(std::move(bytes));
}

void FakeFirmware::set_load_options_raw(std::vector<uint8_t> bytes, bool present) {
    State& s = *state_;
    s.load_options = std::move(bytes);
    // Present but empty still needs an address; reserve gives one.
    s.load_options.reserve(2);
    // Read after the move and the reserve, since either can change the buffer's address. With
    // present false the pointer is null, but the size is still that of the bytes given.
    s.loaded_image.load_options = present ? s.load_options.data() : nullptr;
    s.loaded_image.load_options_size = static_cast<uint32_t>(s.load_options.size());
}

void FakeFirmware::set_image_data_type(uint32_t type) {
    state_->loaded_image.image_data_type = type;
}

// Without a value, opening the device path on the device handle answers UNSUPPORTED. Pointers
// handed out by earlier opens refer to the old bytes and must not be used after this.
void FakeFirmware::set_device_path(std::optional<std::vector<uint8_t>> path) {
    state_->device_path = std::move(path);
}

void FakeFirmware::set_image_file_path(std::optional<std::vector<uint8_t>> path) {
    State& s = *state_;
    s.file_path = std::move(path);
    // Follows the vector's new storage, or becomes null when there is no path.
    s.loaded_image.file_path = s.file_path ? s.file_path->data() : nullptr;
}

bool FakeFirmware::loaded_image_open() const {
    for (const State::Open& open : state_->opens)
        if (open.protocol == uefi::loaded_image_protocol_guid) return true;
    return false;
}

size_t FakeFirmware::protocols_open() const { return state_->opens.size(); }

// Puts the variable straight into the store, without a logged call and without the attribute rules
// of SetVariable, so tests can set up states that a write would refuse.
void FakeFirmware::add_variable(Variable variable) {
    // find returns the first match, so a second variable with the same name and GUID could not be
    // reached by name.
    if (state_->find(variable.name.data(), variable.name.size(), variable.vendor) != nullptr)
        ADD_FAILURE() << "add_variable: " << ascii(variable.name)
                      << " with this GUID exists already";
    state_->store.push_back(std::move(variable));
}

const std::vector<Variable>& FakeFirmware::variables() const { return state_->store; }

// The pointer leads into the store and may become invalid when a variable is added or deleted. It
// is null when there is no such variable.
const Variable* FakeFirmware::find_variable(const std::u16string& name, const Guid& vendor) const {
    return state_->find(name.data(), name.size(), vendor);
}

void FakeFirmware::queue_keys(const std::u16string& text) {
    // Scan code 0 marks a key that has a character; keys without one go through queue_key
    // directly.
    for (char16_t unit : text) queue_key(0, unit);
}

void FakeFirmware::queue_key(uint16_t scan_code, char16_t unicode_char) {
    state_->keys.push_back(uefi::InputKey{scan_code, unicode_char});
}

std::u16string FakeFirmware::console() const { return state_->console; }

std::string FakeFirmware::console_ascii() const { return ascii(state_->console); }

const std::vector<std::u16string>& FakeFirmware::output_pieces() const { return state_->pieces; }

// Refers to the live log, so later service calls appear in it and clear_calls empties it.
const std::vector<Call>& FakeFirmware::calls() const { return state_->calls; }

// Returns copies in call order, which stay usable after clear_calls or further calls.
std::vector<Call> FakeFirmware::calls_to(Service service) const {
    std::vector<Call> matching;
    for (const Call& call : state_->calls)
        if (call.service == service) matching.push_back(call);
    return matching;
}

size_t FakeFirmware::count(Service service) const {
    size_t number = 0;
    for (const Call& call : state_->calls)
        if (call.service == service) ++number;
    return number;
}

// Leaves the counters, pending injections and overrides as they are, so a failure arranged earlier
// still strikes at its call.
void FakeFirmware::clear_calls() { state_->calls.clear(); }

// nth counts from this moment: if three calls of the service have been made, nth 1 is stored as
// call 4. An nth of 0 would name a call that has already passed and could never match.
void FakeFirmware::fail_call(Service service, size_t nth, Status status) {
    if (nth == 0) ADD_FAILURE() << "fail_call counts from 1";
    state_->injections.push_back({service, state_->calls_seen[service] + nth, status});
}

void FakeFirmware::override_answer(Service service, size_t nth, Answer answer) {
    if (nth == 0) ADD_FAILURE() << "override_answer counts from 1";
    // Only these two services ask overridden for an answer; for any other one the entry would
    // never be used.
    if (service != Service::GetVariable && service != Service::GetNextVariableName)
        ADD_FAILURE() << "override_answer is for GetVariable and GetNextVariableName, not "
                      << name(service);
    state_->overrides.push_back({service, state_->calls_seen[service] + nth, answer});
}

// Applies to each later call that has no injection of its own. Setting it again for the same
// service replaces the status.
void FakeFirmware::fail_always(Service service, Status status) {
    state_->failing_always[service] = status;
}

size_t FakeFirmware::outstanding_allocations() const { return state_->blocks.size(); }

// Silences only the report in the destructor; the blocks are still released there.
void FakeFirmware::allow_leaks() { state_->leaks_allowed = true; }

// Lists the types in the order of allocation, including those of blocks that have since been
// freed.
std::vector<uefi::MemoryType> FakeFirmware::allocation_pool_types() const {
    return state_->pool_types;
}

// Runs body until it returns or calls ResetSystem, and tells which of the two happened. After a
// reset the rest of body is skipped, because control jumps straight back here.
RunOutcome FakeFirmware::run_until_reset(const std::function<void()>& body) {
    State& s = *state_;
    // Each run may take the fatal path once more.
    firmware::reset_fatal_state();
    std::jmp_buf target;
    // Keeps the target of an enclosing run, so runs can be nested and a reset ends only the
    // innermost one.
    std::jmp_buf* outer = s.reset_target;
    s.reset_target = &target;
    RunOutcome outcome;
    // Yields 0 when the jump point is set up and 1 when ResetSystem jumps back. In the first case
    // outcome keeps its default, which run_entry_point relies on to mean a normal return.
    if (setjmp(target) == 0) {
        body();
    } else {
        outcome = s.reset_outcome;
    }
    // Done on both paths, because target ends with this function and a later reset must not jump
    // to it.
    s.reset_target = outer;
    return outcome;
}

RunOutcome FakeFirmware::run_entry_point() {
    Status returned = 0;
    RunOutcome outcome =
        run_until_reset([&] { returned = efi_main(state_->image(), &state_->table); });
    // After a reset the outcome already holds the status given to ResetSystem, and returned was
    // never assigned, so it is copied only for a normal return.
    if (outcome.how == RunOutcome::How::Returned) outcome.status = returned;
    return outcome;
}

std::vector<uint8_t> shell_disk_path() {
    // ACPI PNP0A03 / PCI 1F.2 / SATA port 0 / end, as OVMF gives the disk
    // that the shell calls fs0:.
    return {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00,
            0x00, 0x01, 0x01, 0x06, 0x00, 0x02, 0x1F, 0x03, 0x12, 0x0A, 0x00,
            0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00};
}

std::vector<uint8_t> file_path_of(const std::u16string& file) {
    // The node's length covers its 4 header bytes and the name with its zero unit. For
    // "\pokenv.efi", which has 11 units, that is 4 + 2 * 12 = 28.
    const size_t length = 4 + 2 * (file.size() + 1);
    // The length is stored low byte first, so 28 becomes 0x1C, 0x00.
    std::vector<uint8_t> path = {0x04, 0x04, static_cast<uint8_t>(length),
                                 static_cast<uint8_t>(length >> 8)};
    for (char16_t unit : file) {
        path.push_back(static_cast<uint8_t>(unit));
        path.push_back(static_cast<uint8_t>(unit >> 8));
    }
    // The first two bytes are the name's zero unit, counted in length; the other four are the end
    // node, which is not. The example path is therefore 32 bytes long in all.
    path.insert(path.end(), {0x00, 0x00, 0x7F, 0xFF, 0x04, 0x00});
    return path;
}

std::u16string u16(const std::string& ascii) {
    std::u16string text;
    // The step through unsigned char prevents sign extension where char is signed: byte 0xE9
    // becomes 0x00E9 and not 0xFFE9.
    for (char c : ascii) text += static_cast<char16_t>(static_cast<unsigned char>(c));
    return text;
}

// Meant for messages and comparisons of plain text: a unit of 0x80 or above becomes one question
// mark, so the length stays the same but the original cannot be restored.
std::string ascii(const std::u16string& text) {
    std::string result;
    for (char16_t unit : text) result += unit < 0x80 ? static_cast<char>(unit) : '?';
    return result;
}

}  // namespace pk::fake
