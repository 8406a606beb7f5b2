// The run sequence up to the first request: help, runs without requests,
// intake errors and a firmware that cannot be started, through the entry
// point.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_firmware.hpp"
#include "fake/fatal_report.hpp"
#include "fake/fixtures_and_checks.hpp"

namespace pk {
namespace {

using fake::FakeFirmware;
using fake::RunOutcome;
using fake::Service;
using fake::variable_calls;

// Written out here on its own, so that a change to the tool's copy shows.
const char* const usage_on_console =
    "Usage:\r\n"
    "pokenv.efi [-h/--help] [-r/--reboot] [--write_on_demand] VALUE_ARG...\r\n"
    "\r\n"
    "-r or --reboot: Reboot (warm reset) the computer after the program successfully finishes.\r\n"
    "--write_on_demand: If the value desired to be written is the same with storage, skip the "
    "unnecessary write.\r\n"
    "\r\n"
    "VALUE_ARG represents the value needs to be read/written, and can be specified multiple "
    "times.\r\n"
    "The format of VALUE_ARG is: <VAR_NAME>[(VAR_ID)]:<OFFSET>[(VALUE_SIZE)][=VALUE]\r\n"
    "\r\n"
    "VAR_NAME: The name of UEFI variable to be altered, defaults to \"Setup\".\r\n"
    "VAR_ID: Unique id for distinguishing variables with same name, which will be provided by "
    "pokenv.efi (when required).\r\n"
    "OFFSET: The offset of value to be altered in the UEFI variable.\r\n"
    "VALUE: The new value to write, capped at 64-bit. If not specified, the value at OFFSET will "
    "be read and shown.\r\n"
    "VALUE_SIZE: Bytes of value to write, must be equal or larger than the size of <VALUE>, "
    "defaults to 1.\r\n"
    "\r\n"
    "OFFSET, VALUE, VALUE_SIZE and VAR_ID are numbers, and can be specified in hexadecimal with "
    "prefix \"0x\", or decimal with no prefixes.\r\n"
    "\r\n"
    "The program defaults to little endian for values ONLY while operating UEFI variables,\r\n"
    "though it's recommended to only operate on one byte if you are not sure what this is or "
    "means.\r\n"
    "\r\n"
    "Example: .\\pokenv.efi -r CpuSetup:0x10E=0x1A\r\n";

void fill_store(FakeFirmware& firmware) {
    firmware.add_variable({u"Setup", fake::test_vendor_guid, 0x7, {0x00, 0x11, 0x22, 0x33}});
}

// Every run leaves the loaded-image protocol closed, each open matched by a
// close, and every pool block given back.
void expect_clean_end(const FakeFirmware& firmware) {
    EXPECT_FALSE(firmware.loaded_image_open());
    EXPECT_EQ(firmware.count(Service::OpenProtocol), firmware.count(Service::CloseProtocol));
    EXPECT_GE(firmware.count(Service::OpenProtocol), 1u);
    EXPECT_EQ(firmware.outstanding_allocations(), 0u);
}

// Help wins over requests and switches: only the usage text, no variable
// touched, no reset, no script read.
TEST(Intake, HelpPrintsTheUsageAndNothingElse) {
    const char16_t* const command_lines[] = {
        u"pokenv.efi -h",
        u"pokenv.efi --help",
        u"-h",
        u"pokenv.efi Setup:0x1=0x5 -r -h",
        u"pokenv.efi -h Setup:0x10=0x100",  // the size check does not run either
        u"pokenv.efi --write_on_demand Setup:0x0 --he",
        u"pokenv.efi --dry_run -r --help",  // switches with help read no script either
    };
    for (const char16_t* command_line : command_lines) {
        SCOPED_TRACE(fake::ascii(command_line));
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.set_command_line(command_line);
        firmware.queue_keys(u"Setup:0x1=0x9\r\n");
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, uefi::status::INVALID_PARAMETER);
        EXPECT_EQ(firmware.console_ascii(), usage_on_console);
        EXPECT_EQ(variable_calls(firmware), 0u);
        EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        EXPECT_EQ(firmware.count(Service::ReadKeyStroke), 0u);
        expect_clean_end(firmware);
    }
}

// Switches without requests: nothing printed, no variable touched; success,
// or the warm reset when reboot is set without write_on_demand. Switches
// alone poll standard input once, for a script that finds none here.
TEST(Intake, NoRequestsEndTheRunAtOnce) {
    struct Case {
        const char16_t* command_line;
        bool reset;
        size_t polls;
    };
    const Case cases[] = {
        {u"pokenv.efi -r", true, 1},
        // write_on_demand: no write was stored, so there is nothing to reset for.
        {u"pokenv.efi --write_on_demand --reboot -r", false, 1},
        {u"-r", true, 1},
        {u"pokenv.efi --write_on_demand", false, 1},
        {u"pokenv.efi  ", false, 0},  // two spaces: empty words only, no switch
        {u" ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fake::ascii(c.command_line));
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.set_command_line(c.command_line);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(firmware.count(Service::OutputString), 0u);
        EXPECT_EQ(variable_calls(firmware), 0u);
        EXPECT_EQ(firmware.count(Service::ReadKeyStroke), c.polls);
        EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
        if (c.reset) {
            fake::expect_warm_reset(firmware, outcome);
        } else {
            EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
            EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        }
        // The reset comes after everything was given back.
        expect_clean_end(firmware);
    }
}

// An intake error is printed under its heading, ends the run with
// EFI_INVALID_PARAMETER and leaves every variable untouched, reboot or not.
TEST(Intake, ErrorsArePrintedUnderTheirHeading) {
    struct Case {
        const char16_t* command_line;
        const char* message;
    };
    const Case cases[] = {
        {u"pokenv.efi bad", "Unexpected value: bad: Unexpected value: bad"},
        {u"POKENV.EFI Setup:0x10", "Unexpected value: POKENV.EFI: Unexpected value: POKENV.EFI"},
        {u"pokenv.efi -r Setup:0x1=1 Setup:0x1G x",
         "Unexpected value: Setup:0x1G: Unexpected value: 0x1G"},
        {u"pokenv.efi Setup:18446744073709551616",
         "Unexpected value: Setup:18446744073709551616: Specified number 18446744073709551616 is "
         "too large (larger than 64-bit)"},
        {u"pokenv.efi Setup:0x1=0x5 Setup:0x10=0x100 -r",
         "Specified value to write (0x100) is larger than specified size 1 bytes"},
        {u"pokenv.efi Setup:0x0(2)=0x10000",
         "Specified value to write (0x10000) is larger than specified size 2 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fake::ascii(c.command_line));
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.set_command_line(c.command_line);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, uefi::status::INVALID_PARAMETER);
        EXPECT_EQ(firmware.console_ascii(),
                  std::string("Error parsing arguments:\r\n") + c.message + "\r\n");
        EXPECT_EQ(variable_calls(firmware), 0u);
        EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        EXPECT_EQ(firmware.find_variable(u"Setup", fake::test_vendor_guid)->data,
                  (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33}));
        expect_clean_end(firmware);
    }
}

// The load options themselves can fail the intake: the protocol cannot be
// opened, or what it holds is no text.
TEST(Intake, LoadedImageProblemsAreIntakeErrors) {
    {
        FakeFirmware firmware;
        firmware.set_command_line(u"pokenv.efi Setup:0x0");
        firmware.fail_always(Service::OpenProtocol, uefi::status::ACCESS_DENIED);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.status, uefi::status::INVALID_PARAMETER);
        EXPECT_EQ(
            firmware.console_ascii(),
            "Error parsing arguments:\r\nError while initializing UEFI LoadedImage protocol\r\n");
        EXPECT_EQ(firmware.count(Service::CloseProtocol), 0u);
        EXPECT_EQ(variable_calls(firmware), 0u);
    }
    {
        FakeFirmware firmware;
        firmware.set_load_options_raw({}, false);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.status, uefi::status::INVALID_PARAMETER);
        EXPECT_EQ(firmware.console_ascii(),
                  "Error parsing arguments:\r\nError loading options: NotSet\r\n");
        expect_clean_end(firmware);
    }
}

