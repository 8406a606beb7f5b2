/*
 * Checks the mapping between 16-bit numbers and names such as SysPrep09AF in both directions, and
 * the search for the lowest number not in use. The name tests feed sysprep_number() fixed texts
 * and then what sysprep_name() makes. The search tests enter numbers through take() before they
 * ask lowest_free().
 */
#include "boot_options/sysprep_number.hpp"

#include <gtest/gtest.h>

#include <string>

#include "boot_options/option_bytes.hpp"
#include "fake/fake_firmware.hpp"

namespace pk {
namespace {

using boot_bytes::units;

TEST(SysPrepNumber, OnlySysPrepAndFourUppercaseHexDigits) {
    struct Case {
        std::u16string name;
        int number;  // -1: not an entry name
    };
    // The refused digits sit at the edges of the accepted ranges: '/' and ':' around 0 to 9, '@'
    // just before A and G just after F. The last name has 11 units, the right length, but ends in
    // a zero unit.
    const Case cases[] = {
        {u"SysPrep0000", 0x0000},
        {u"SysPrep0001", 0x0001},
        {u"SysPrep09AF", 0x09AF},
        {u"SysPrepFFFF", 0xFFFF},
        {u"SysPrep00af", -1},
        {u"SysPrep00aF", -1},
        {u"SysPrep001", -1},
        {u"SysPrep00010", -1},
        {u"SysPrep", -1},
        {u"sysprep0001", -1},
        {u"SYSPREP0001", -1},
        {u"SysPrepOrder", -1},
        {u"Boot0001", -1},
        {u"SysPrep00G1", -1},
        {u"SysPrep 001", -1},
        {u"SysPrep000/", -1},
        {u"SysPrep000:", -1},
        {u"SysPrep000@", -1},
        {u"SysPrep000\uFF11", -1},  // fullwidth digit one
        {u"SysPrep000\u0131", -1},  // low byte '1'
        {std::u16string(u"SysPrep000\0", 11), -1},
    };
    for (const Case& c : cases) {
        Optional<uint16_t> number = sysprep_number(units(c.name));
        // Widening to int keeps -1 apart from 0xFFFF, which is a valid number.
        EXPECT_EQ(number ? int(*number) : -1, c.number) << fake::ascii(c.name);
    }
}

TEST(SysPrepNumber, EveryNumberNamesItselfBack) {
    EXPECT_EQ(std::u16string(sysprep_name(0x09AF).units), u"SysPrep09AF");
    // The counter is 32 bits wide: a uint16_t would wrap from 0xFFFF to 0 and the loop would not
    // end.
    for (uint32_t number = 0; number <= 0xFFFF; ++number) {
        const SysPrepName name = sysprep_name(static_cast<uint16_t>(number));
        ASSERT_EQ(name.units[SysPrepName::length], 0);
        // The length leaves out the zero unit behind the name, which would otherwise count as a
        // character.
        Optional<uint16_t> back = sysprep_number(Units16{name.units, SysPrepName::length});
        ASSERT_TRUE(back) << number;
        ASSERT_EQ(*back, number);
    }
}

Result<uint16_t, BootOptionError> lowest_free_of(const Vector<uint16_t>& numbers) {
    TakenNumbers taken;
    for (uint16_t number : numbers) taken.take(number);
    return taken.lowest_free();
}

TEST(LowestFreeNumber, TheSmallestNumberNotTaken) {
    // Declared before the vectors, so it is destroyed after them.
    fake::FakeFirmware firmware;
    auto numbers = [](std::initializer_list<uint32_t> list) {
        Vector<uint16_t> taken;
        for (uint32_t number : list) taken.push_back(static_cast<uint16_t>(number));
        return taken;
    };
    auto range = [](uint32_t first, uint32_t last) {
        Vector<uint16_t> taken;
        for (uint32_t number = first; number <= last; ++number)
            taken.push_back(static_cast<uint16_t>(number));
        return taken;
    };
    struct Case {
        const char* what;
        Vector<uint16_t> taken;
        uint16_t free;
    };
    // Filling 0 to 63 and then 0 to 64 moves the answer across a multiple of 64, from 0x40 to
    // 0x41. A number listed twice counts once.
    const Case cases[] = {
        {"none taken", {}, 0x0000},
        {"0 to 2", numbers({0, 1, 2}), 0x0003},
        {"1 only", numbers({1}), 0x0000},
        {"out of order", numbers({2, 0}), 0x0001},
        {"listed twice", numbers({0, 0, 1}), 0x0002},
        {"0 to 63", range(0, 63), 0x0040},
        {"0 to 64", range(0, 64), 0x0041},
        {"FFFF only", numbers({0xFFFF}), 0x0000},
        {"all but FFFF", range(0, 0xFFFE), 0xFFFF},
    };
    for (const Case& c : cases) {
        auto free = lowest_free_of(c.taken);
        ASSERT_TRUE(free.is_ok()) << c.what;
        EXPECT_EQ(free.value(), c.free) << c.what;
    }
    // With all 65536 numbers taken there is no value left to return, so the answer is an error.
    auto none_free = lowest_free_of(range(0, 0xFFFF));
    ASSERT_TRUE(none_free.is_error());
    EXPECT_EQ(none_free.error(), BootOptionError::NoFreeNumber);
}

}  // namespace
}  // namespace pk
