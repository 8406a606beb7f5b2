/*
 * Drives the parser of value arguments and two number parsers with tables of UTF-16 inputs, and
 * compares what comes back with the expected fields or errors. An input is turned into a text
 * object that stays alive while the result is checked, because parsed fields and errors are views
 * into it. The tables also pin which error wins when several pieces of an argument are bad, so a
 * change in the order of parsing steps shows up here as a failing row.
 */
#include "cmdline/value_grammar.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"

namespace pk {
namespace {

using fake::ascii;

// One input with the fields it must produce. An empty optional means the piece must be absent,
// which is not the same as zero: "Setup:0x10" expects no VAR_ID, while "Setup():0x10" expects
// VAR_ID 0.
struct Accepted {
    const char16_t* text;
    const char* VAR_NAME;
    std::optional<uint64_t> VAR_ID;
    uint64_t OFFSET;
    uint64_t VALUE_SIZE;
    std::optional<uint64_t> VALUE;
};

TEST(ValueArgGrammar, AcceptsEveryFormAndFillsTheFields) {
    fake::PoolMemory pool;
    // A missing size gives VALUE_SIZE 1, but empty brackets give 0. Leading zeros do not switch to
    // octal: 0010(08) is offset 10 and size 8. The offset 0x10E is 270, so its E is read as a
    // digit.
    const Accepted cases[] = {
        {u"Setup:0x10", "Setup", {}, 16, 1, {}},
        {u"CpuSetup:0x10E=0x1A", "CpuSetup", {}, 270, 1, 26},
        {u"Setup(2):0x10(4)=1000", "Setup", 2, 16, 4, 1000},
        {u"Setup(0x2):16(0x4)=0x3e8", "Setup", 2, 16, 4, 1000},
        {u":0x10", "", {}, 16, 1, {}},
        {u"(3):5", "", 3, 5, 1, {}},
        {u"Setup:0x10:", "Setup", {}, 16, 1, {}},
        {u"Setup::", "Setup", {}, 0, 1, {}},
        {u"Setup:=5", "Setup", {}, 0, 1, 5},
        {u"Setup:0x", "Setup", {}, 0, 1, {}},
        {u"Setup:0x10==", "Setup", {}, 16, 1, 0},
        {u"Setup:0x10=5=", "Setup", {}, 16, 1, 5},
        {u"Setup():0x10", "Setup", 0, 16, 1, {}},
        {u"Setup:0x10()=0", "Setup", {}, 16, 0, 0},
        {u"Se)t=up:0X00ff", "Se)t=up", {}, 255, 1, {}},
        {u"Setup:0xFFFFFFFFFFFFFFFF", "Setup", {}, UINT64_MAX, 1, {}},
        {u"Setup:18446744073709551615", "Setup", {}, UINT64_MAX, 1, {}},
        {u"Setup:0010(08)=0x00000000000000FF", "Setup", {}, 10, 8, 255},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(ascii(c.text));
        const Text16 text = fake::text16(c.text);  // the fields are views into it
        auto parsed = parse_value_arg(text);
        // ASSERT leaves the test at the first rejected row, because value() below needs a
        // successful result.
        ASSERT_TRUE(parsed.is_ok()) << ascii(fake::u16(message(parsed.error())));
        const ValueArg& request = parsed.value();
        EXPECT_EQ(ascii(fake::u16(request.VAR_NAME)), c.VAR_NAME);
        EXPECT_EQ(request.VAR_ID.has_value(), c.VAR_ID.has_value());
        // A difference in presence was reported just above; dereferencing an empty optional here
        // would be undefined.
        if (request.VAR_ID && c.VAR_ID) EXPECT_EQ(*request.VAR_ID, *c.VAR_ID);
        EXPECT_EQ(request.OFFSET, c.OFFSET);
        EXPECT_EQ(request.VALUE_SIZE, c.VALUE_SIZE);
        EXPECT_EQ(request.VALUE.has_value(), c.VALUE.has_value());
        if (request.VALUE && c.VALUE) EXPECT_EQ(*request.VALUE, *c.VALUE);
    }
}

// One bad input, with the kind of error and the exact piece of the input that the error must name.
struct Rejected {
    const char16_t* text;
    ArgsError::Kind kind;
    const char16_t* error_text;
};

// The error names the piece of the first step that failed, in the order
// ":" count, VAR_ID, "=" and VALUE, VALUE_SIZE, OFFSET.
TEST(ValueArgGrammar, RejectsWithTheErrorOfTheFirstFailingPiece) {
    fake::PoolMemory pool;
    using K = ArgsError::Kind;
    // The last two rows show the order: with (x) present the error names x, and without it y is
    // named before the equally bad 0x1G. An over-long hexadecimal number is UnexpectedValue as
    // OFFSET but NumberTooLarge as VAR_ID or VALUE_SIZE, which matches the two parse orders tested
    // in NumberSyntax.
    const Rejected cases[] = {
        {u"", K::UnexpectedValue, u""},
        {u"Setup", K::UnexpectedValue, u"Setup"},
        {u"Setup:", K::UnexpectedValue, u"Setup:"},
        {u"Setup:1:2", K::UnexpectedValue, u"Setup:1:2"},
        {u"Setup:0x10=", K::UnexpectedValue, u"0x10="},
        {u"Setup:1=2=3", K::UnexpectedValue, u"1=2=3"},
        {u"Setup(1:0", K::UnexpectedValue, u"Setup(1"},
        {u"Se(t(1):0", K::UnexpectedValue, u"Se(t(1)"},
        {u"Setup(x):0", K::UnexpectedValue, u"x"},
        {u"Setup:0x10(2", K::UnexpectedValue, u"0x10(2"},
        {u"Setup:0x10(2)x=1", K::UnexpectedValue, u"0x10(2)x"},
        {u"Setup:0x1G", K::UnexpectedValue, u"0x1G"},
        {u"Setup:-1", K::UnexpectedValue, u"-1"},
        {u"Setup: 1", K::UnexpectedValue, u" 1"},
        {u"Setup:\u0661", K::UnexpectedValue, u"\u0661"},
        {u"Setup:0x00000000000000001", K::UnexpectedValue, u"0x00000000000000001"},
        {u"Setup:18446744073709551616", K::NumberTooLarge, u"18446744073709551616"},
        {u"Setup:99999999999999999999999", K::NumberTooLarge, u"99999999999999999999999"},
        {u"Setup(0x00000000000000001):0", K::NumberTooLarge, u"0x00000000000000001"},
        {u"Setup(18446744073709551616):0", K::UnexpectedValue, u"18446744073709551616"},
        {u"Setup:0x10(0xZZZZZZZZZZZZZZZZZ)", K::NumberTooLarge, u"0xZZZZZZZZZZZZZZZZZ"},
        {u"Setup(x):0x1G=y", K::UnexpectedValue, u"x"},
        {u"Setup:0x1G=y", K::UnexpectedValue, u"y"},
    };
    for (const Rejected& c : cases) {
        SCOPED_TRACE(ascii(c.text));
        const Text16 text = fake::text16(c.text);  // the error's text is a view into it
        auto parsed = parse_value_arg(text);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().kind, c.kind);
        EXPECT_EQ(fake::u16(parsed.error().text), c.error_text);
    }
}

// When both bases reject a text, the error kind comes from the base tried second. So
// 18446744073709551616 is NumberTooLarge with hexadecimal first and UnexpectedValue with decimal
// first.
TEST(NumberSyntax, HexadecimalAndDecimalLimits) {
    fake::PoolMemory pool;
    struct Case {
        const char16_t* text;
        bool hex_first;
        std::optional<uint64_t> value;  // none: rejected
        // Read only for rejected rows, so accepted rows leave it out.
        ArgsError::Kind kind = ArgsError::Kind::UnexpectedValue;
    };
    using K = ArgsError::Kind;
    const Case cases[] = {
        {u"0x", true, 0},
        {u"0X1f", true, 31},
        {u"0xffffffffffffffff", true, UINT64_MAX},
        {u"0x0000000000000000F", true, {}, K::UnexpectedValue},  // 17 digits, decimal reports
        {u"0x0000000000000000F", false, {}, K::NumberTooLarge},  // 17 digits, hex reports
        {u"", true, 0},
        {u"007", false, 7},
        {u"18446744073709551615", false, UINT64_MAX},
        {u"18446744073709551616", true, {}, K::NumberTooLarge},
        {u"18446744073709551616", false, {}, K::UnexpectedValue},
        {u"+1", true, {}, K::UnexpectedValue},
        {u"0x+1", true, {}, K::UnexpectedValue},
    };
    for (const Case& c : cases) {
        // The order is part of the trace because some texts appear once for each order.
        SCOPED_TRACE(ascii(c.text) + (c.hex_first ? " hex first" : " decimal first"));
        const Text16 text = fake::text16(c.text);
        auto parsed = c.hex_first ? parse_number_hex_first(text) : parse_number_decimal_first(text);
        // Must stop on a mismatch: the branches below read value() or error() according to the
        // expected outcome.
        ASSERT_EQ(parsed.is_ok(), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(parsed.value(), *c.value);
        } else {
            EXPECT_EQ(parsed.error().kind, c.kind);
            EXPECT_EQ(fake::u16(parsed.error().text), c.text);
        }
    }
}

}  // namespace
}  // namespace pk
