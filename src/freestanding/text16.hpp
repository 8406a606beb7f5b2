#pragma once
// Char16 text: UCS-2 code units, as UEFI passes text around. Text16 owns its
// units, Text16View borrows them. Both sit below the firmware layer, which
// prints them, and below the text operations in char16/, which may call
// fatal.

#include "freestanding/core.hpp"
#include "freestanding/vector.hpp"

namespace pk {

// A borrowed run of code units; it does not own them and need not be
// zero-terminated.
struct Text16View {
    const char16_t* units = nullptr;
    size_t size = 0;

    const char16_t& operator[](size_t index) const { return units[index]; }
    const char16_t* begin() const { return units; }
    const char16_t* end() const { return units + size; }
    bool operator==(Text16View other) const;
};

// An owned Char16 text. Its storage always keeps one zero unit behind the
// content, so c_str() can be handed to the firmware as it is.
class Text16 {
public:
    Text16() = default;
    // Copies (and allocates), so each copy shows where it is made.
    explicit Text16(Text16View view) { append(view); }
    static Text16 from_ascii(const char* ascii);

    size_t size() const { return units_.empty() ? 0 : units_.size() - 1; }
    bool empty() const { return size() == 0; }
    const char16_t* data() const { return units_.empty() ? empty_text() : units_.data(); }
    const char16_t* c_str() const { return data(); }
    char16_t operator[](size_t index) const { return units_[index]; }
    const char16_t* begin() const { return data(); }
    const char16_t* end() const { return data() + size(); }
    Text16View view() const {
        return units_.empty() ? Text16View{empty_text(), 0}
                              : Text16View{units_.data(), units_.size() - 1};
    }
    operator Text16View() const { return view(); }

    // Room for `count` units in all, so appends up to them allocate nothing.
    void reserve(size_t count) { units_.reserve(count + 1); }

    Text16& push_back(char16_t unit);
    Text16& append(Text16View view);
    Text16& append(const char* ascii);
    Text16& append_decimal(uint64_t number);
    // Uppercase hexadecimal without prefix, zero-padded to min_digits (at
    // most 16).
    Text16& append_hex(uint64_t number, size_t min_digits = 1);

    bool operator==(const Text16& other) const { return view() == other.view(); }
    bool equals_ascii(const char* ascii) const;

private:
    static const char16_t* empty_text();
    // Room for `count` more units behind the content, the zero unit moved
    // behind them; answers where they go.
    char16_t* extend(size_t count);
    // `number` in `base` (10 or 16), zero-padded to min_digits.
    Text16& append_digits(uint64_t number, uint32_t base, size_t min_digits);
    Vector<char16_t> units_;
};

}  // namespace pk
