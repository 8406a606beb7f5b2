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
    // The units change places, and the ones this held end with `other`.
    RequestText& operator=(RequestText&& other) {
        units_.swap(other.units_);
        return *this;
    }
    RequestText(const RequestText&) = delete;
    RequestText& operator=(const RequestText&) = delete;

    Text16View view() const { return Text16View{units_.data(), units_.size()}; }
    // Becomes a copy of `units`, which may lie in memory that goes away.
    void copy_of(Text16View units) {
        units_.resize_for_overwrite(units.size);
        for (size_t i = 0; i < units.size; ++i) units_[i] = units[i];
    }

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

// What a result line holds behind VAR_NAME: its length is bounded, so it
// is composed in place.
class ResultTail {
public:
    ResultTail(const ValueArg& request, const ValueBytes& bytes);
    Text16View view() const { return Text16View{units_, size_}; }

    // A comment behind the value, so that the line still reads back as a
    // script: ASCII of at most `most_note_units` units, then a hexadecimal
    // number as put_hex writes it.
    void note(const char* ascii) { put(ascii); }
    void note_hex(uint64_t number, size_t min_digits) { put_hex(number, min_digits); }
    static constexpr size_t most_note_units = 18;

private:
    // Two decimal numbers of 20 digits in parentheses, two hexadecimal ones
    // of 16 digits behind "0x", ':' and '=', and a note with a third one.
    static constexpr size_t most_units = 2 * (20 + 2) + 2 * (16 + 2) + 2 + most_note_units + 16;
    void put(char16_t unit) { units_[size_++] = unit; }
    void put(const char* ascii);
    // In decimal, as VAR_ID and VALUE_SIZE stand.
    void put_in_parentheses(uint64_t number);
    void put_hex(uint64_t number, size_t min_digits);

    // The count first, where every put reaches it with the shortest
    // instructions.
    size_t size_ = 0;
    char16_t units_[most_units];
};

// The request in its own notation with the value always present, e.g.
// "CpuSetup(2):0x10(2)=0x1234": VAR_NAME, then the ResultTail. `bytes`
// holds VALUE_SIZE bytes, at most 8.
Text16 result_line(const ValueArg& request, const ValueBytes& bytes);

// The `size` (0 to 8) low bytes of `value`, least significant first.
ValueBytes value_to_bytes(uint64_t value, uint64_t size);

// 0 to 8 bytes read as a little-endian number.
uint64_t bytes_to_value(const uint8_t* bytes, size_t count);
inline uint64_t bytes_to_value(const ValueBytes& bytes) {
    return bytes_to_value(bytes.data(), bytes.size());
}

}  // namespace pk
