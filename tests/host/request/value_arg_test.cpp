/*
 * Checks how a request and the bytes of its value become the printed result line, and how a number
 * and its little-endian bytes turn into each other. Two helpers carry bytes between ValueBytes and
 * std::vector, so the expectations can be written as plain lists.
 */
#include "request/value_arg.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"

namespace pk {
namespace {

// The size is set before the bytes are written through data(); an empty list gives an empty
// ValueBytes.
ValueBytes bytes_of(const std::vector<uint8_t>& list) {
    ValueBytes bytes;
    bytes.set_size(list.size());
    for (size_t i = 0; i < list.size(); ++i) bytes.data()[i] = list[i];
    return bytes;
}

std::vector<uint8_t> list_of(const ValueBytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ResultLine, WritesTheRequestInItsOwnNotation) {
    fake::PoolMemory pool;
    struct Case {
        const char16_t* VAR_NAME;
        Optional<uint64_t> VAR_ID;
        uint64_t OFFSET;
        uint64_t VALUE_SIZE;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    // Bytes are listed lowest first and print highest first, so {0x34, 0x12} reads 0x1234. The
    // digits are padded to twice VALUE_SIZE. The size in parentheses is left out just when it is
    // 1, and size 0 still prints 0x0.
    const Case cases[] = {
        {u"Setup", none, 0x10E, 1, {0x1A}, "Setup:0x10E=0x1A"},
        {u"CpuSetup", 2, 0x10, 2, {0x34, 0x12}, "CpuSetup(2):0x10(2)=0x1234"},
        {u"Setup", none, 0, 4, {5, 0, 0, 0}, "Setup:0x0(4)=0x00000005"},
        {u"Setup", 0, 0xA, 1, {0}, "Setup(0):0xA=0x00"},
        {u"Setup", none, 0x10, 2, {0, 0}, "Setup:0x10(2)=0x0000"},
        {u"Setup", none, 0x10, 2, {0, 0x80}, "Setup:0x10(2)=0x8000"},
        {u"Setup", none, 0x10, 0, {}, "Setup:0x10(0)=0x0"},
        {u"Setup",
         18,
         0xFFFFFFFFFFFFFFFF,
         8,
         {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11},
         "Setup(18):0xFFFFFFFFFFFFFFFF(8)=0x1122334455667788"},
        {u"", none, 0, 3, {0xFF, 0, 0x80}, ":0x0(3)=0x8000FF"},
    };
    for (const Case& c : cases) {
        // The request's name is a view into this string, which must outlive it.
        const std::u16string name = c.VAR_NAME;
        ValueArg request{Text16View{name.data(), name.size()}, c.VAR_ID, c.OFFSET, c.VALUE_SIZE,
                         none};
        EXPECT_EQ(fake::ascii(fake::u16(result_line(request, bytes_of(c.bytes)))), c.line);
    }
}

TEST(ValueBytes, LittleEndianBothWays) {
    fake::PoolMemory pool;
    EXPECT_EQ(bytes_to_value(bytes_of({0x78, 0x56, 0x34, 0x12})), 0x12345678u);
    EXPECT_EQ(bytes_to_value(bytes_of({0xFF, 0x00, 0x80})), 0x8000FFu);
    EXPECT_EQ(bytes_to_value(bytes_of({})), 0u);
    EXPECT_EQ(list_of(value_to_bytes(0x1122334455667788, 8)),
              (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(list_of(value_to_bytes(0x1122334455667788, 2)), (std::vector<uint8_t>{0x88, 0x77}));
    // Bytes above the size are dropped without an error: 0x1FF in one byte is 0xFF.
    EXPECT_EQ(list_of(value_to_bytes(0x1FF, 1)), std::vector<uint8_t>{0xFF});
    EXPECT_TRUE(value_to_bytes(0x1FF, 0).empty());
}

}  // namespace
}  // namespace pk
