#pragma once
// One request: which variable, where in it, how wide, and what to write.

#include "freestanding/optional.hpp"
#include "freestanding/text16.hpp"

namespace pk {

// The input text that a request set's names are views into. It is moved
// with the set, never copied: a copy would leave the views behind.
class RequestText {
public:
    RequestText() = default;
    explicit RequestText(Vector<char16_t> units) : units_(move(units)) {}
    RequestText(RequestText&&) = default;
    RequestText& operator=(RequestText&&) = default;
    RequestText(const RequestText&) = delete;
    RequestText& operator=(const RequestText&) = delete;

    Text16View view() const { return Text16View{units_.data(), units_.size()}; }

private:
    Vector<char16_t> units_;
};

struct ValueArg {
    // A view into the request set's RequestText, which outlives every
    // request, so no request copies its name.
    Text16View VAR_NAME;
    Optional<uint64_t> VAR_ID;
    uint64_t OFFSET = 0;
    uint64_t VALUE_SIZE = 1;
    Optional<uint64_t> VALUE;  // present: a write request

    bool operator==(const ValueArg& other) const = default;
};

// Values are at most 64 bits, so at most this many value bytes.
inline constexpr uint64_t max_value_size = 8;

// The bytes of one value, least significant first; kept in place, since a
// value has 8 bytes at most.
class ValueBytes {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    uint8_t operator[](size_t index) const { return bytes_[index]; }
    const uint8_t* begin() const { return bytes_; }
    const uint8_t* end() const { return bytes_ + count_; }

    // The first `count` bytes (at most 8), as they stand in `data()`.
    void set_size(size_t count) { count_ = count < max_value_size ? count : max_value_size; }

private:
    uint8_t bytes_[max_value_size] = {};
    size_t count_ = 0;
};

// The request in its own notation with the value always present, e.g.
// "CpuSetup(2):0x10(2)=0x1234". `bytes` holds VALUE_SIZE bytes, at most 8.
Text16 result_line(const ValueArg& request, const ValueBytes& bytes);
// The same, appended to `line`: one buffer serves a run's lines.
void append_result_line(Text16& line, const ValueArg& request, const ValueBytes& bytes);

// The `size` (0 to 8) low bytes of `value`, least significant first.
ValueBytes value_to_bytes(uint64_t value, uint64_t size);

// 0 to 8 bytes read as a little-endian number.
uint64_t bytes_to_value(const uint8_t* bytes, size_t count);
inline uint64_t bytes_to_value(const ValueBytes& bytes) {
    return bytes_to_value(bytes.data(), bytes.size());
}

}  // namespace pk
