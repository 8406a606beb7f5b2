#pragma once
// Reading and writing one little-endian value inside a UEFI variable.

#include "firmware/services.hpp"
#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"
#include "request/value_arg.hpp"
#include "variables/var_error.hpp"

namespace pk {

struct WriteMode {
    // Skip the write when the stored bytes already hold the value.
    bool write_on_demand = false;
    // Everything but the SetVariable call.
    bool dry_run = false;
};

enum class WriteOutcome {
    Stored,
    // Nothing was written: write_on_demand found the bytes already stored,
    // or the variable has no content to change; and every read.
    Skipped,
    // A dry run that would have stored the bytes; nothing was written.
    WouldStore,
};

struct Written {
    WriteOutcome outcome;
    // WouldStore: the bytes stored at the offset, left as they are; the
    // first 8 at most, all that a request writes.
    ValueBytes found;
};

// The one access that reads and writes share. With `write` null, copies
// exactly `value_size` bytes of the variable, from `offset` on, to `bytes`,
// which has room for them (the outcome is then Skipped). Otherwise puts the
// `value_size` bytes at `bytes` at `offset` and stores the whole variable
// back with its own attributes; a dry run leaves the bytes it would have
// replaced in `found`.
Result<WriteOutcome, VarError> access_value(RuntimeServiceCalls runtime, Text16View name,
                                            Optional<uint64_t> var_id, uint64_t offset,
                                            uint64_t value_size, uint8_t* bytes,
                                            const WriteMode* write, ValueBytes& found);

// Copies exactly `value_size` bytes of the variable, from `offset` on, to
// `into`, which has room for them.
inline Result<void, VarError> read_value(RuntimeServiceCalls runtime, Text16View name,
                                         Optional<uint64_t> var_id, uint64_t offset,
                                         uint64_t value_size, uint8_t* into) {
    ValueBytes found;
    auto read = access_value(runtime, name, var_id, offset, value_size, into, nullptr, found);
    if (read.is_error()) return fail(read.release_error());
    return {};
}

// Puts the `value_size` bytes at `bytes` at `offset` and stores the whole
// variable back with its own attributes.
inline Result<Written, VarError> write_value(RuntimeServiceCalls runtime, Text16View name,
                                             Optional<uint64_t> var_id, uint64_t offset,
                                             const uint8_t* bytes, uint64_t value_size,
                                             WriteMode mode) {
    Written written{WriteOutcome::Skipped, ValueBytes()};
    // A write only reads its bytes.
    auto outcome = access_value(runtime, name, var_id, offset, value_size,
                                const_cast<uint8_t*>(bytes), &mode, written.found);
    if (outcome.is_error()) return fail(outcome.release_error());
    written.outcome = outcome.value();
    return written;
}

}  // namespace pk
