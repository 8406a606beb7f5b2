/*
 * Builds and compares owned Char16 text. Units, views and digits all enter through extend, which
 * grows the storage and sets the closing zero before the caller fills the gap. ASCII text goes in
 * unit by unit, with packed pieces expanded on the way.
 */
#include "freestanding/text16.hpp"

#include "freestanding/packed_text.hpp"

namespace pk {

// Inlined where the image's code is joined: a call costs its callers more
// than the loop.
[[gnu::always_inline]] bool Text16View::operator==(Text16View other) const {
    if (size != other.size) return false;
    for (size_t i = 0; i < size; ++i)
        if (units[i] != other.units[i]) return false;
    return true;
}

// Lets an empty text answer c_str() with a terminated string without allocating.
const char16_t* Text16::empty_text() {
    static constexpr char16_t zero = 0;
    return &zero;
}

Text16 Text16::from_ascii(const char* ascii) {
    Text16 text;
    text.append(ascii);
    return text;
}

char16_t* Text16::extend(size_t count) {
    const size_t old = size();
    // The extra unit is the closing zero. Extending "ab" by 2 makes 5 units; the old zero at index
    // 2 is the first one the caller overwrites.
    units_.resize_for_overwrite(old + count + 1);
    units_[old + count] = 0;
    return units_.data() + old;
}

Text16& Text16::push_back(char16_t unit) {
    *extend(1) = unit;
    return *this;
}

Text16& Text16::append(Text16View view) {
    char16_t* to = extend(view.size);
    if (view.size != 0) __builtin_memcpy(to, view.units, view.size * sizeof(char16_t));
    return *this;
}

Text16& Text16::append(const char* ascii) {
    for (; *ascii != '\0'; ++ascii) {
        // A piece can contain piece bytes itself, so it is appended recursively; pieces refer only
        // to earlier ones, which ends the recursion.
        if (is_piece_byte(*ascii))
            append(text_piece(*ascii));
        else
            push_back(static_cast<unsigned char>(*ascii));
    }
    return *this;
}

Text16& Text16::append_decimal(uint64_t number) { return append_digits(number, 10, 1); }

Text16& Text16::append_hex(uint64_t number, size_t min_digits) {
    return append_digits(number, 16, min_digits);
}

Text16& Text16::append_digits(uint64_t number, uint32_t base, size_t min_digits) {
    static constexpr char digit_units[] = "0123456789ABCDEF";
    // Least significant first: 20 decimal digits at most, and every caller
    // pads to 16 digits at most.
    char16_t digits[20];
    size_t count = 0;
    // The body runs before the test, so 0 still yields one digit.
    do {
        digits[count++] = static_cast<char16_t>(digit_units[number % base]);
        number /= base;
    } while (number != 0);
    while (count < min_digits) digits[count++] = u'0';
    char16_t* to = extend(count);
    for (size_t i = 0; i < count; ++i) to[i] = digits[count - 1 - i];
    return *this;
}

bool Text16::equals_ascii(const char* ascii) const {
    size_t i = 0;
    // The size check comes first, so a longer `ascii` never reads past the content.
    for (; ascii[i] != '\0'; ++i)
        if (i >= size() || (*this)[i] != static_cast<unsigned char>(ascii[i])) return false;
    return i == size();
}

}  // namespace pk
