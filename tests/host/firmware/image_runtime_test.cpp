// The image's own memcpy, memmove, memset and memcmp, checked against the C
// library's on every placement in a small buffer.

#include "firmware/image/byte_functions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pk::image_runtime {
namespace {

constexpr size_t buffer_size = 12;
using Buffer = std::array<unsigned char, buffer_size>;

// Distinct bytes, the high half among them, so a misplaced byte shows.
Buffer pattern() {
    Buffer bytes;
    for (size_t i = 0; i < buffer_size; ++i) bytes[i] = static_cast<unsigned char>(0xF3 - 17 * i);
    return bytes;
}

int sign(int number) { return (number > 0) - (number < 0); }

// Every source and destination offset and every count that fits, overlaps
// in both directions and zero counts included.
template <typename Check>
void for_each_placement(Check check) {
    for (size_t from = 0; from < buffer_size; ++from)
        for (size_t to = 0; to < buffer_size; ++to)
            for (size_t count = 0; count <= buffer_size - std::max(from, to); ++count)
                check(from, to, count);
}

TEST(ImageRuntime, CopiesAsTheCLibraryDoes) {
    for_each_placement([](size_t from, size_t to, size_t count) {
        SCOPED_TRACE(::testing::Message() << "from " << from << " to " << to << " count " << count);
        const Buffer source = pattern();
        Buffer expected{}, actual{};
        std::memcpy(expected.data() + to, source.data() + from, count);
        EXPECT_EQ(copy_bytes(actual.data() + to, source.data() + from, count), actual.data() + to);
        EXPECT_EQ(actual, expected);

        // Within one buffer, overlapping or not.
        Buffer moved_expected = pattern(), moved_actual = pattern();
        std::memmove(moved_expected.data() + to, moved_expected.data() + from, count);
        EXPECT_EQ(move_bytes(moved_actual.data() + to, moved_actual.data() + from, count),
                  moved_actual.data() + to);
        EXPECT_EQ(moved_actual, moved_expected);
    });
}

TEST(ImageRuntime, FillsWithTheLowByteOfTheValue) {
    for (int value : {0, 0x5A, 0xFF, 0x1AB, -1, -0x80}) {
        for (size_t count = 0; count <= buffer_size; ++count) {
            SCOPED_TRACE(::testing::Message() << "value " << value << " count " << count);
            Buffer expected = pattern(), actual = pattern();
            std::memset(expected.data(), value, count);
            EXPECT_EQ(fill_bytes(actual.data(), value, count), actual.data());
            EXPECT_EQ(actual, expected);
        }
    }
}

// memcmp promises only the sign; the first differing byte decides, read as
// unsigned.
TEST(ImageRuntime, ComparesAsTheCLibraryDoes) {
    struct Case {
        std::array<unsigned char, 4> left, right;
        size_t count;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, 4},
        {{1, 2, 3, 4}, {1, 2, 9, 0}, 4},
        {{1, 2, 9, 0}, {1, 2, 3, 4}, 4},
        {{1, 2, 9, 0}, {1, 2, 3, 4}, 2},
        {{0x80, 0, 0, 0}, {0x7F, 0xFF, 0xFF, 0xFF}, 4},
        {{0x00, 0, 0, 0}, {0xFF, 0, 0, 0}, 4},
        {{5, 0, 0, 0}, {6, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " first bytes "
                                          << int(c.left[0]) << ", " << int(c.right[0]));
        EXPECT_EQ(compare_bytes(c.left.data(), c.right.data(), c.count),
                  sign(std::memcmp(c.left.data(), c.right.data(), c.count)));
    }
}

}  // namespace
}  // namespace pk::image_runtime
