#pragma once
// What a run of pokenv must do, worked out from its documented behaviour
// alone: the intakes, the requests, the messages, the status or reset and
// the variable store afterwards. It shares no code with the tool: plain
// standard C++ on std::u16string, so that a fault in the tool's helpers
// cannot hide by being repeated here.
//
// The places where the tool deliberately goes beyond (or against) the
// written behaviour are marked "Chosen:" in reference_model.cpp, so that a
// later change of behaviour is made in one place.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake/fake_firmware.hpp"

namespace pk::model {

using Units = std::u16string;

// One request, the fields named as in the usage text.
struct Request {
    Units VAR_NAME;
    std::optional<uint64_t> VAR_ID;
    uint64_t OFFSET = 0;
    uint64_t VALUE_SIZE = 1;
    std::optional<uint64_t> VALUE;

    bool operator==(const Request&) const = default;
};

// A request, or the message of the intake error that refused its text.
struct ParsedRequest {
    std::optional<Request> request;
    Units error;
};

// One VALUE_ARG text.
ParsedRequest parse_value_arg(const Units& text);

// The result line for a request and its 0 to 8 value bytes.
Units result_line(const Request& request, const std::vector<uint8_t>& bytes);

// The `size` (0 to 8) low bytes of `value`, least significant first.
std::vector<uint8_t> value_to_bytes(uint64_t value, uint64_t size);

// --- A whole run ---

struct Key {
    uint16_t scan_code = 0;
    char16_t unicode_char = 0;
};

struct LoadOptions {
    bool present = true;       // false: LoadOptions is a null pointer
    bool odd_address = false;  // the bytes start at an odd address
    std::vector<uint8_t> bytes;
};

// One firmware answer forced onto the run (FakeFirmware::fail_call or
// fail_always), for the calls whose number the documented behaviour fixes.
// BrokenGetVariable is FakeFirmware::override_answer: the call first does
// what the store makes it do, then answers `status` and, when given, puts
// `size` into DataSize and `attributes` into *Attributes, as a firmware that
// breaks its promises would.
struct Injection {
    enum class Service {
        GetVariable,
        SetVariable,
        ReadKeyStroke,
        EveryGetNextVariableName,
        BrokenGetVariable
    };
    Service service = Service::GetVariable;
    size_t nth = 1;  // counted from 1; not used for EveryGetNextVariableName
    uint64_t status = 0;
    std::optional<uint64_t> size;        // BrokenGetVariable only
    std::optional<uint32_t> attributes;  // BrokenGetVariable only
};

// Everything a run starts from. The store is in firmware order; names hold
// no zero unit and are not empty, as in any real store.
struct World {
    LoadOptions options;
    std::vector<Key> keys;
    std::vector<fake::Variable> store;
    std::optional<Injection> injection;
};

struct Outcome {
    Units console;  // as the console receives it: every line end is CR LF
    bool warm_reset = false;
    uint64_t status = 0;  // returned, or passed to the warm reset
    std::vector<fake::Variable> store;
    // The intake ended the run (help, usage or an intake error): no request
    // ran and no variable service may have been called.
    bool intake_refused = false;
    // The write requests that ran, in order, the failing one included.
    std::vector<Request> writes;
    // The run was a dry run: no SetVariable may have been called.
    bool dry_run = false;
    // The run stored (--every_boot) or removed (--no_every_boot) entries for
    // every boot: only SysPrep#### and SysPrepOrder of the global GUID may
    // change, every other variable must stay as it was.
    bool entries = false;
};

Outcome expected_run(const World& world);

// Command lines and key strokes as the fake firmware takes them.
std::vector<uint8_t> command_line_bytes(const Units& text);
std::vector<Key> keys_of(const Units& text);
// The key strokes the shell's '<' gives for a file of these bytes: two bytes
// per key, low byte first; the last byte of an odd-length file pairs with a
// zero high byte.
std::vector<Key> keys_of_file(const std::vector<uint8_t>& bytes);
// A text as UTF-8 bytes, with a byte-order mark in front when `mark` says
// so; a surrogate unit becomes the three bytes of its number, which are no
// UTF-8.
std::vector<uint8_t> utf8_bytes(const Units& text, bool mark);

}  // namespace pk::model
