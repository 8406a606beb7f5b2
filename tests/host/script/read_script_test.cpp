#include "script/read_script.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"

namespace pk {
namespace {

using namespace std::string_literals;
using fake::FakeFirmware;
using fake::Service;
using fake::shown;

// What a script gave: "reboot wod |" and the requests in run order, or
// "error: " and the message.
std::string outcome(FakeFirmware& firmware, Optional<KeyStroke> first_key = none) {
    Args args;
    auto script = read_script(SystemTableCalls(firmware.system_table()), args, first_key);
    if (script.is_error()) return "error: " + shown(message(script.error()).view());
    return shown(args);
}

std::string outcome_of(const std::u16string& script) {
    FakeFirmware firmware;
    firmware.queue_keys(script);
    return outcome(firmware);
}

struct Case {
    std::u16string script;
    const char* outcome;
};

void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(shown(c->script));
        EXPECT_EQ(outcome_of(c->script), c->outcome);
    }
}

TEST(ReadScript, LinesAreCutAtLineFeedsWithOrWithoutCarriageReturns) {
    const Case cases[] = {
        {u"", "|"},
        {u"Setup:0x10", "| Setup:16(1)"},
        {u"Setup:0x10\n", "| Setup:16(1)"},
        {u"Setup:0x10\nSetup:0x11=2", "| Setup:16(1) Setup:17(1)=2"},
        {u"Setup:0x10\r\nSetup:0x11=2\r\n", "| Setup:16(1) Setup:17(1)=2"},
        {u"Setup:0x10\n\nSetup:0x11", "error: Unexpected value: "},
        {u"Setup:0x10\r\n\r\n", "error: Unexpected value: "},
        {u"\n", "error: Unexpected value: "},
        {u"# header\r\nSetup:0x10 # read\r\n   # indented\r\n", "| Setup:16(1)"},
        {u"Setup:0x10\rSetup:0x11\r\n", "error: Unexpected value: Setup:0x10\\u{000D}Setup:0x11"},
        {u"Setup:0x1\b0\n", "error: Unexpected value: Setup:0x1\\u{0008}0"},
        {u"@write_on_demand\n@reboot\n@r\n", "reboot wod |"},
        {u"@w\r\n", "wod |"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(ReadScript, PlainRequestsRunBeforeWritesFromAssignments) {
    const Case cases[] = {
        {u"opt:=Setup:0x10\n$opt=1\nSetup:0x20", "| Setup:32(1) Setup:16(1)=1"},
        {u"$opt=5\nopt:=Setup:0x10(2)", "| Setup:16(2)=5"},
        {u"o:=A(2):1\no:=B:2\n$o=3", "| A(2):1(1)=3"},
        {u"$o=3\nu:=B:2\nA:0=1\no:=A:1(4)\n$o=4\nC:5", "| A:0(1)=1 C:5(1) A:1(4)=3 A:1(4)=4"},
        {u"o:=A:1\n", "|"},
        {u"o :=A:1\no:=B:2\n$o =7", "| A:1(1)=7"},
    };
    check(std::begin(cases), std::end(cases));
}

// Every line is parsed before a name is looked up, so a failing line
// anywhere beats an undefined name, and the first failing line beats later
// ones.
TEST(ReadScript, TheFirstFailingLineWinsOverAnUndefinedName) {
    const Case cases[] = {
        {u"$b=1", "error: Unexpected value: b"},
        {u"o:=A:1\n$O=1", "error: Unexpected value: O"},
        {u"o:=A:1\n$o =1", "error: Unexpected value: o "},
        {u"$a=1\n$b=2", "error: Unexpected value: a"},
        {u"$b=1\nbad", "error: Unexpected value: bad"},
        {u"bad\n$b=1", "error: Unexpected value: bad"},
        {u"Setup:0x10\nfirst\nsecond", "error: Unexpected value: first"},
        {u"$b=1\n$c=0x1G", "error: Unexpected value: 0x1G"},
    };
    check(std::begin(cases), std::end(cases));
}

// Values are at most 64 bits, and a value must fit its VALUE_SIZE, as on
// the command line: both are checked in one pass over the assembled list, in
// run order (plain requests, then assignments), once every line parsed and
// every name resolved; the first offending request decides.
TEST(ReadScript, SizesAreCheckedOverTheAssembledListInRunOrder) {
    const char* const size_9 =
        "error: Specified value size 9 is larger than 8 bytes (values are at most 64-bit)";
    const char* const value_0x100 =
        "error: Specified value to write (0x100) is larger than specified size 1 bytes";
    const Case cases[] = {
        {u"Setup:0x10(9)", size_9},
        {u"o:=Setup:0x10(16)\n$o=1",
         "error: Specified value size 16 is larger than 8 bytes (values are at most 64-bit)"},
        {u"o:=A:0(10)\n$o=1\nB:0(9)", size_9},
        {u"o:=Setup:0x10(9)", "|"},
        {u"Setup:0(9)\n$b=1", "error: Unexpected value: b"},
        {u"Setup:0(9)\nbad", "error: Unexpected value: bad"},
        {u"Setup:0x10(8)=0xFFFFFFFFFFFFFFFF\nSetup:0(0)=0\nSetup:0(7)=0xFFFFFFFFFFFFFF",
         "| Setup:16(8)=18446744073709551615 Setup:0(0)=0 Setup:0(7)=72057594037927935"},
        {u"Setup:0x10=0x100", value_0x100},
        {u"Setup:0x10(2)=0x10000",
         "error: Specified value to write (0x10000) is larger than specified size 2 bytes"},
        {u"Setup:0(0)=5",
         "error: Specified value to write (0x5) is larger than specified size 0 bytes"},
        {u"o:=Setup:0x10\n$o=0x100", value_0x100},
        {u"$volt=0x12345\nvolt:=Setup:0x10(2)",
         "error: Specified value to write (0x12345) is larger than specified size 2 bytes"},
        // A read of VALUE_SIZE 9 and a too-wide write: whichever runs first.
        {u"Setup:0=0x100\nSetup:1(9)", value_0x100},
        {u"o:=A:0\n$o=0x100\nB:0(9)", size_9},
        {u"B:0(9)\no:=A:0\n$o=0x100", size_9},
        {u"o:=A:0\n$o=0x100\nB:0=0x200",
         "error: Specified value to write (0x200) is larger than specified size 1 bytes"},
        // A failing line and an undefined name still come first.
        {u"Setup:0=0x100\nbad", "error: Unexpected value: bad"},
        {u"Setup:0=0x100\n$b=1", "error: Unexpected value: b"},
    };
    check(std::begin(cases), std::end(cases));
}

// Files written by the shell's '>' start with a byte-order mark.
TEST(ReadScript, OneByteOrderMarkAtTheVeryStartIsDropped) {
    const Case cases[] = {
        {u"\uFEFFSetup:0x10\r\n", "| Setup:16(1)"},
        {u"\uFEFF", "|"},
        {u"\uFEFF\n", "error: Unexpected value: "},
        // Anywhere else U+FEFF is a character of the line.
        {u"\uFEFF\uFEFFSetup:0x10", "| \\u{FEFF}Setup:16(1)"},
        {u"Setup:0x10\n\uFEFFSetup:0x11", "| Setup:16(1) \\u{FEFF}Setup:17(1)"},
        {u" \uFEFFSetup:0x10", "| \\u{FEFF}Setup:16(1)"},
        {u"\uFEFF\uFEFF", "error: Unexpected value: \\u{FEFF}"},
    };
    check(std::begin(cases), std::end(cases));
}

// Zero and surrogate units cannot stand in a line; each fails its line in
// input order, unless it stands in a comment, which is dropped whole.
TEST(ReadScript, ZeroAndSurrogateUnitsFailTheirLine) {
    const Case cases[] = {
        {u"Set\0up:0x10"s, "error: Unexpected value: Set\\u{FFFD}up:0x10"},
        {u"\0"s, "error: Unexpected value: \\u{FFFD}"},
        {u"Setup:0x10\nA:1\xD800\r\n", "error: Unexpected value: A:1\\u{FFFD}"},
        {u"\xDC00\xD800 A:1 # c\r\n", "error: Unexpected value: \\u{FFFD}\\u{FFFD} A:1"},
        {u"bad\nA:\xDC00", "error: Unexpected value: bad"},
        {u"A:\xDC00\nbad", "error: Unexpected value: A:\\u{FFFD}"},
        {u"$b=1\nx\xD800", "error: Unexpected value: x\\u{FFFD}"},
        {u"Setup:0x10 # \xD83D\xDE00 fine\n# \0 too\nSetup:0x11"s, "| Setup:16(1) Setup:17(1)"},
        {u"# \xD800\nA:\xD800", "error: Unexpected value: A:\\u{FFFD}"},
        {u"$o=\xD800\no:=A:1", "error: Unexpected value: $o=\\u{FFFD}"},
    };
    check(std::begin(cases), std::end(cases));
}

// A script saved by an ordinary editor arrives two bytes per key stroke; it
// reads as the same text saved as UTF-16LE, errors included, whichever key
// the caller polled first.
TEST(ReadScript, ByteFilesReadLikeTheSameTextInUtf16) {
    const struct {
        std::string bytes;
        std::u16string text;
        const char* outcome;
    } cases[] = {
        {"Setup:0x10=0x1\r\n@w\r\n", u"Setup:0x10=0x1\r\n@w\r\n", "wod | Setup:16(1)=1"},
        {"v:=Setup:0x2(2)\n$v=7\nSetup:0x1", u"v:=Setup:0x2(2)\n$v=7\nSetup:0x1",
         "| Setup:1(1) Setup:2(2)=7"},
        {"# caf\xC3\xA9 \xE2\x82\xAC\nSetup:0x1\n", u"# caf\u00E9 \u20AC\nSetup:0x1\n",
         "| Setup:1(1)"},
        {"\xEF\xBB\xBFSetup:0x1\n", u"\uFEFFSetup:0x1\n", "| Setup:1(1)"},
        {"\xEF\xBB\xBF# \xC3\xA9\r\nSetup:0x1(2)\r\n", u"# \u00E9\r\nSetup:0x1(2)\r\n",
         "| Setup:1(2)"},
        {"Caf\xC3\xA9:0x1G\n", u"Caf\u00E9:0x1G\n", "error: Unexpected value: Caf\\u{00E9}:0x1G"},
        {"Setup:0x1=0x100\n", u"Setup:0x1=0x100\n",
         "error: Specified value to write (0x100) is larger than specified size 1 bytes"},
        // Not UTF-8 (a Latin-1 byte), and a character beyond U+FFFF, fail
        // their line as a broken unit does (a surrogate pair is two of them).
        {"A:0x1\nB:\xE9\n", u"A:0x1\nB:\xD800\n", "error: Unexpected value: B:\\u{FFFD}"},
        {"A:\xF0\x9F\x98\x80\n", u"A:\xDE00\n", "error: Unexpected value: A:\\u{FFFD}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.text));
        EXPECT_EQ(outcome_of(c.text), c.outcome);
        EXPECT_EQ(outcome_of(fake::delivered(c.bytes)), c.outcome);
        const std::u16string units = fake::delivered(c.bytes);
        FakeFirmware firmware;
        firmware.queue_keys(units.substr(1));
        EXPECT_EQ(outcome(firmware, KeyStroke{0, units[0]}), c.outcome);
    }
}

// Special keys leave no trace, so the characters around them join up.
TEST(ReadScript, KeyStrokesWithAScanCodeAreDropped) {
    FakeFirmware firmware;
    firmware.queue_keys(u"Se");
    firmware.queue_key(0x04, 0);       // cursor left
    firmware.queue_key(0x17, 0x001B);  // Escape
    firmware.queue_keys(u"tup:0x10\n");
    firmware.queue_key(0x0B, u'x');  // F1 with a character
    EXPECT_EQ(outcome(firmware), "| Setup:16(1)");
}

// One call per key stroke and one that finds none pending; the device is
// never reset or waited on.
TEST(ReadScript, PollsOncePerKeyAndOnceMore) {
    FakeFirmware firmware;
    firmware.queue_keys(u"Setup:0x10\n");
    firmware.queue_key(0x01, 0);
    EXPECT_EQ(outcome(firmware), "| Setup:16(1)");
    EXPECT_EQ(firmware.count(Service::ReadKeyStroke), 13u);
    for (const fake::Call& call : firmware.calls()) {
        if (call.service == Service::ReadKeyStroke || call.service == Service::AllocatePool ||
            call.service == Service::FreePool)
            continue;
        ADD_FAILURE() << "unexpected call " << call.service;
    }
}

TEST(ReadScript, AnyOtherReadStatusDropsTheWholeScript) {
    for (size_t nth : {1u, 4u, 7u}) {
        SCOPED_TRACE(nth);
        FakeFirmware firmware;
        firmware.queue_keys(u"bad\n$b=1\n");
        firmware.fail_call(Service::ReadKeyStroke, nth, uefi::status::DEVICE_ERROR);
        Args args;
        auto script = read_script(SystemTableCalls(firmware.system_table()), args);
        ASSERT_TRUE(script.is_error());
        EXPECT_EQ(script.error().kind, ArgsError::Kind::StdinReadFailed);
        EXPECT_EQ(shown(message(script.error()).view()), "Error while reading from standard input");
        EXPECT_EQ(firmware.count(Service::ReadKeyStroke), nth);
    }
}

// The caller may have polled the first key stroke already.
TEST(ReadScript, TheFirstKeyGoesInFrontOfTheInput) {
    struct KeyCase {
        KeyStroke first;
        std::u16string rest;
        const char* outcome;
    };
    const KeyCase cases[] = {
        {{0, u'S'}, u"etup:0x10", "| Setup:16(1)"},
        {{0, u'\n'}, u"Setup:0x10", "error: Unexpected value: "},
        {{0, 0xFEFF}, u"Setup:0x10", "| Setup:16(1)"},
        {{0, 0xFEFF}, u"\uFEFFSetup:0x10", "| \\u{FEFF}Setup:16(1)"},
        {{0x01, 0}, u"\uFEFFSetup:0x10", "| Setup:16(1)"},
        {{0x02, u'x'}, u"Setup:0x10", "| Setup:16(1)"},
        {{0, 0}, u"Setup:0x10", "error: Unexpected value: \\u{FFFD}Setup:0x10"},
        {{0, u'@'}, u"", "reboot |"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(shown(std::u16string(1, c.first.unicode_char) + c.rest));
        FakeFirmware firmware;
        firmware.queue_keys(c.rest);
        EXPECT_EQ(outcome(firmware, c.first), c.outcome);
    }
}

// Many names, each defined twice and some differing only in case or in a
// trailing unit: every assignment takes the first definition of exactly its
// name, wherever it stands, and one unknown name still fails.
TEST(ReadScript, ManyDefinitionsEachAssignmentFindsTheFirstOfItsName) {
    std::u16string script;
    std::string expected = "|";
    auto u16 = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
    const char* const stems[] = {"n", "N", "n_"};
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 200; ++i)
            for (int s = 0; s < 3; ++s)
                script += u16(std::string(stems[s]) + std::to_string(i) + ":=V" +
                              std::to_string(s) + ":" + std::to_string(i + 1000 * round) + "\n");
    for (int i = 199; i >= 0; --i)
        for (int s = 2; s >= 0; --s) {
            script += u16("$" + std::string(stems[s]) + std::to_string(i) + "=" +
                          std::to_string(s) + "\n");
            expected +=
                " V" + std::to_string(s) + ":" + std::to_string(i) + "(1)=" + std::to_string(s);
        }
    EXPECT_EQ(outcome_of(script), expected);
    EXPECT_EQ(outcome_of(script + u"$n200=1\n"), "error: Unexpected value: n200");
}

}  // namespace
}  // namespace pk
