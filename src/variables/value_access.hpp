#pragma once
// Reading and writing one little-endian value inside a UEFI variable.

#include "firmware/services.hpp"
#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"
#include "variables/var_error.hpp"

namespace pk {

// Exactly `value_size` bytes copied from the variable at `offset`.
Result<Bytes, VarError> read_value(RuntimeServiceCalls runtime, Text16View name,
                                   Optional<uint64_t> var_id, uint64_t offset,
                                   uint64_t value_size);

enum class WriteOutcome {
    Stored,
    // Nothing was written: write_on_demand found the bytes already stored,
    // or the variable has no content to change.
    Skipped,
};

// Puts `bytes` (VALUE_SIZE of them) at `offset` and stores the whole
// variable back with its own attributes.
Result<WriteOutcome, VarError> write_value(RuntimeServiceCalls runtime, Text16View name,
                                           Optional<uint64_t> var_id, uint64_t offset,
                                           const Bytes& bytes, bool write_on_demand);

}  // namespace pk
