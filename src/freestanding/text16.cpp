#include "freestanding/text16.hpp"

namespace pk {

bool Text16View::operator==(Text16View other) const {
    if (size != other.size) return false;
    for (size_t i = 0; i < size; ++i)
        if (units[i] != other.units[i]) return false;
    return true;
}

const char16_t* Text16::empty_text() {
    static constexpr char16_t zero = 0;
    return &zero;
}

Text16 Text16::from_ascii(const char* ascii) {
    Text16 text;
    text.append(ascii);
    return text;
}

Text16& Text16::push_back(char16_t unit) {
    if (units_.empty()) {
        units_.push_back(unit);
    } else {
        units_.back() = unit;
    }
    units_.push_back(0);
    return *this;
}

Text16& Text16::append(Text16View view) {
    units_.reserve(size() + view.size + 1);
    for (char16_t unit : view) push_back(unit);
    return *this;
}

Text16& Text16::append(const char* ascii) {
    for (; *ascii != '\0'; ++ascii) push_back(static_cast<unsigned char>(*ascii));
    return *this;
}

Text16& Text16::append_decimal(uint64_t number) {
    char digits[20];
    for (size_t count = decimal_digits_reversed(number, digits); count > 0;)
        push_back(static_cast<char16_t>(digits[--count]));
    return *this;
}

Text16& Text16::append_hex(uint64_t number, size_t min_digits) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    size_t count = 1;
    while (count < 16 && (number >> (4 * count)) != 0) ++count;
    for (size_t pad = count; pad < min_digits; ++pad) push_back(u'0');
    while (count > 0) {
        --count;
        push_back(static_cast<char16_t>(hex_digits[(number >> (4 * count)) & 0xF]));
    }
    return *this;
}

bool Text16::equals_ascii(const char* ascii) const {
    size_t i = 0;
    for (; ascii[i] != '\0'; ++i)
        if (i >= size() || (*this)[i] != static_cast<unsigned char>(ascii[i])) return false;
    return i == size();
}

}  // namespace pk
