#include "script/script_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"
#include "script/read_script.hpp"

namespace pk {
namespace {

using namespace std::string_literals;
using fake::delivered;
using fake::FakeFirmware;
using fake::shown;

// A text without surrogates as UTF-8 bytes.
std::string utf8(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
        if (unit < 0x80) {
            bytes += static_cast<char>(unit);
        } else if (unit < 0x800) {
            bytes += static_cast<char>(0xC0 | unit >> 6);
            bytes += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            bytes += static_cast<char>(0xE0 | unit >> 12);
            bytes += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return bytes;
}

// A script text as shown text and its first broken line ("-" for none).
std::string outcome(const ScriptText& script) {
    const Optional<size_t> broken = script.first_broken_line;
    return shown(script.text) + " | " + (broken ? std::to_string(*broken) : "-");
}

std::string decoded(const std::u16string& units) {
    Vector<char16_t> received;
    for (char16_t unit : units) received.push_back(unit);
    return outcome(script_text_from_units(received));
}

// The rules of a UTF-16LE script, unit by unit: the first unit goes when it
// is a byte-order mark; a zero or surrogate unit becomes U+FFFD and breaks
// its line unless a '#' stands in front of it on that line.
std::string appended(const std::u16string& units) {
    std::u16string text;
    std::optional<size_t> broken;
    size_t line = 0;
    bool in_comment = false;
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        if (i == 0 && unit == 0xFEFF) continue;
        if (unit == u'\n') {
            ++line;
            in_comment = false;
        } else if (unit == u'#') {
            in_comment = true;
        } else if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) {
            unit = 0xFFFD;
            if (!in_comment && !broken) broken = line;
        }
        text += unit;
    }
    return shown(text) + " | " + (broken ? std::to_string(*broken) : "-");
}

ScriptEncoding encoding_of(const std::u16string& units) {
    return script_encoding(Text16View{units.data(), units.size()});
}

TEST(ScriptEncoding, TellsByteFilesFromUtf16Scripts) {
    constexpr auto bytes = ScriptEncoding::Utf8Bytes;
    constexpr auto utf16 = ScriptEncoding::Utf16;
    const struct {
        std::u16string units;
        ScriptEncoding encoding;
    } cases[] = {
        {delivered("Setup:0x10\r\n"), bytes},
        {delivered("Setup:0x1\r\n"), bytes},  // odd length: last unit 000A
        {delivered("AB"), bytes},
        {delivered("ABC"), bytes},
        {delivered("\xEF\xBB\xBF"
                   "A:1\n"),
         bytes},
        {delivered("\xEF\xBB\xBF"), bytes},
        {delivered("# caf\xC3\xA9\n"), bytes},
        {u"\x4E2D\x6587\x6CE8\x91CA", bytes},  // no Latin unit: never a script
        // One unit below U+0100 reads the same either way for ASCII.
        {delivered("A"), utf16},
        {u"\xE9", utf16},
        {u"", utf16},
        {u"\xFEFFSetup:0x10\r\n", utf16},
        {u"Setup:0x10\r\n", utf16},
        {u"\xFEFF\x4E2D\x6587", utf16},
        {u"# \x4E2D\x6587\x6CE8\x91CA\r\n", utf16},
        {u"\x4E2D\x6587 \x6CE8\x91CA", utf16},
        {u"\x4E2D\n\x6587", utf16},
        // A zero byte before the last byte is no byte file's.
        {delivered("A\0B\0"s), utf16},
        {delivered("xAB\0C"s), utf16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.units));
        EXPECT_EQ(encoding_of(c.units), c.encoding);
    }
}

// Zero, surrogate and byte-order-mark units keep today's meaning.
TEST(ScriptEncoding, Utf16ScriptsGoInUnitForUnit) {
    FakeFirmware firmware;
    const std::u16string cases[] = {
        u"",
        u"\xFEFFSetup:0x10\r\n$v=1\r\n",
        u"\xFEFF\xFEFFSetup:0x10",
        u"Setup:0x10\nv:=Setup:0x11\n",
        u"# \x4E2D\x6587\x6CE8\x91CA\r\nSetup:0x10\r\n",
        u"\x00C4pfel:0x1=\x00E9\n",
        u"Set\0up:0x10"s,
        u"A:1\nB:\xD800\r\n# \xDC00\n",
        u"\xD83D\xDE00:1",
        u"\xE9",
    };
    for (const std::u16string& units : cases) {
        SCOPED_TRACE(shown(units));
        ASSERT_EQ(encoding_of(units), ScriptEncoding::Utf16);
        EXPECT_EQ(decoded(units), appended(units));
    }
}

// The oracle is the same text saved as UTF-16LE, which scripts read as
// before; odd and even byte counts both occur among the texts.
TEST(ScriptEncoding, ByteFilesReadLikeTheSameTextSavedAsUtf16) {
    FakeFirmware firmware;
    const std::u16string texts[] = {
        u"Setup:0x10\n",
        u"Setup:0x10\r\n",
        u"Setup:0x10=0x1\r\nSetup:0x11(2)=0xBEEF\r\n",
        u"# tuning\nvolt:=Setup:0x20(2)\n$volt=0x12\n@write_on_demand\n@r\n",
        u"Setup:0x10 # caf\x00E9, 50\x20AC\r\n",
        u"Caf\x00E9:0x1=2\n",
        u"\x4E2D\x6587:0x1\n# \x6CE8\x91CA\n",
        u"A:1 # \xFFFD is a character\n",
        u"\tA:1 \r\n",
        u"Setup:0x10",
        u"Setup:0x1",
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(shown(text));
        const std::string bytes = utf8(text);
        EXPECT_EQ(decoded(delivered(bytes)), appended(text));
        EXPECT_EQ(decoded(delivered("\xEF\xBB\xBF" + bytes)), appended(u"\xFEFF" + text));
    }
}

