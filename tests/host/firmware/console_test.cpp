// Console output: OutputString pieces of at most 128 units, "\n" as CR LF,
// and a console that refuses output ending the run on the fatal path.

#include "firmware/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_firmware.hpp"
#include "fake/fatal_report.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"

namespace pk {
namespace {

using fake::FakeFirmware;
using fake::Service;

std::u16string with_cr_lf(const std::u16string& text) {
    std::u16string sent;
    for (char16_t unit : text) {
        if (unit == u'\n') sent += u'\r';
        sent += unit;
    }
    return sent;
}

std::u16string joined(const std::vector<std::u16string>& pieces) {
    std::u16string text;
    for (const auto& piece : pieces) text += piece;
    return text;
}

// A long text of printable, non-ASCII and line-break units.
std::u16string mixed_text(size_t size) {
    static const char16_t units[] = u"ab\ncd\u00E9\uFFFD\uFEFF\u4E2D\n\n\t x";
    std::u16string text;
    for (size_t i = 0; i < size; ++i) text += units[i % (sizeof(units) / 2 - 1)];
    return text;
}

TEST(Console, PiecesReassembleExactlyWithLineBreaksAsCrLf) {
    const std::u16string cases[] = {
        u"a",
        std::u16string(128, u'x'),
        std::u16string(129, u'x'),
        std::u16string(127, u'x') + u"\n",  // the CR LF does not fit behind unit 127
        std::u16string(128, u'x') + u"\n" + std::u16string(300, u'y'),
        std::u16string(200, u'\n'),
        u"\r\n",  // every "\n" gains a CR, also one behind a CR
        mixed_text(1000),
    };
    for (const std::u16string& text : cases) {
        SCOPED_TRACE(fake::ascii(text.substr(0, 40)) + " (" + std::to_string(text.size()) +
                     " units)");
        FakeFirmware firmware;
        {
            Text16 owned = fake::text16(text);
            console::print(owned);
        }
        const auto& pieces = firmware.output_pieces();
        for (const auto& piece : pieces) {
            EXPECT_LE(piece.size(), 128u);
            EXPECT_FALSE(piece.empty());
        }
        EXPECT_EQ(joined(pieces), with_cr_lf(text));
        EXPECT_EQ(firmware.count(Service::OutputString), pieces.size());
    }
}

// A text put together from parts leaves in the very pieces the whole text
// does, wherever the parts meet: a line that fits one piece is one
// OutputString, and a CR LF never straddles two pieces.
TEST(Console, PartsLeaveAsTheWholeTextDoes) {
    const std::vector<std::vector<std::string>> cases = {
        {"Setup", ":0x10=0x1A", "\n"},
        {std::string(60, 'n'), std::string(66, 't'), " # Writing skipped", "\n"},
        {std::string(126, 'a'), "b", "\n"},  // the CR LF does not fit behind unit 127
        {std::string(127, 'a'), "\n"},
        {std::string(64, '\n'), "x"},
        {"", std::string(130, 'a'), "", "\n\n", std::string(200, 'c')},
    };
    for (const auto& parts : cases) {
        std::string whole;
        for (const std::string& part : parts) whole += part;
        SCOPED_TRACE(whole.substr(0, 40) + " (" + std::to_string(whole.size()) + " units)");
        std::vector<std::u16string> expected;
        {
            FakeFirmware firmware;
            console::print(whole.c_str());
            expected = firmware.output_pieces();
        }
        for (bool as_units : {false, true}) {
            FakeFirmware firmware;
            {
                std::vector<Text16> owned;
                console::Writer writer;
                for (const std::string& part : parts) {
                    if (!as_units) {
                        writer.put(part.c_str());
                        continue;
                    }
                    owned.push_back(fake::text16(fake::u16(part)));
                    writer.put(owned.back());
                }
                writer.finish();
            }
            EXPECT_EQ(firmware.output_pieces(), expected);
        }
    }
}

TEST(Console, AsciiTextTakesTheSameWay) {
    FakeFirmware firmware;
    std::string text = "Usage:\n" + std::string(300, 'z') + "\n\nend";
    console::print(text.c_str());
    EXPECT_EQ(joined(firmware.output_pieces()), with_cr_lf(fake::u16(text)));
    for (const auto& piece : firmware.output_pieces()) EXPECT_LE(piece.size(), 128u);
}

TEST(Console, NothingToPrintCallsNothing) {
    FakeFirmware firmware;
    console::print("");
    console::print(Text16View{});
    EXPECT_EQ(firmware.count(Service::OutputString), 0u);
}

// A refused piece is fatal: what follows it of the same text is not sent,
// and the report is still attempted on the console, then the machine stalls
// ten seconds and shuts down.
TEST(Console, RefusedOutputIsFatal) {
    struct Case {
        const char* name;
        bool ascii_overload;
        bool refuse_always;  // else only the second piece is refused
    };
    const Case cases[] = {
        {"Char16 text, console always refusing", false, true},
        {"Char16 text, second piece refused", false, false},
        {"ASCII text, console always refusing", true, true},
        {"ASCII text, second piece refused", true, false},
    };
    const std::string text = std::string(128, 'a') + std::string(128, 'b') + std::string(50, 'c');
    const std::string message = "Failed to write to stdout: Error";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFirmware firmware;
        firmware.allow_leaks();  // the printed text's buffer is abandoned by the reset
        if (c.refuse_always)
            firmware.fail_always(Service::OutputString, uefi::status::DEVICE_ERROR);
        else
            firmware.fail_call(Service::OutputString, 2, uefi::status::DEVICE_ERROR);
        auto outcome = firmware.run_until_reset([&] {
            if (c.ascii_overload) {
                console::print(text.c_str());
            } else {
                Text16 owned = fake::text16(fake::u16(text));
                console::print(owned);
            }
        });
        fake::expect_powered_off(firmware, outcome);

        const std::string attempted = fake::ascii(fake::attempted_output(firmware));
        // The text stops at the refused piece.
        const std::string sent_text = attempted.substr(0, attempted.find("[PANIC]"));
        EXPECT_EQ(sent_text, c.refuse_always ? std::string(128, 'a')
                                             : std::string(128, 'a') + std::string(128, 'b'));
        fake::FatalReport report = fake::read_fatal_report(attempted);
        ASSERT_TRUE(report.well_formed) << attempted;
        EXPECT_EQ(report.file, "src/firmware/console.cpp");
        EXPECT_EQ(fake::source_at(report.file, report.line, report.column).substr(0, 6), "fatal(")
            << "line " << report.line << ", column " << report.column;
        EXPECT_EQ(report.message, message);

        // What reached the screen: everything accepted, the report included
        // once the console works again.
        const std::string shown = firmware.console_ascii();
        if (c.refuse_always) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_EQ(shown.substr(0, 128), std::string(128, 'a'));
            EXPECT_EQ(shown.substr(128), attempted.substr(attempted.find("[PANIC]")));
        }
    }
}

}  // namespace
}  // namespace pk

namespace pk {
namespace {

// EFI_WARN_UNKNOWN_GLYPH and the other warnings mean the text went out, some
// glyphs missing: the writer goes on, and nothing is fatal.
TEST(Console, WarningsAreNoRefusal) {
    for (uefi::Status warning : {uefi::Status{1}, uefi::Status{4}}) {
        FakeFirmware firmware;
        firmware.fail_always(Service::OutputString, warning);
        auto outcome = firmware.run_until_reset(
            [&] { console::print((std::string(200, 'a') + "\n").c_str()); });
        EXPECT_EQ(outcome.how, fake::RunOutcome::How::Returned);
        EXPECT_EQ(firmware.count(Service::OutputString), 2u);
        EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
    }
}

}  // namespace
}  // namespace pk
