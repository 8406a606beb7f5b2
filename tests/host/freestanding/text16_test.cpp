#include "freestanding/text16.hpp"

#include <gtest/gtest.h>

#include "fake/fake_firmware.hpp"

namespace pk {
namespace {

// Decimal and hexadecimal share one digit writer: each must keep its own
// base, padding and widest value, and the text its zero unit behind.
TEST(Text16, NumbersInBothBasesAndUnitByUnitGrowth) {
    fake::FakeFirmware firmware;
    struct Case {
        uint64_t number;
        size_t min_digits;
        const char* decimal;
        const char* hex;
    };
    const Case cases[] = {
        {0, 1, "0", "0"},
        {0, 4, "0", "0000"},
        {0xAB, 4, "171", "00AB"},
        {0x1234, 2, "4660", "1234"},
        {UINT64_MAX, 16, "18446744073709551615", "FFFFFFFFFFFFFFFF"},
        {0x8000000000000000, 1, "9223372036854775808", "8000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimal);
        Text16 text = Text16::from_ascii("n=");
        text.append_decimal(c.number).append(" 0x").append_hex(c.number, c.min_digits);
        const std::string expected = std::string("n=") + c.decimal + " 0x" + c.hex;
        EXPECT_TRUE(text.equals_ascii(expected.c_str()));
        EXPECT_EQ(text.c_str()[text.size()], 0);
    }

    Text16 grown;
    for (int i = 0; i < 100; ++i) {
        grown.push_back(static_cast<char16_t>(u'a' + i % 26));
        ASSERT_EQ(grown.size(), static_cast<size_t>(i + 1));
        ASSERT_EQ(grown.c_str()[grown.size()], 0);
    }
    EXPECT_EQ(grown[25], u'z');
    EXPECT_EQ(grown[26], u'a');
}

}  // namespace
}  // namespace pk