TEST(ScriptEncoding, ByteFilesDecodeUtf8IntoUcs2) {
    FakeFirmware firmware;
    const struct {
        std::string bytes;
        const char* outcome;
    } cases[] = {
        {"A:1", "A:1 | -"},
        {"A:12", "A:12 | -"},
        // One byte-order mark goes, as a UTF-16LE one does; a second stays.
        {"\xEF\xBB\xBF", " | -"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "A:1",
         "\\u{FEFF}A:1 | -"},
        {"A:1\n\xEF\xBB\xBF"
         "B:2",
         "A:1\\u{000A}\\u{FEFF}B:2 | -"},
        {"\xC3\xA9:1", "\\u{00E9}:1 | -"},
        {"\xDF\xBF:1", "\\u{07FF}:1 | -"},
        {"\xE0\xA0\x80:1", "\\u{0800}:1 | -"},
        {"\xEF\xBF\xBF:1", "\\u{FFFF}:1 | -"},
        {"\xED\x9F\xBF:1", "\\u{D7FF}:1 | -"},
        {"\xEF\xBF\xBD:1", "\\u{FFFD}:1 | -"},  // a U+FFFD written in the file breaks nothing
        // Beyond U+FFFF: one U+FFFD for the whole character.
        {"A:\xF0\x9F\x98\x80", "A:\\u{FFFD} | 0"},
        {"A:\xF4\x8F\xBF\xBF", "A:\\u{FFFD} | 0"},
        // Not UTF-8: one U+FFFD for each maximal part that cannot be completed.
        {"A:\x80", "A:\\u{FFFD} | 0"},
        {"A:\xBF\x80", "A:\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xC0\xAF", "A:\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xC1\xBF", "A:\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xE0\x80\x80", "A:\\u{FFFD}\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xED\xA0\x80", "A:\\u{FFFD}\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xF0\x8F\xBF\xBF", "A:\\u{FFFD}\\u{FFFD}\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xF4\x90\x80\x80", "A:\\u{FFFD}\\u{FFFD}\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xF5\x80", "A:\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xFF\xFE", "A:\\u{FFFD}\\u{FFFD} | 0"},
        {"A:\xE2\x82"
         "A",
         "A:\\u{FFFD}A | 0"},
        {"A:\xF0\x9F\x98"
         "AB",
         "A:\\u{FFFD}AB | 0"},
        {"A:\xC3\xC3\xA9", "A:\\u{FFFD}\\u{00E9} | 0"},
        // Cut off at the end of the file, odd and even lengths.
        {"A:1\n\xC3", "A:1\\u{000A}\\u{FFFD} | 1"},
        {"A:1\n\xE2\x82", "A:1\\u{000A}\\u{FFFD} | 1"},
        {"A:1\n\xF0\x9F\x98", "A:1\\u{000A}\\u{FFFD} | 1"},
        // Behind a '#' it is part of the comment and breaks nothing.
        {"A:1 # caf\xE9\r\nB:2\r\n",
         "A:1 # caf\\u{FFFD}\\u{000D}\\u{000A}B:2\\u{000D}\\u{000A} | -"},
        {"# \xF0\x9F\x98\x80\nB:\xE9\n", "# \\u{FFFD}\\u{000A}B:\\u{FFFD}\\u{000A} | 1"},
        // A zero byte is a zero unit, which fails its line.
        {"xy\0A:1\n"s, "xy\\u{FFFD}A:1\\u{000A} | 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(delivered(c.bytes)));
        const std::u16string units = delivered(c.bytes);
        ASSERT_EQ(encoding_of(units), ScriptEncoding::Utf8Bytes);
        EXPECT_EQ(decoded(units), c.outcome);
    }
}

// Taking such a text for bytes changes only what its error message echoes:
// without a unit below U+0100 before its last, no UTF-16LE text is a script.
TEST(ScriptEncoding, Utf16TextsTakenForBytesFailAsScriptsAnyway) {
    std::mt19937 random(7);
    const char16_t wide[] = {0x0100, 0x0130, 0x3000, 0x4E2D, 0xD800, 0xDC00, 0xFF10,
                             0xFF1A, 0xFF1D, 0xFF03, 0xFE55, 0xFFFD, 0xFFFF, 0x2028};
    const char16_t last[] = {u':',  u'=', u'#',  u'@', u'$', u'0',   u'x',  u'\n',
                             u'\r', u' ', u'\t', 0,    0xE9, 0xFEFF, 0x4E2D};
    auto pick = [&](const auto& pool) {
        return pool[std::uniform_int_distribution<size_t>(0, std::size(pool) - 1)(random)];
    };
    for (int round = 0; round < 2000; ++round) {
        std::u16string units;
        const size_t size = std::uniform_int_distribution<size_t>(1, 8)(random);
        for (size_t i = 0; i + 1 < size; ++i)
            units.push_back(random() % 4 == 0 ? static_cast<char16_t>(0x100 + random() % 0xFE00)
                                              : pick(wide));
        units.push_back(size == 1 ? pick(wide) : pick(last));
        SCOPED_TRACE(shown(units));
        ASSERT_EQ(encoding_of(units), ScriptEncoding::Utf8Bytes);
        // Behind a byte-order mark the same units are read as UTF-16LE.
        FakeFirmware firmware;
        firmware.queue_keys(u"\xFEFF" + units);
        Args args;
        EXPECT_TRUE(read_script(SystemTableCalls(firmware.system_table()), args).is_error());
    }
}

}  // namespace
}  // namespace pk
