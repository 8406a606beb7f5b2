#pragma once
// SysPrep#### variables: "SysPrep" followed by exactly four uppercase
// hexadecimal digits, under the global variable GUID. The boot manager
// looks entries up by that exact name, so a lowercase digit or a fifth
// digit makes a different variable that it never starts.

#include "boot_options/boot_option_error.hpp"
#include "boot_options/spans.hpp"
#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"

namespace pk {

// The order that lists the entries; its name starts with theirs.
inline constexpr char16_t sysprep_order_name[] = u"SysPrepOrder";

// The name with its zero unit, ready to hand to the firmware.
struct SysPrepName {
    static constexpr size_t length = 11;
    char16_t units[length + 1];
};

SysPrepName sysprep_name(uint16_t number);

// The number of a SysPrep#### name; none for any other name. The caller
// checks the vendor GUID: only global variables are entries.
Optional<uint16_t> sysprep_number(Units16 name);

// The numbers that entries and listings hold: one bit per number from 0000
// to FFFF, since the store may list them in any order.
class TakenNumbers {
public:
    // Not `wanted`: holds no bits and takes no number, so it allocates
    // nothing.
    explicit TakenNumbers(bool wanted = true) {
        if (wanted) append_zeros(bits_, 0x10000 / 8);
    }
    void take(uint16_t number) { bits_[number / 8] |= static_cast<uint8_t>(1 << number % 8); }
    // The lowest number that is not taken.
    Result<uint16_t, BootOptionError> lowest_free() const;

private:
    Bytes bits_;
};

}  // namespace pk