// A firmware layer that cannot start ends in the fatal report, with the
// status that says why in its message, and powers the machine off.
TEST(Intake, StartUpFailureIsFatal) {
    FakeFirmware firmware;
    firmware.set_command_line(u"pokenv.efi Setup:0x0");
    firmware.system_table()->header.signature = 0x5453595320494250ull;  // "PBI SYST"
    RunOutcome outcome = firmware.run_entry_point();
    fake::expect_powered_off(firmware, outcome);
    fake::FatalReport report = fake::read_fatal_report(firmware.console_ascii());
    ASSERT_TRUE(report.well_formed) << firmware.console_ascii();
    EXPECT_EQ(report.file, "src/run/run.cpp");
    EXPECT_EQ(fake::source_at(report.file, report.line, report.column).substr(0, 6), "fatal(");
    const std::string head = "Unexpected error while initializing UEFI services: ";
    EXPECT_EQ(report.message.substr(0, head.size()), head);
    EXPECT_NE(report.message.find("INCOMPATIBLE_VERSION", head.size()), std::string::npos)
        << report.message;
    EXPECT_EQ(firmware.console_ascii().find("[PANIC]"), 0u);  // nothing before the report
    EXPECT_EQ(firmware.count(Service::OpenProtocol), 0u);
    EXPECT_EQ(firmware.count(Service::AllocatePool), 0u);
}

}  // namespace
}  // namespace pk
