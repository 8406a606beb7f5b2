// Start-up of the firmware layer: the tables it accepts, and the pool type it
// takes from the image's loaded-image protocol.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake/fake_firmware.hpp"
#include "fake/text.hpp"
#include "firmware/services.hpp"

namespace pk {
namespace {

using fake::FakeFirmware;
using fake::Service;

// One block from the pool, given back at once; answers its pool type.
uefi::MemoryType pool_type_of_a_block(FakeFirmware& firmware) {
    firmware.clear_calls();
    { Text16 text = Text16::from_ascii("x"); }
    auto allocations = firmware.calls_to(Service::AllocatePool);
    EXPECT_EQ(allocations.size(), 1u);
    return allocations.empty()
               ? ~0u
               : static_cast<uefi::MemoryType>(allocations[0].arg(fake::Param::PoolType));
}

TEST(StartUp, PoolTypeIsTheImageDataType) {
    FakeFirmware firmware;
    firmware.set_image_data_type(4);  // EfiBootServicesData
    ASSERT_TRUE(firmware::start(firmware.system_table()).is_ok());
    EXPECT_FALSE(firmware.loaded_image_open());
    EXPECT_EQ(pool_type_of_a_block(firmware), 4u);
}

// Without the loaded image the pool type is EfiLoaderData, also after an
// earlier start that had read another type.
TEST(StartUp, PoolTypeFallsBackToLoaderData) {
    FakeFirmware firmware;
    firmware.set_image_data_type(4);
    ASSERT_TRUE(firmware::start(firmware.system_table()).is_ok());
    firmware.fail_call(Service::OpenProtocol, 1, uefi::status::UNSUPPORTED);
    ASSERT_TRUE(firmware::start(firmware.system_table()).is_ok());
    EXPECT_EQ(firmware.count(Service::CloseProtocol), 1u);  // only the first start had opened it
    EXPECT_EQ(pool_type_of_a_block(firmware), 2u);
}

// An open that reports success but gives no interface leaves the type
// unreadable: EfiLoaderData, and the open is still closed.
TEST(StartUp, OpenWithoutInterfaceFallsBackToLoaderData) {
    FakeFirmware firmware;
    firmware.set_image_data_type(4);
    firmware.fail_call(Service::OpenProtocol, 1, uefi::status::SUCCESS);
    ASSERT_TRUE(firmware::start(firmware.system_table()).is_ok());
    EXPECT_EQ(firmware.count(Service::CloseProtocol), 1u);
    EXPECT_EQ(pool_type_of_a_block(firmware), 2u);
}

// The whole run allocates with the image's type: the exclusive open of the
// command-line intake still succeeds after the start-up's own open.
TEST(StartUp, WholeRunUsesTheImageDataType) {
    FakeFirmware firmware;
    firmware.set_image_data_type(3);  // EfiBootServicesCode, unusual but valid
    firmware.set_command_line(u"pokenv.efi -h");
    auto outcome = firmware.run_entry_point();
    EXPECT_EQ(outcome.status, uefi::status::INVALID_PARAMETER);
    EXPECT_NE(firmware.console_ascii().find("Usage:"), std::string::npos);
    auto types = firmware.allocation_pool_types();
    ASSERT_FALSE(types.empty());
    for (uefi::MemoryType type : types) EXPECT_EQ(type, 3u);
    EXPECT_EQ(firmware.outstanding_allocations(), 0u);
}

TEST(StartUp, UnusableTablesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(uefi::SystemTable&)> spoil;
    };
    const Case cases[] = {
        {"signature", [](uefi::SystemTable& t) { t.header.signature ^= 1; }},
        {"no boot services", [](uefi::SystemTable& t) { t.boot_services = nullptr; }},
        {"no runtime services", [](uefi::SystemTable& t) { t.runtime_services = nullptr; }},
        {"no ConOut", [](uefi::SystemTable& t) { t.con_out = nullptr; }},
        {"no ConIn", [](uefi::SystemTable& t) { t.con_in = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFirmware firmware;
        uefi::SystemTable spoilt = *firmware.system_table();
        c.spoil(spoilt);
        auto started = firmware::start(&spoilt);
        EXPECT_TRUE(started.is_error());
        EXPECT_FALSE(firmware::started());
        EXPECT_EQ(firmware.count(Service::OpenProtocol), 0u);
    }
    EXPECT_TRUE(firmware::start(nullptr).is_error());
}

}  // namespace
}  // namespace pk
