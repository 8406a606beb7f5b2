#pragma once
// What several test files build, read and check around the fake firmware:
// store contents and pool memory, counts from the call log, results written
// as plain text, and the two resets a run can end in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/args.hpp"
#include "fake/fake_firmware.hpp"
#include "freestanding/text16.hpp"
#include "request/value_arg.hpp"

namespace pk::fake {

// --- Fixtures ---

// `size` bytes 00 01 02 ... (wrapping at 0x100).
std::vector<uint8_t> counting_bytes(size_t size);

// A fake firmware kept alive for its pool memory alone, for tests of code
// that builds owned texts or byte lists and calls no other service.
class PoolMemory {
    FakeFirmware firmware_;
};

// --- Counts from the call log ---

// Walks that ran to their end: one per lookup.
size_t completed_walks(const FakeFirmware& firmware);

// Calls of the variable services: GetNextVariableName, GetVariable and
// SetVariable.
size_t variable_calls(const FakeFirmware& firmware);

// --- Results as plain text ---

// Printable ASCII as it is, every other unit as \u{XXXX}, so U+FFFD, U+FEFF
// and control characters in messages stay visible.
std::string shown(const std::u16string& units);
std::string shown(Text16View text);

// VAR_NAME(VAR_ID):OFFSET(VALUE_SIZE)=VALUE, numbers in decimal, VALUE_SIZE
// always shown, the optional parts only when present.
std::string shown(const ValueArg& request);

// What an intake delivered: "help reboot wod dry every no_every |" (the
// switches set), then
// " " and each request as `request_text` writes it, shown(request) unless
// another form is given.
using RequestText = std::string (*)(const ValueArg& request);
std::string shown(const Args& args, RequestText request_text = nullptr);

// --- How a run ended ---

// As the fatal path ends it: after the report, a stall of ten seconds and a
// shutdown with EFI_ABORTED and no data, and nothing else.
void expect_powered_off(const FakeFirmware& firmware, const RunOutcome& outcome);

// As a run asked to reboot ends after full success: one warm reset with
// EFI_SUCCESS and no data, as the last call.
void expect_warm_reset(const FakeFirmware& firmware, const RunOutcome& outcome);

}  // namespace pk::fake
