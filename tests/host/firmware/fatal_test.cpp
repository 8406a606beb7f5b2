// The fatal-error path: the report's exact text, the stall and the shutdown,
// and exhausted memory as one of its causes.

#include "firmware/fatal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fake/fake_firmware.hpp"
#include "fake/fatal_report.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"
#include "freestanding/memory.hpp"

namespace pk {
namespace {

using fake::FakeFirmware;
using fake::Service;

TEST(Fatal, ReportTextAndPowerOff) {
    struct Case {
        SourceLocation where;
        const char* message;
        std::string report;
    };
    const Case cases[] = {
        {{"src/run/run.cpp", 12, 5},
         "boom",
         "[PANIC]: panicked at src/run/run.cpp:12:5:\r\nboom\r\n"},
        {{"src/a.cpp", 4294967295u, 4294967295u},
         "x",
         "[PANIC]: panicked at src/a.cpp:4294967295:4294967295:\r\nx\r\n"},
        {{"src/a.cpp", 1, 1},
         "two\nlines",
         "[PANIC]: panicked at src/a.cpp:1:1:\r\ntwo\r\nlines\r\n"},
        {{"src/a.cpp", 10, 20}, "", "[PANIC]: panicked at src/a.cpp:10:20:\r\n\r\n"},
        {{"src/a.cpp", 100, 7},
         nullptr,  // a message longer than one piece
         "[PANIC]: panicked at src/a.cpp:100:7:\r\n" + std::string(300, 'm') + "\r\n"},
    };
    const std::string long_message(300, 'm');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        FakeFirmware firmware;
        const char* message = c.message != nullptr ? c.message : long_message.c_str();
        auto outcome = firmware.run_until_reset([&] { fatal(message, c.where); });
        EXPECT_EQ(firmware.console_ascii(), c.report);
        fake::expect_powered_off(firmware, outcome);
    }
}

TEST(Fatal, Char16MessageKeepsItsUnits) {
    FakeFirmware firmware;
    firmware.allow_leaks();  // the message text is abandoned by the reset
    const std::u16string message = u"caf\u00E9 \uFFFD\u4E2D\nend";
    auto outcome = firmware.run_until_reset([&] {
        Text16 text = fake::text16(message);
        fatal(text, SourceLocation{"src/b.cpp", 3, 9});
    });
    EXPECT_EQ(firmware.console(),
              u"[PANIC]: panicked at src/b.cpp:3:9:\r\ncaf\u00E9 \uFFFD\u4E2D\r\nend\r\n");
    fake::expect_powered_off(firmware, outcome);
}

// A message with a number takes it in decimal or as the status it is, the
// text around it unchanged.
TEST(Fatal, MessageFillsInItsNumber) {
    struct Case {
        const char* pattern;
        uint64_t number;
        const char* message;
    };
    const Case cases[] = {
        {"of \5 bytes", 0, "of 0 bytes"},
        {"\5", UINT64_MAX, "18446744073709551615"},
        {"status: \3 }", uefi::status::NOT_FOUND, "status: NOT_FOUND }"},
        {"\3", 0, "SUCCESS"},
        {"status: \3 }", uefi::error_code(29), "status: Status(9223372036854775837) }"},
        {"\3\n", 123, "Status(123)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FakeFirmware firmware;
        auto outcome = firmware.run_until_reset([&] { fatal(c.pattern, c.number); });
        fake::expect_powered_off(firmware, outcome);
        const std::string report = firmware.console_ascii();
        const size_t head_end = report.find(":\r\n") + 3;
        EXPECT_EQ(report.substr(head_end), std::string(c.message) + "\r\n");
    }
}

// The location is the caller's, captured where fatal is called.
TEST(Fatal, LocationIsWhereFatalIsCalled) {
    FakeFirmware firmware;
    const unsigned line = __LINE__ + 1;
    auto outcome = firmware.run_until_reset([] { fatal("here"); });
    fake::expect_powered_off(firmware, outcome);
    fake::FatalReport report = fake::read_fatal_report(firmware.console_ascii());
    ASSERT_TRUE(report.well_formed) << firmware.console_ascii();
    EXPECT_EQ(report.file, __FILE__);
    EXPECT_EQ(report.line, line);
    EXPECT_EQ(report.column, 50u);  // the "f" of fatal on the line above
    EXPECT_EQ(report.message, "here");
}

// Exhausted memory is fatal with the size asked for; the report itself needs
// no memory, so it appears even though every allocation fails.
TEST(Fatal, AllocationFailureNamesTheSize) {
    struct Case {
        size_t size;
        uefi::Status answer;
        const char* message;
    };
    const Case cases[] = {
        {1000, uefi::status::OUT_OF_RESOURCES, "memory allocation of 1000 bytes failed"},
        {0, uefi::status::OUT_OF_RESOURCES, "memory allocation of 0 bytes failed"},
        {SIZE_MAX, uefi::status::OUT_OF_RESOURCES,
         "memory allocation of 18446744073709551615 bytes failed"},
        // Success without a block is no memory either.
        {24, uefi::status::SUCCESS, "memory allocation of 24 bytes failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FakeFirmware firmware;
        firmware.fail_always(Service::AllocatePool, c.answer);
        auto outcome = firmware.run_until_reset([&] { (void)allocate(c.size); });
        fake::expect_powered_off(firmware, outcome);
        fake::FatalReport report = fake::read_fatal_report(firmware.console_ascii());
        ASSERT_TRUE(report.well_formed) << firmware.console_ascii();
        EXPECT_EQ(report.message, c.message);
        EXPECT_EQ(report.file, "src/firmware/pool.cpp");
        EXPECT_EQ(fake::source_at(report.file, report.line, report.column).substr(0, 6), "fatal(")
            << "line " << report.line << ", column " << report.column;
        EXPECT_EQ(firmware.count(Service::AllocatePool), 1u);
    }
}

// A growing text that runs out of memory reports the size of the block it
// asked for.
TEST(Fatal, AllocationFailureInsideAText) {
    FakeFirmware firmware;
    Text16* text = nullptr;
    firmware.fail_call(Service::AllocatePool, 2, uefi::status::OUT_OF_RESOURCES);
    auto outcome = firmware.run_until_reset([&] {
        text = new Text16();
        for (int i = 0; i < 1000; ++i) text->push_back(u'x');
    });
    fake::expect_powered_off(firmware, outcome);
    auto allocations = firmware.calls_to(Service::AllocatePool);
    ASSERT_EQ(allocations.size(), 2u);
    fake::FatalReport report = fake::read_fatal_report(firmware.console_ascii());
    EXPECT_EQ(report.message, "memory allocation of " +
                                  std::to_string(allocations[1].arg(fake::Param::Size)) +
                                  " bytes failed");
    delete text;  // still owns its first block; the fake frees what is left
}

}  // namespace
}  // namespace pk
