#include "boot_options/sysprep_number.hpp"

namespace pk {
namespace {

constexpr char16_t prefix[] = u"SysPrep";
constexpr size_t prefix_length = 7;
constexpr size_t digit_count = 4;
static_assert(prefix_length + digit_count == SysPrepName::length);

constexpr char16_t hex_digits[] = u"0123456789ABCDEF";

Optional<uint8_t> uppercase_hex_value(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return static_cast<uint8_t>(unit - u'0');
    if (unit >= u'A' && unit <= u'F') return static_cast<uint8_t>(unit - u'A' + 10);
    return none;
}

}  // namespace

SysPrepName sysprep_name(uint16_t number) {
    SysPrepName name{};
    for (size_t i = 0; i < prefix_length; ++i) name.units[i] = prefix[i];
    for (size_t i = 0; i < digit_count; ++i)
        name.units[prefix_length + i] = hex_digits[(number >> (4 * (digit_count - 1 - i))) & 0xF];
    name.units[SysPrepName::length] = 0;
    return name;
}

Optional<uint16_t> sysprep_number(Units16 name) {
    if (name.size != SysPrepName::length) return none;
    for (size_t i = 0; i < prefix_length; ++i)
        if (name.units[i] != prefix[i]) return none;
    uint16_t number = 0;
    for (size_t i = prefix_length; i < name.size; ++i) {
        Optional<uint8_t> digit = uppercase_hex_value(name.units[i]);
        if (!digit) return none;
        number = static_cast<uint16_t>(number << 4 | *digit);
    }
    return number;
}

Result<uint16_t, BootOptionError> lowest_free_number(const Vector<uint16_t>& taken) {
    // One bit per number: the store may list the numbers in any order.
    constexpr size_t word_bits = 64;
    Vector<uint64_t> used = Vector<uint64_t>::zero_filled(0x10000 / word_bits);
    for (uint16_t number : taken) used[number / word_bits] |= uint64_t{1} << (number % word_bits);
    for (size_t word = 0; word < used.size(); ++word) {
        if (used[word] == ~uint64_t{0}) continue;
        size_t bit = 0;
        while ((used[word] >> bit & 1) != 0) ++bit;
        return static_cast<uint16_t>(word * word_bits + bit);
    }
    return fail(BootOptionError::NoFreeNumber);
}

}  // namespace pk
