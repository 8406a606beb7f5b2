#pragma once
// One request: which variable, where in it, how wide, and what to write.

#include "freestanding/optional.hpp"
#include "freestanding/text16.hpp"

namespace pk {

struct ValueArg {
    Text16 VAR_NAME;
    Optional<uint64_t> VAR_ID;
    uint64_t OFFSET = 0;
    uint64_t VALUE_SIZE = 1;
    Optional<uint64_t> VALUE;  // present: a write request

    bool operator==(const ValueArg& other) const = default;
};

// Values are at most 64 bits, so at most this many value bytes.
inline constexpr uint64_t max_value_size = 8;

// The request in its own notation with the value always present, e.g.
// "CpuSetup(2):0x10(2)=0x1234". `bytes` holds VALUE_SIZE bytes, at most 8.
Text16 result_line(const ValueArg& request, const Bytes& bytes);

// The `size` (0 to 8) low bytes of `value`, least significant first.
Bytes value_to_bytes(uint64_t value, uint64_t size);

// 0 to 8 bytes read as a little-endian number.
uint64_t bytes_to_value(const Bytes& bytes);

}  // namespace pk
