// The script path through the entry point: which command lines read standard
// input, what a script run prints, and that a faulty script touches nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"
#include "run/usage.hpp"

namespace pk {
namespace {

using fake::FakeFirmware;
using fake::RunOutcome;
using fake::Service;
using fake::shown;
using fake::variable_calls;

// The text as the console shows it; the usage text is kept packed.
std::u16string console_text(const char* ascii) {
    std::u16string text;
    const Text16 units = Text16::from_ascii(ascii);
    for (char16_t unit : units.view()) {
        if (unit == u'\n') text += u'\r';
        text += unit;
    }
    return text;
}

std::u16string usage_output() { return console_text(usage_text) + u"\r\n"; }

fake::Variable setup_variable() {
    fake::Variable variable;
    variable.name = u"Setup";
    variable.vendor = fake::test_vendor_guid;
    variable.attributes = 0x7;  // NV, BS, RT
    variable.data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    return variable;
}

// The shell hands "pokenv.efi < file" over as the program's name alone; the
// script is read just as for an empty command line.
TEST(ScriptRun, ProgramNameAloneWithPendingInputRunsTheScript) {
    for (const char16_t* command_line : {u"pokenv.efi", u"fs0:\\pokenv.efi", u""}) {
        SCOPED_TRACE(shown(std::u16string(command_line)));
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(command_line);
        firmware.queue_keys(u"Setup:0x1\r\nSetup:0x2=0xAB\r\n");
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
        EXPECT_EQ(shown(firmware.console()),
                  "Setup:0x1=0x11\\u{000D}\\u{000A}Setup:0x2=0xAB\\u{000D}\\u{000A}");
        EXPECT_EQ(firmware.find_variable(u"Setup", fake::test_vendor_guid)->data[2], 0xAB);
    }
}

TEST(ScriptRun, ProgramNameAloneWithNothingPendingPrintsTheUsage) {
    FakeFirmware firmware;
    firmware.add_variable(setup_variable());
    firmware.set_command_line(u"pokenv.efi");
    RunOutcome outcome = firmware.run_entry_point();
    EXPECT_EQ(outcome.status, uefi::status::INVALID_PARAMETER);
    EXPECT_EQ(firmware.console(), usage_output());
    EXPECT_EQ(firmware.count(Service::ReadKeyStroke), 1u);
    EXPECT_EQ(variable_calls(firmware), 0u);
}

// "pokenv.efi -r < file" reaches the image as the switches alone: the
// script runs with the command line's switches added to its own keywords.
TEST(ScriptRun, SwitchesAloneWithPendingInputRunTheScriptWithThem) {
    struct Case {
        const char16_t* command_line;
        std::u16string script;
        const char* console;
        bool reset;
        size_t writes;
    };
    const Case cases[] = {
        {u"pokenv.efi --write_on_demand", u"Setup:0x1=0x11\nSetup:0x2=0xAB\n",
         "Setup:0x1=0x11 # Writing skipped\r\nSetup:0x2=0xAB\r\n", false, 1},
        {u"pokenv.efi -r", u"Setup:0x2=0xAB\nSetup:0x1=0x11\n",
         "Setup:0x2=0xAB\r\nSetup:0x1=0x11\r\n", true, 2},
        {u"pokenv.efi --w", u"@reboot\nSetup:0x2=0xAB\n", "Setup:0x2=0xAB\r\n", true, 1},
        {u"pokenv.efi -r", u"@w\nSetup:0x1=0x11\n", "Setup:0x1=0x11 # Writing skipped\r\n", false,
         0},
        // A boot entry's data holds no program name.
        {u"-r --write_on_demand", u"Setup:0x1=0x11\n", "Setup:0x1=0x11 # Writing skipped\r\n",
         false, 0},
        {u"--reboot --write_on_demand", u"Setup:0x2=0xAB\n", "Setup:0x2=0xAB\r\n", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(std::u16string(c.command_line)) + " < " + shown(c.script));
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(c.command_line);
        firmware.queue_keys(c.script);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(firmware.console_ascii(), c.console);
        EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
        EXPECT_EQ(firmware.count(Service::SetVariable), c.writes);
        EXPECT_EQ(firmware.count(Service::ReadKeyStroke), c.script.size() + 1);
        if (c.reset) {
            fake::expect_warm_reset(firmware, outcome);
        } else {
            EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
            EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        }
    }
}

// A command line that holds a request never reads standard input, whatever
// switches stand beside it.
TEST(ScriptRun, RequestsOnTheCommandLineLeaveStandardInputUnread) {
    for (const char16_t* command_line :
         {u"pokenv.efi Setup:0x1", u"Setup:0x1", u"pokenv.efi --write_on_demand Setup:0x1",
          u"-r --write_on_demand Setup:0x1 --write_on_demand", u"--dry_run Setup:0x1"}) {
        SCOPED_TRACE(shown(std::u16string(command_line)));
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(command_line);
        firmware.queue_keys(u"Setup:0x2=0xAB\n");
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
        EXPECT_EQ(firmware.console_ascii(), "Setup:0x1=0x11\r\n");
        EXPECT_EQ(firmware.count(Service::ReadKeyStroke), 0u);
        EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
    }
}

// A help word asks for the usage text, so standard input is left alone.
TEST(ScriptRun, HelpWordsReadNothing) {
    for (const char16_t* command_line :
         {u"pokenv.efi -h", u"pokenv.efi --help", u"pokenv.efi -r --he"}) {
        SCOPED_TRACE(shown(std::u16string(command_line)));
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(command_line);
        firmware.queue_keys(u"Setup:0x2=0xAB\r\n");
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.status, uefi::status::INVALID_PARAMETER);
        EXPECT_EQ(firmware.console(), usage_output());
        EXPECT_EQ(firmware.count(Service::ReadKeyStroke), 0u);
        EXPECT_EQ(variable_calls(firmware), 0u);
    }
}

// Nothing of a faulty script runs: the message under its heading, and not
// one variable service called.
TEST(ScriptRun, FaultyScriptPrintsItsErrorAndTouchesNoVariable) {
    struct Case {
        const char16_t* command_line;
        std::u16string script;
        size_t failing_read;  // 0: none
        const char* console;
    };
    const Case cases[] = {
        {u"pokenv.efi", u"Setup:0x2=0x1\r\nbad\r\n", 0, "Unexpected value: bad"},
        {u"", u"Setup:0x2=0x1\n$b=1\n", 0, "Unexpected value: b"},
        {u"pokenv.efi", u"Setup:0x2(9)=0x1\n", 0,
         "Specified value size 9 is larger than 8 bytes (values are at most 64-bit)"},
        {u"pokenv.efi", u"Setup:0x2=0x1\nSetup:0x\xD800\n", 0,
         "Unexpected value: Setup:0x\\u{FFFD}"},
        {u"pokenv.efi", u"Setup:0x2=0x1\n$v=0x12345\nv:=Setup:0x4(2)\n", 0,
         "Specified value to write (0x12345) is larger than specified size 2 bytes"},
        {u"", u"Setup:0x2=0x1\n", 3, "Error while reading from standard input"},
        {u"pokenv.efi", u"Setup:0x2=0x1\n", 3, "Error while reading from standard input"},
        {u"pokenv.efi", u"Setup:0x2=0x1\n", 1, "Error while reading from standard input"},
        // Switches alone read the script too, and a faulty one keeps -r from resetting.
        {u"pokenv.efi -r", u"Setup:0x2=0x1\nbad\n", 0, "Unexpected value: bad"},
        {u"-r --write_on_demand", u"Setup:0x2=0x1\n", 1, "Error while reading from standard input"},
        {u"pokenv.efi --reboot", u"Setup:0x2=0x1\n", 4, "Error while reading from standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(std::u16string(c.command_line)) + " < " + shown(c.script));
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(c.command_line);
        firmware.queue_keys(c.script);
        if (c.failing_read != 0)
            firmware.fail_call(Service::ReadKeyStroke, c.failing_read, uefi::status::DEVICE_ERROR);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, uefi::status::INVALID_PARAMETER);
        EXPECT_EQ(shown(firmware.console()), "Error parsing input file:\\u{000D}\\u{000A}" +
                                                 std::string(c.console) + "\\u{000D}\\u{000A}");
        EXPECT_EQ(variable_calls(firmware), 0u);
        EXPECT_EQ(firmware.find_variable(u"Setup", fake::test_vendor_guid)->data,
                  setup_variable().data);
    }
}

// What one run prints, saved by the shell's '>' (a byte-order mark in front)
// and fed back with '<', repeats the same requests and prints the same lines.
TEST(ScriptRun, SavedOutputFedBackRepeatsTheRun) {
    std::u16string printed;
    std::vector<uint8_t> stored;
    {
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(u"pokenv.efi");
        firmware.queue_keys(
            u"# first run\r\nopt:=Setup:0x4(2)\r\n$opt=0xBEEF\r\n"
            u"Setup:0x1(2)=0x1234\r\nSetup:0x6\r\n");
        ASSERT_EQ(firmware.run_entry_point().status, uefi::status::SUCCESS);
        printed = firmware.console();
        stored = firmware.find_variable(u"Setup", fake::test_vendor_guid)->data;
    }
    EXPECT_EQ(shown(printed),
              "Setup:0x1(2)=0x1234\\u{000D}\\u{000A}Setup:0x6=0x66\\u{000D}\\u{000A}"
              "Setup:0x4(2)=0xBEEF\\u{000D}\\u{000A}");

    FakeFirmware firmware;
    firmware.add_variable(setup_variable());
    firmware.set_command_line(u"pokenv.efi");
    firmware.queue_keys(u"\uFEFF" + printed);
    ASSERT_EQ(firmware.run_entry_point().status, uefi::status::SUCCESS);
    EXPECT_EQ(firmware.console(), printed);
    EXPECT_EQ(firmware.find_variable(u"Setup", fake::test_vendor_guid)->data, stored);
}

// A script from an ordinary editor, ASCII or UTF-8 with or without its
// byte-order mark, given with '<' (two bytes per key stroke), runs as the
// same script saved as UTF-16LE: the same lines printed, the same bytes
// stored, with the program's name or an empty command line.
TEST(ScriptRun, ByteFilesRunLikeTheSameScriptInUtf16) {
    const std::u16string text =
        u"# r\u00E9glage \u20AC\r\nSetup:0x1\r\nv:=Setup:0x4(2)\r\n"
        u"$v=0xBEEF\r\nSetup:0x2=0xAB # caf\u00E9\r\n";
    const std::string ascii =
        "# reglage\r\nSetup:0x1\r\nv:=Setup:0x4(2)\r\n$v=0xBEEF\r\n"
        "Setup:0x2=0xAB\r\n";
    const std::string utf8 =
        "# r\xC3\xA9glage \xE2\x82\xAC\r\nSetup:0x1\r\nv:=Setup:0x4(2)\r\n"
        "$v=0xBEEF\r\nSetup:0x2=0xAB # caf\xC3\xA9\r\n";
    const std::u16string inputs[] = {
        u"\uFEFF" + text,
        fake::delivered(ascii),
        fake::delivered(ascii.substr(0, ascii.size() - 1)),  // an odd length, no last LF
        fake::delivered(utf8),
        fake::delivered("\xEF\xBB\xBF" + utf8),
    };
    std::vector<uint8_t> expected = setup_variable().data;
    expected[2] = 0xAB;
    expected[4] = 0xEF;
    expected[5] = 0xBE;
    const char* const printed =
        "Setup:0x1=0x11\\u{000D}\\u{000A}Setup:0x2=0xAB\\u{000D}\\u{000A}"
        "Setup:0x4(2)=0xBEEF\\u{000D}\\u{000A}";
    for (const std::u16string& input : inputs) {
        for (const char16_t* command_line : {u"pokenv.efi", u""}) {
            SCOPED_TRACE(shown(input) + " with " + shown(std::u16string(command_line)));
            FakeFirmware firmware;
            firmware.add_variable(setup_variable());
            firmware.set_command_line(command_line);
            firmware.queue_keys(input);
            RunOutcome outcome = firmware.run_entry_point();
            EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
            EXPECT_EQ(shown(firmware.console()), printed);
            EXPECT_EQ(firmware.find_variable(u"Setup", fake::test_vendor_guid)->data, expected);
        }
    }
}

// @reboot resets only after every request succeeded, and with
// @write_on_demand only when a write was stored; earlier writes stay.
TEST(ScriptRun, RebootKeywordResetsOnlyAfterFullSuccess) {
    {
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(u"pokenv.efi");
        firmware.queue_keys(u"Setup:0x1=0x5\n@reboot\n");
        RunOutcome outcome = firmware.run_entry_point();
        fake::expect_warm_reset(firmware, outcome);
        EXPECT_EQ(firmware.find_variable(u"Setup", fake::test_vendor_guid)->data[1], 0x05);
    }
    {
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(u"pokenv.efi");
        firmware.queue_keys(u"@reboot\nSetup:0x1=0x5\nSetup:0x20\n");
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, uefi::status::ABORTED);
        EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        EXPECT_EQ(firmware.find_variable(u"Setup", fake::test_vendor_guid)->data[1], 0x05);
    }
    {
        // @write_on_demand and every write skipped: nothing to reset for.
        FakeFirmware firmware;
        firmware.add_variable(setup_variable());
        firmware.set_command_line(u"pokenv.efi");
        firmware.queue_keys(u"@reboot\n@w\nSetup:0x1=0x11\n");
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
        EXPECT_EQ(firmware.console_ascii(), "Setup:0x1=0x11 # Writing skipped\r\n");
        EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
    }
}

}  // namespace
}  // namespace pk
