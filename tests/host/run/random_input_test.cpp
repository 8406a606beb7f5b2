// Whole runs on generated input: command lines and scripts pieced together
// from the notation's own characters, numbers at their limits and stray
// units (zero, surrogates, byte-order marks, control characters). Whatever
// the input, a run ends in one of its three statuses or the warm reset,
// never on the fatal path, with every pool block given back, the loaded
// image closed, and no variable touched when the intake refused the input.
// The generator is seeded, so every run of the test sees the same inputs.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"

namespace pk {
namespace {

using fake::FakeFirmware;
using fake::RunOutcome;
using fake::Service;
using fake::shown;

const char16_t* const pieces[] = {
    u"Setup",
    u"Twice",
    u"SecureBoot",
    u"setup",
    u":",
    u":",
    u"(",
    u")",
    u"=",
    u"0x",
    u"0X",
    u"0",
    u"1",
    u"9",
    u"F",
    u"ff",
    u"10",
    u"0x10",
    u"0xFFFFFFFFFFFFFFFF",
    u"18446744073709551616",
    u"0x00000000000000001",
    u"(8)",
    u"(0)",
    u"(9)",
    u"(2)",
    u" ",
    u" ",
    u"\t",
    u"-r",
    u"-h",
    u"--w",
    u"-",
    u"pokenv.efi",
    u".efi",
    u"#",
    u"$",
    u"@",
    u"@reboot",
    u"@w",
    u":=",
    u"\r",
    u"\n",
    u"\n",
    u"\r\n",
    u"\uFEFF",
};

const char16_t* const names[] = {u"Setup", u"Twice", u"SecureBoot", u"setup", u""};
const char16_t* const numbers[] = {u"0", u"1",    u"0x1F", u"0x20",  u"31",   u"32",   u"0x", u"2",
                                   u"8", u"0xFF", u"256",  u"0x1FF", u"0x10", u"0X0a", u""};

class InputMaker {
public:
    explicit InputMaker(uint32_t seed) : random_(seed) {}

    // Half of the items are requests that are nearly right, so that reads,
    // writes and their failures are reached, not only the intake's errors.
    std::u16string item() {
        std::u16string text;
        if (below(2) == 0) {
            text = request();
        } else {
            const size_t count = below(12);
            for (size_t i = 0; i < count; ++i) text += pieces[below(std::size(pieces))];
        }
        const size_t damage = below(4) == 0 ? below(3) + 1 : 0;
        for (size_t i = 0; i < damage; ++i) {
            const size_t at = below(text.size() + 1);
            if (below(2) == 0 && at < text.size()) {
                text.erase(at, 1);
            } else {
                text.insert(at, 1,
                            below(3) == 0 ? stray_unit() : pieces[below(std::size(pieces))][0]);
            }
        }
        return text;
    }

    std::u16string command_line() {
        std::u16string text;
        const size_t count = below(6);
        for (size_t i = 0; i < count; ++i) text += (i == 0 ? u"" : u" ") + item();
        return text;
    }

    std::u16string script() {
        std::u16string text;
        const size_t count = below(6);
        for (size_t i = 0; i < count; ++i) {
            switch (below(5)) {
                case 0:
                    text += u"d" + std::u16string(1, u'0' + below(3)) + u":=" + request(false);
                    break;
                case 1:
                    text += u"$d" + std::u16string(1, u'0' + below(3)) + u"=" + number();
                    break;
                default:
                    text += item();
                    break;
            }
            text += below(4) == 0 ? u"\r\n" : u"\n";
        }
        return text;
    }

    size_t below(size_t bound) {
        return std::uniform_int_distribution<size_t>(0, bound - 1)(random_);
    }

private:
    std::u16string number() { return numbers[below(std::size(numbers))]; }

    std::u16string request(bool value_allowed = true) {
        std::u16string text = names[below(std::size(names))];
        if (below(3) == 0) text += u"(" + number() + u")";
        text += u":" + number();
        if (below(3) == 0) text += u"(" + number() + u")";
        if (value_allowed && below(2) == 0) text += u"=" + number();
        return text;
    }

