#include "freestanding/fixed_text.hpp"

#include <gtest/gtest.h>

namespace pk {
namespace {

// Every capacity shares one body, so each must still stop at its own end:
// what does not fit is cut off, and the text stays zero-terminated.
TEST(FixedText, CutsOffAtItsOwnCapacity) {
    FixedText<8> small;
    FixedText<64> large;
    EXPECT_STREQ(small.c_str(), "");
    small.append("size ").append_decimal(1234567);
    large.append("size ").append_decimal(1234567).append(" bytes");
    EXPECT_STREQ(small.c_str(), "size 12");
    EXPECT_STREQ(large.c_str(), "size 1234567 bytes");
    small.append("more");
    EXPECT_STREQ(small.c_str(), "size 12");

    FixedText<24> widest;
    widest.append_decimal(UINT64_MAX).append_decimal(0);
    EXPECT_STREQ(widest.c_str(), "184467440737095516150");

    // A copy keeps its own buffer.
    FixedText<64> copy(large);
    large.append("!");
    EXPECT_STREQ(copy.c_str(), "size 1234567 bytes");
    EXPECT_STREQ(large.c_str(), "size 1234567 bytes!");
}

}  // namespace
}  // namespace pk
