#include "boot_options/load_order.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "boot_options/option_bytes.hpp"
#include "fake/fake_firmware.hpp"

namespace pk {
namespace {

using namespace boot_bytes;

std::vector<uint16_t> listed(const LoadOrder& order) {
    return std::vector<uint16_t>(order.numbers().begin(), order.numbers().end());
}

LoadOrder parsed(const ByteVector& stored) {
    auto order = LoadOrder::parse(span(stored));
    EXPECT_TRUE(order.is_ok());
    return order.is_ok() ? order.release_value() : LoadOrder();
}

TEST(LoadOrder, ReadsLittleEndianNumbersAndRefusesAnOddSize) {
    fake::FakeFirmware firmware;
    EXPECT_EQ(listed(parsed(hex("0100 3412 FFFF"))),
              (std::vector<uint16_t>{0x0001, 0x1234, 0xFFFF}));
    EXPECT_EQ(listed(parsed({})), std::vector<uint16_t>{});
    for (const ByteVector& odd : {hex("01"), hex("0100 02"), hex("0100 0200 03")}) {
        auto order = LoadOrder::parse(span(odd));
        ASSERT_TRUE(order.is_error()) << odd.size();
        EXPECT_EQ(order.error(), BootOptionError::OrderSizeOdd);
    }
}

TEST(LoadOrder, AppendsAtTheEndOnceOnly) {
    fake::FakeFirmware firmware;
    LoadOrder missing;
    EXPECT_EQ(missing.append(0x0003), LoadOrder::Addition::Appended);
    EXPECT_EQ(vec(missing.bytes()), hex("0300"));

    LoadOrder order = parsed(hex("0500 0100"));
    EXPECT_EQ(order.append(0x0100), LoadOrder::Addition::Appended);
    EXPECT_EQ(order.append(0x0001), LoadOrder::Addition::AlreadyListed);
    EXPECT_EQ(order.append(0x0100), LoadOrder::Addition::AlreadyListed);
    EXPECT_EQ(vec(order.bytes()), hex("0500 0100 0001"));
}

TEST(LoadOrder, RemovesEveryListingOfANumber) {
    fake::FakeFirmware firmware;
    LoadOrder order = parsed(hex("0100 0400 0100 0200 0100"));
    EXPECT_EQ(order.remove(0x0001), 3u);
    EXPECT_EQ(vec(order.bytes()), hex("0400 0200"));
    EXPECT_EQ(order.remove(0x0001), 0u);
    EXPECT_EQ(vec(order.bytes()), hex("0400 0200"));
    EXPECT_EQ(order.remove(0x0004), 1u);
    EXPECT_EQ(order.remove(0x0002), 1u);
    EXPECT_EQ(order.bytes().size(), 0u);
}

}  // namespace
}  // namespace pk
