#include "freestanding/vector.hpp"

#include <gtest/gtest.h>

#include "fake/fake_firmware.hpp"
#include "fake/fatal_report.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "freestanding/text16.hpp"

namespace pk {
namespace {

// The bulk paths: zero_filled sets every byte in one pass, and growing a
// vector of plain values copies them as bytes; neither may lose or add an
// element, and the memory must be the pool's and come back.
TEST(Vector, ZeroFilledHoldsExactlyThatManyZeros) {
    fake::FakeFirmware firmware;
    for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{0x200}, size_t{100000}}) {
        SCOPED_TRACE(count);
        const size_t before = firmware.outstanding_allocations();
        {
            // Dirty pool memory first, so a skipped byte would show.
            { Bytes dirty = Bytes::filled(count, 0xA5); }
            Bytes bytes = Bytes::zero_filled(count);
            ASSERT_EQ(bytes.size(), count);
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(bytes[i], 0) << i;
            Vector<uint64_t> words = Vector<uint64_t>::zero_filled(count);
            ASSERT_EQ(words.size(), count);
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(words[i], 0u) << i;
        }
        EXPECT_EQ(firmware.outstanding_allocations(), before);
    }
}

TEST(Vector, GrowingKeepsEveryElement) {
    fake::FakeFirmware firmware;
    const size_t before = firmware.outstanding_allocations();
    {
        Vector<uint32_t> plain;
        Vector<Text16> owning;
        for (uint32_t i = 0; i < 1000; ++i) {
            plain.push_back(i * 7);
            owning.push_back(Text16().append_decimal(i));
        }
        ASSERT_EQ(plain.size(), 1000u);
        ASSERT_EQ(owning.size(), 1000u);
        for (uint32_t i = 0; i < 1000; ++i) {
            ASSERT_EQ(plain[i], i * 7);
            ASSERT_TRUE(owning[i] == Text16().append_decimal(i));
        }
        plain.clear();
        owning.clear();
        EXPECT_TRUE(plain.empty());
        EXPECT_TRUE(owning.empty());
        plain.push_back(5);
        EXPECT_EQ(plain[0], 5u);
    }
    EXPECT_EQ(firmware.outstanding_allocations(), before);
}

// Counts are 32-bit: more elements than that end the run as running out of
// memory, naming the bytes asked for, before any pool memory is asked for.
TEST(Vector, MoreElementsThanItCountsAreOutOfMemory) {
    struct Case {
        const char* what;
        void (*ask)();
        const char* message;
    };
    const Case cases[] = {
        {"reserve", [] { Vector<uint64_t>().reserve(size_t{1} << 32); },
         "memory allocation of 34359738368 bytes failed"},
        {"zero-filled", [] { (void)Vector<uint8_t>::zero_filled((size_t{1} << 32) + 1); },
         "memory allocation of 4294967297 bytes failed"},
        {"beyond every size", [] { Vector<uint16_t>().reserve(SIZE_MAX / 2 + 1); },
         "memory allocation of 18446744073709551615 bytes failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakeFirmware firmware;
        auto outcome = firmware.run_until_reset(c.ask);
        fake::expect_powered_off(firmware, outcome);
        EXPECT_EQ(fake::read_fatal_report(firmware.console_ascii()).message, c.message);
        EXPECT_EQ(firmware.count(fake::Service::AllocatePool), 0u);
    }
}

}  // namespace
}  // namespace pk