    char16_t stray_unit() {
        static const char16_t units[] = {0,      0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFEFF, 0xFFFD,
                                         0xFFFF, 0x8,    0x1B,   0x7F,   0xE9,   0x4E2D};
        if (below(3) == 0) return static_cast<char16_t>(below(0x10000));
        return units[below(std::size(units))];
    }

    std::mt19937 random_;
};

void fill_store(FakeFirmware& firmware) {
    firmware.add_variable(
        {u"Setup", fake::test_vendor_guid, 0x7, std::vector<uint8_t>(0x20, 0x5A)});
    firmware.add_variable({u"Twice", fake::test_vendor_guid, 0x7, {0xA0}});
    firmware.add_variable({u"Twice", fake::global_variable_guid, 0x7, {0xB0}});
    firmware.add_variable({u"SecureBoot", fake::global_variable_guid, 0x6, {0x00}});
}

void check_run(FakeFirmware& firmware, const std::string& what) {
    SCOPED_TRACE(what);
    RunOutcome outcome = firmware.run_entry_point();
    if (outcome.how == RunOutcome::How::Reset) {
        ASSERT_EQ(outcome.reset_type, uefi::ResetType::warm) << firmware.console_ascii();
        EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
    } else {
        EXPECT_TRUE(outcome.status == uefi::status::SUCCESS ||
                    outcome.status == uefi::status::INVALID_PARAMETER ||
                    outcome.status == uefi::status::ABORTED)
            << outcome.status;
    }
    if (outcome.status == uefi::status::INVALID_PARAMETER) {
        EXPECT_EQ(firmware.count(Service::GetNextVariableName), 0u);
        EXPECT_EQ(firmware.count(Service::GetVariable), 0u);
        EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
    }
    // The warm reset too comes only after everything is released.
    EXPECT_EQ(firmware.outstanding_allocations(), 0u);
    EXPECT_FALSE(firmware.loaded_image_open());
}

TEST(RandomInput, CommandLines) {
    InputMaker maker(20261222);
    for (int i = 0; i < 3000 && !HasFatalFailure(); ++i) {
        std::u16string command_line = maker.command_line();
        if (maker.below(2) == 0) command_line = u"pokenv.efi " + command_line;
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.set_command_line(command_line);
        check_run(firmware, "command line " + shown(command_line));
    }
}

TEST(RandomInput, Scripts) {
    InputMaker maker(1222);
    for (int i = 0; i < 3000 && !HasFatalFailure(); ++i) {
        std::u16string script = maker.script();
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.set_command_line(maker.below(2) == 0 ? u"" : u"pokenv.efi");
        for (char16_t unit : script) {
            if (maker.below(30) == 0) firmware.queue_key(0x17, 0);  // Escape, dropped
            firmware.queue_key(0, unit);
        }
        check_run(firmware, "script " + shown(script));
    }
}

// Whatever else the input holds, a dry run calls SetVariable never and
// resets never, from the command line or from a script, with reboot set or
// not.
TEST(RandomInput, DryRunsNeverWriteOrReset) {
    InputMaker maker(7);
    for (int i = 0; i < 3000 && !HasFatalFailure(); ++i) {
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.fail_always(Service::SetVariable, uefi::status::DEVICE_ERROR);
        std::string what;
        if (maker.below(2) == 0) {
            std::u16string command_line = maker.command_line();
            command_line =
                (maker.below(2) == 0 ? u"pokenv.efi --dry_run -r " : u"--d ") + command_line;
            firmware.set_command_line(command_line);
            what = "command line " + shown(command_line);
        } else {
            std::u16string script = maker.script();
            const bool keyword = maker.below(2) == 0;
            if (keyword) script = u"@reboot\n@dry_run\n" + script;
            firmware.set_command_line(keyword ? u"pokenv.efi" : u"pokenv.efi -r --dry_run");
            firmware.queue_keys(script);
            what = "script " + shown(script);
        }
        check_run(firmware, what);
        EXPECT_EQ(firmware.count(Service::SetVariable), 0u) << what;
        EXPECT_EQ(firmware.count(Service::ResetSystem), 0u) << what;
    }
}

}  // namespace
}  // namespace pk
