/*
 * Checks how command line words become the option text of a boot entry: dropped and empty words
 * go, the rest are joined by single spaces and closed by one zero unit, in UTF-16LE. The first
 * word that remains must not end in .efi, since the command line reader would skip it as the
 * program's name. The last test feeds the bytes back through load_options_text and split_text,
 * which ties the writer to the reader.
 */
#include "boot_options/entry_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_options/option_bytes.hpp"
#include "char16/cut_and_compare.hpp"
#include "cmdline/parse_args.hpp"
#include "fake/fake_firmware.hpp"

namespace pk {
namespace {

using namespace boot_bytes;

struct Words {
    std::vector<std::u16string> texts;
    Vector<Text16View> spans() const {
        Vector<Text16View> result;
        // The views are built from pointers into texts, so the Words object must outlive them and
        // stay unchanged while they are in use.
        for (const std::u16string& text : texts) result.push_back({text.data(), text.size()});
        return result;
    }
};

Vector<size_t> indices(std::initializer_list<size_t> list) {
    Vector<size_t> result;
    for (size_t index : list) result.push_back(index);
    return result;
}

// The data that entry_options_data writes to an empty buffer.
Result<Bytes, BootOptionError> options_data(const Vector<Text16View>& words,
                                            const Vector<size_t>& dropped) {
    Bytes data;
    TRY(entry_options_data(words, dropped, data));
    return data;
}

TEST(EntryOptionsData, KeptWordsJoinedBySingleSpacesWithOneZeroUnit) {
    fake::FakeFirmware firmware;
    struct Case {
        const char* what;
        Words words;
        Vector<size_t> dropped;
        std::u16string text;
    };
    // Indices count the words as given, empty ones included: in the case of empty words, index 1
    // is the switch behind an empty word. The .efi check takes the first non-empty word that is
    // kept and is case-sensitive, so .EFI passes.
    const Case cases[] = {
        {"the switch first",
         {{u"--every_boot", u"--write_on_demand", u"-r", u"Setup:0x10=0x1A"}},
         indices({0}),
         u"--write_on_demand -r Setup:0x10=0x1A"},
        {"the switch last",
         {{u"--write_on_demand", u"Setup:0x10=0x1A", u"--every"}},
         indices({2}),
         u"--write_on_demand Setup:0x10=0x1A"},
        {"given twice",
         {{u"--every_boot", u"-r", u"--every_boot", u"A:0x1=0x2"}},
         indices({0, 2}),
         u"-r A:0x1=0x2"},
        {"empty words",
         {{u"", u"--every_boot", u"", u"-r", u"", u"", u"A:0x1=0x2", u""}},
         indices({1}),
         u"-r A:0x1=0x2"},
        {"nothing dropped", {{u"-r", u"A:0x1=0x2"}}, indices({}), u"-r A:0x1=0x2"},
        {"an index past the words", {{u"-r"}}, indices({5}), u"-r"},
        {"every word dropped", {{u"--every_boot"}}, indices({0}), u""},
        {"no words", {}, indices({}), u""},
        {"units above 0xFF",
         {{u"$v\u00e9=Setup:0x\u4e2d", u"\u0100\uFFFD"}},
         indices({}),
         u"$v\u00e9=Setup:0x\u4e2d \u0100\uFFFD"},
        {".efi after the first word", {{u"-r", u"x.efi"}}, indices({}), u"-r x.efi"},
        {"the .efi word dropped", {{u"--every_boot.efi", u"-r"}}, indices({0}), u"-r"},
        {"an empty first word before .efi", {{u"", u"-r", u"y.efi"}}, indices({}), u"-r y.efi"},
        {".EFI in capitals",
         {{u"--write_on_demand.EFI", u"A:0x1=0x2"}},
         indices({}),
         u"--write_on_demand.EFI A:0x1=0x2"},
    };
    for (const Case& c : cases) {
        auto data = options_data(c.words.spans(), c.dropped);
        ASSERT_TRUE(data.is_ok()) << c.what;
        // The flag adds the closing zero unit: "-r" is expected as 2D 00 72 00 00 00, and an empty
        // text as two zero bytes.
        EXPECT_EQ(vec(data.value()), utf16le(c.text, true)) << c.what;
    }
}

TEST(EntryOptionsData, AFirstWordTheCommandLineWouldSkipIsRefused) {
    fake::FakeFirmware firmware;
    struct Case {
        Words words;
        Vector<size_t> dropped;
    };
    // In the second case the refused word is the third one given: the first is dropped and the
    // empty one is passed over. The last case shows that the bare suffix is enough.
    const Case cases[] = {
        {{{u"--write_on_demand.efi", u"A:0x1=0x2"}}, indices({})},
        {{{u"--every_boot", u"", u"-r.efi", u"A:0x1=0x2"}}, indices({0})},
        {{{u".efi"}}, indices({})},
    };
    for (const Case& c : cases) {
        auto data = options_data(c.words.spans(), c.dropped);
        ASSERT_TRUE(data.is_error()) << fake::ascii(c.words.texts[0]);
        EXPECT_EQ(data.error(), BootOptionError::FirstWordLooksLikeProgramName);
    }
}

TEST(EntryOptionsData, TheCommandLineReadsTheKeptWordsBack) {
    fake::FakeFirmware firmware;
    const Words words{
        {u"--every_boot", u"", u"--write_on_demand", u"-r", u"Setup:0x10=0x1A", u"$a=B:0x2(2)"}};
    auto data = options_data(words.spans(), indices({0}));
    ASSERT_TRUE(data.is_ok());
    // As the boot manager hands it over: the bytes exactly, no program name.
    auto text = load_options_text(data.value().data(), static_cast<uint32_t>(data.value().size()));
    ASSERT_TRUE(text.is_ok());
    std::vector<std::u16string> read_back;
    for (const auto& word : split_text(text.value(), u' '))
        read_back.emplace_back(word.begin(), word.end());
    // Four of the six words come back, since the switch was dropped and the empty word left out.
    EXPECT_EQ(read_back, (std::vector<std::u16string>{u"--write_on_demand", u"-r",
                                                      u"Setup:0x10=0x1A", u"$a=B:0x2(2)"}));
}

}  // namespace
}  // namespace pk
