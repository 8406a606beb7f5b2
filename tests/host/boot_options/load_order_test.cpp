/*
 * Checks the boot order as a list of 16-bit numbers kept in its stored little-endian bytes.
 * parse() puts bytes into the list's own store and calls check() before a number is read; append()
 * and remove() then change the same bytes. The tests compare those bytes as well as the return
 * values.
 */
#include "boot_options/load_order.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "boot_options/option_bytes.hpp"
#include "fake/fake_firmware.hpp"

namespace pk {
namespace {

using namespace boot_bytes;

std::vector<uint16_t> listed(const LoadOrder& order) {
    std::vector<uint16_t> numbers;
    for (size_t i = 0; i < order.size(); ++i) numbers.push_back(order[i]);
    return numbers;
}

// The order read from `stored`, in place.
void parse(LoadOrder& order, const ByteVector& stored) {
    for (uint8_t byte : stored) append_bytes(order.stored(), ByteSpan{&byte, 1});
    EXPECT_TRUE(order.check().is_ok());
}

TEST(LoadOrder, ReadsLittleEndianNumbersAndRefusesAnOddSize) {
    fake::FakeFirmware firmware;
    LoadOrder three;
    // The low byte comes first, so 34 12 reads as 0x1234.
    parse(three, hex("0100 3412 FFFF"));
    EXPECT_EQ(listed(three), (std::vector<uint16_t>{0x0001, 0x1234, 0xFFFF}));
    EXPECT_EQ(vec(three.bytes()), hex("0100 3412 FFFF"));
    LoadOrder empty;
    parse(empty, {});
    EXPECT_EQ(listed(empty), std::vector<uint16_t>{});
    for (const ByteVector& odd : {hex("01"), hex("0100 02"), hex("0100 0200 03")}) {
        LoadOrder order;
        // Sizes 1, 3 and 5 leave half a number at the end, and whole numbers before it don't save
        // the order.
        append_bytes(order.stored(), span(odd));
        auto checked = order.check();
        ASSERT_TRUE(checked.is_error()) << odd.size();
        EXPECT_EQ(checked.error(), BootOptionError::OrderSizeOdd);
    }
}

TEST(LoadOrder, AppendsAtTheEndOnceOnly) {
    fake::FakeFirmware firmware;
    LoadOrder missing;
    EXPECT_EQ(missing.append(0x0003), LoadOrder::Addition::Appended);
    EXPECT_EQ(vec(missing.bytes()), hex("0300"));

    LoadOrder order;
    parse(order, hex("0500 0100"));
    // The stored bytes 05 00 01 00 hold 00 01 at offset 1, which would read as 0x0100. Only whole
    // numbers at even offsets count, so 0x0100 is still new here.
    EXPECT_EQ(order.append(0x0100), LoadOrder::Addition::Appended);
    EXPECT_EQ(order.append(0x0001), LoadOrder::Addition::AlreadyListed);
    EXPECT_EQ(order.append(0x0100), LoadOrder::Addition::AlreadyListed);
    EXPECT_EQ(vec(order.bytes()), hex("0500 0100 0001"));
}

TEST(LoadOrder, RemovesEveryListingOfANumber) {
    fake::FakeFirmware firmware;
    LoadOrder order;
    parse(order, hex("0100 0400 0100 0200 0100"));
    // The listings at places 0, 2 and 4 go, and the two between keep their order.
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
