#include "boot_options/sysprep_number.hpp"

namespace pk {
namespace {

// "SysPrep", the start of the order's name.
constexpr const char16_t* prefix = sysprep_order_name;
constexpr size_t prefix_length = 7;
constexpr size_t digit_count = 4;
static_assert(prefix_length + digit_count == SysPrepName::length);

}  // namespace

SysPrepName sysprep_name(uint16_t number) {
    SysPrepName name;  // every unit is written below
    for (size_t i = 0; i < prefix_length; ++i) name.units[i] = prefix[i];
    for (size_t i = 0; i < digit_count; ++i) {
        const unsigned digit = number >> (4 * (digit_count - 1 - i)) & 0xF;
        name.units[prefix_length + i] =
            static_cast<char16_t>(digit < 10 ? u'0' + digit : u'A' - 10 + digit);
    }
    name.units[SysPrepName::length] = 0;
    return name;
}

Optional<uint16_t> sysprep_number(Units16 name) {
    if (name.size != SysPrepName::length) return none;
    // The digits read as if they were uppercase hexadecimal; the name is an
    // entry's only if it is the very name of the number read.
    uint16_t number = 0;
    for (size_t i = prefix_length; i < name.size; ++i) {
        const char16_t unit = name.units[i];
        number = static_cast<uint16_t>(number << 4 | ((unit & 0xF) + (unit >> 6 & 1) * 9));
    }
    const SysPrepName back = sysprep_name(number);
    for (size_t i = 0; i < name.size; ++i)
        if (name.units[i] != back.units[i]) return none;
    return number;
}

Result<uint16_t, BootOptionError> TakenNumbers::lowest_free() const {
    for (size_t number = 0; number < 0x10000; ++number)
        if ((bits_[number / 8] >> number % 8 & 1) == 0) return static_cast<uint16_t>(number);
    return fail(BootOptionError::NoFreeNumber);
}

}  // namespace pk
