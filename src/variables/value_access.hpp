#pragma once
// Reading and writing one little-endian value inside a UEFI variable.

#include "firmware/services.hpp"
#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"
#include "variables/var_error.hpp"

namespace pk {

// Copies exactly `value_size` bytes of the variable, from `offset` on, to
// `into`, which has room for them.
Result<void, VarError> read_value(RuntimeServiceCalls runtime, Text16View name,
                                  Optional<uint64_t> var_id, uint64_t offset, uint64_t value_size,
                                  uint8_t* into);

struct WriteMode {
    // Skip the write when the stored bytes already hold the value.
    bool write_on_demand = false;
    // Everything but the SetVariable call.
    bool dry_run = false;
};

enum class WriteOutcome {
    Stored,
    // Nothing was written: write_on_demand found the bytes already stored,
    // or the variable has no content to change.
    Skipped,
    // A dry run that would have stored the bytes; nothing was written.
    WouldStore,
};

struct Written {
    WriteOutcome outcome;
    Bytes found;  // WouldStore: the bytes stored at the offset, left as they are
};

// Puts the `value_size` bytes at `bytes` at `offset` and stores the whole
// variable back with its own attributes.
Result<Written, VarError> write_value(RuntimeServiceCalls runtime, Text16View name,
                                      Optional<uint64_t> var_id, uint64_t offset,
                                      const uint8_t* bytes, uint64_t value_size, WriteMode mode);

}  // namespace pk
