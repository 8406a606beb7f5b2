/*
 * Checks the byte layout of a boot option in both directions, building it from its parts and
 * parsing it back into spans. The layout is 4 bytes of attributes, a 2-byte length of the file
 * path list, the description with its zero unit, the list, and optional data up to the end. An
 * 84-byte sample serves as reference: tests cut it, patch its fields or change single bytes, then
 * expect an exact error or an identical rebuild. Parsed spans point into the input, so that buffer
 * must outlive them.
 */
#include "boot_options/load_option.hpp"

#include <gtest/gtest.h>

#include "boot_options/option_bytes.hpp"
#include "fake/fake_firmware.hpp"

namespace pk {
namespace {

using namespace boot_bytes;

// The option that build_load_option appends to an empty buffer.
Result<Bytes, BootOptionError> built_option(uint32_t attributes, Units16 description,
                                            ByteSpan file_path_list, ByteSpan optional_data) {
    Bytes option;
    TRY(build_load_option(attributes, description, file_path_list, optional_data, option));
    return option;
}

// Taking the vector by value leaves the caller's sample untouched. The low byte goes first: 0x017F
// at offset 80 writes 7F there and 01 at 81. The offset is not checked, so offset + 1 must lie
// inside the vector.
ByteVector with_le16(ByteVector bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    return bytes;
}

// The UTF-16LE bytes of a description as its units.
std::u16string units_of(ByteSpan bytes) {
    std::u16string text;
    // Testing at + 1 keeps the loop from reading half a unit at an odd size. Comparing with size -
    // 1 instead would wrap around for an empty span.
    for (size_t at = 0; at + 1 < bytes.size; at += 2) text += read_le16(bytes.bytes + at);
    return text;
}

ByteVector rebuilt(const LoadOption& option) {
    const std::u16string units = units_of(option.description);
    // This holds a pointer into units, so that string must stay alive until the build is done.
    const Units16 description{units.data(), units.size()};
    auto built =
        built_option(option.attributes, description, option.file_path_list, option.optional_data);
    EXPECT_TRUE(built.is_ok()) << message(built.error());
    // After a failed build the empty vector cannot equal the non-empty option it is compared with.
    return built.is_ok() ? vec(built.value()) : ByteVector{};
}

TEST(LoadOption, RebuildsTheOptionTheShellMadeByteForByte) {
    fake::FakeFirmware firmware;
    // 84 is 6 header bytes, 18 of description (eight units and the zero unit) and 60 of list.
    // Fixed offsets in the tests below, such as 24, 80 and 82, rest on this layout.
    ASSERT_EQ(pokeboot_option.size(), 84u);
    auto built = built_option(load_option_active, units(u"PokeBoot"), span(image_path), ByteSpan{});
    ASSERT_TRUE(built.is_ok()) << message(built.error());
    EXPECT_EQ(vec(built.value()), pokeboot_option);

    auto parsed = parse_load_option(span(pokeboot_option));
    ASSERT_TRUE(parsed.is_ok()) << message(parsed.error());
    const LoadOption& option = parsed.value();
    EXPECT_EQ(option.attributes, load_option_active);
    EXPECT_EQ(units_of(option.description), u"PokeBoot");
    EXPECT_EQ(vec(option.file_path_list), image_path);
    EXPECT_EQ(vec(option.image_path), image_path);
    EXPECT_EQ(option.optional_data.size, 0u);
}

TEST(LoadOption, OptionalDataAndFurtherPathsComeBackApart) {
    fake::FakeFirmware firmware;
    const ByteVector second_path = file_node(u"\\other.efi") + end_node;
    const ByteVector list = image_path + second_path;
    const ByteVector data = utf16le(u"-r Setup:0x10=0x1A", true);
    auto built = built_option(0x109, units(u"\u00e9\u4e2d"), span(list), span(data));
    ASSERT_TRUE(built.is_ok()) << message(built.error());
    // 0x109 is stored as 09 01 00 00. The list length is written as its low byte and a zero, so
    // this expectation holds only while the list is shorter than 256 bytes.
    const ByteVector expected = hex("09010000") + ByteVector{uint8_t(list.size()), 0} +
                                utf16le(u"\u00e9\u4e2d", true) + list + data;
    EXPECT_EQ(vec(built.value()), expected);

    const ByteVector stored = vec(built.value());
    auto parsed = parse_load_option(span(stored));
    ASSERT_TRUE(parsed.is_ok()) << message(parsed.error());
    EXPECT_EQ(parsed.value().attributes, 0x109u);
    EXPECT_EQ(vec(parsed.value().file_path_list), list);
    // The image path is the first path with its end node, while the list spans both paths.
    EXPECT_EQ(vec(parsed.value().image_path), image_path);
    EXPECT_EQ(vec(parsed.value().optional_data), data);
}

TEST(LoadOption, EveryTruncationIsAnError) {
    fake::FakeFirmware firmware;
    // 6 header bytes, then the description's 18 bytes, then the 60-byte list.
    for (size_t size = 0; size < pokeboot_option.size(); ++size) {
        const ByteVector cut(pokeboot_option.begin(), pokeboot_option.begin() + size);
        auto parsed = parse_load_option(span(cut));
        ASSERT_TRUE(parsed.is_error()) << size;
        // A cut at 23 keeps just half of the zero unit and so counts as unterminated. From 24 on
        // the description is complete, but fewer than the 60 bytes announced by the length field
        // are left.
        const BootOptionError expected = size < 6    ? BootOptionError::OptionTooShort
                                         : size < 24 ? BootOptionError::DescriptionNotTerminated
                                                     : BootOptionError::FilePathListBeyondOption;
        EXPECT_EQ(parsed.error(), expected) << size;
    }
}

TEST(LoadOption, MalformedListsAreErrors) {
    fake::FakeFirmware firmware;
    const size_t list_at = 24;  // after the header and "PokeBoot"
    const size_t length_of_list = 4;
    struct Case {
        const char* what;
        ByteVector option;
        BootOptionError error;
    };
    // The end node sits at 56 in the list: a length of 59 cuts its header, while 56 stops between
    // two nodes and gives PathWithoutEnd. A length of 64 takes in the header of the appended node
    // but not its body. The odd-bytes case also has a list length of 0, yet the description error
    // comes first; the 00 after 41 is the high half of a unit, not a terminator.
    const Case cases[] = {
        {"no list", with_le16(pokeboot_option, length_of_list, 0),
         BootOptionError::FilePathListEmpty},
        {"list ends inside the end node", with_le16(pokeboot_option, length_of_list, 59),
         BootOptionError::NodeBeyondPath},
        {"list ends before the end node", with_le16(pokeboot_option, length_of_list, 56),
         BootOptionError::PathWithoutEnd},
        {"list ends inside a node header", with_le16(pokeboot_option, length_of_list, 2),
         BootOptionError::NodeBeyondPath},
        {"node length 0", with_le16(pokeboot_option, list_at + 2, 0),
         BootOptionError::NodeTooShort},
        {"node length 3", with_le16(pokeboot_option, list_at + 2, 3),
         BootOptionError::NodeTooShort},
        {"node past the list", with_le16(pokeboot_option, list_at + 2, 61),
         BootOptionError::NodeBeyondPath},
        {"end node length 0", with_le16(pokeboot_option, 82, 0), BootOptionError::NodeTooShort},
        // The end node turned into an end-instance node: the path never ends.
        {"only an instance end", with_le16(pokeboot_option, 80, 0x017F),
         BootOptionError::PathWithoutEnd},
        {"odd bytes, no zero unit", hex("01000000 0000 4100 42"),
         BootOptionError::DescriptionNotTerminated},
        {"list of a second path cut short",
         with_le16(pokeboot_option + file_node(u"\\x"), length_of_list, 64),
         BootOptionError::NodeBeyondPath},
    };
    for (const Case& c : cases) {
        auto parsed = parse_load_option(span(c.option));
        ASSERT_TRUE(parsed.is_error()) << c.what;
        EXPECT_EQ(parsed.error(), c.error) << c.what;
    }
}

TEST(LoadOption, AnyOneByteChangeParsesToTheSameBytesOrFails) {
    fake::FakeFirmware firmware;
    // Each mutated option lives in a buffer of exactly its size, so the
    // sanitized build catches any read past it.
    const uint8_t values[] = {0x00, 0x01, 0x03, 0x04, 0x7F, 0xFF};
    size_t parsed_count = 0;
    for (size_t at = 0; at < pokeboot_option.size(); ++at) {
        for (uint8_t value : values) {
            ByteVector option = pokeboot_option;
            option[at] = value;
            auto parsed = parse_load_option(span(option));
            // An error is an accepted outcome here; a parse that loses or alters bytes is not.
            if (parsed.is_error()) continue;
            ++parsed_count;
            EXPECT_EQ(rebuilt(parsed.value()), option) << "byte " << at << " = " << int(value);
            const LoadOption& o = parsed.value();
            // The optional data must reach the last byte of the buffer. Even when its size is 0,
            // its pointer has to be the end of the option.
            EXPECT_EQ(o.optional_data.bytes + o.optional_data.size, option.data() + option.size());
            EXPECT_LE(o.image_path.size, o.file_path_list.size);
        }
    }
    // Without this count the test would pass if parsing refused everything. Writing 00 at offset
    // 5, the zero high byte of the list length, leaves the option as it was, so at least that
    // variant has to parse.
    EXPECT_GT(parsed_count, 0u);
}

TEST(LoadOption, BuildRefusesWhatCouldNotBeReadBack) {
    fake::FakeFirmware firmware;
    // The explicit length of 9 is needed, because building the string from the literal alone would
    // stop at the zero and give "Poke".
    const std::u16string with_zero(u"Poke\0Boot", 9);
    EXPECT_EQ(built_option(1, units(with_zero), span(image_path), ByteSpan{}).error(),
              BootOptionError::DescriptionHoldsZero);
    EXPECT_EQ(built_option(1, units(u"x"), ByteSpan{}, ByteSpan{}).error(),
              BootOptionError::FilePathListEmpty);
    EXPECT_EQ(built_option(1, units(u"x"), span(disk_nodes), ByteSpan{}).error(),
              BootOptionError::PathWithoutEnd);
    // One node of 0xFFFC bytes and the end node: a list of 0x10000 bytes.
    const ByteVector longest_node = node(0x04, 0x04, ByteVector(0xFFF8, 0x41));
    EXPECT_EQ(built_option(1, units(u"x"), span(longest_node + end_node), ByteSpan{}).error(),
              BootOptionError::FilePathListTooLong);
    // 0xFFF7 data bytes, a 4-byte header and the 4-byte end node come to 0xFFFF, the largest value
    // the 2-byte length field can hold.
    const ByteVector longest_list = node(0x04, 0x04, ByteVector(0xFFF7, 0x41)) + end_node;
    ASSERT_EQ(longest_list.size(), 0xFFFFu);
    EXPECT_TRUE(built_option(1, units(u"x"), span(longest_list), ByteSpan{}).is_ok());
}

TEST(StartsImage, OnlyTheVeryPathInFirstPlaceMatches) {
    fake::FakeFirmware firmware;
    struct Case {
        const char* what;
        ByteVector list;
        bool matches;
    };
    const ByteVector upper_case_file = disk_nodes + file_node(u"\\POKENV.EFI") + end_node;
    // The first path is compared byte for byte up to its end node, so letter case matters and a
    // path further back does not count. An instance end does not close the path, which makes the
    // two-instance entry longer than the image path.
    const Case cases[] = {
        {"the same path", image_path, true},
        {"the same path, then another", image_path + disk_path, true},
        {"another path, then the same", disk_path + image_path, false},
        {"the file name in other case", upper_case_file, false},
        {"the file alone, without the disk", file_path, false},
        {"a second instance in the path", disk_nodes + instance_end + image_path, false},
    };
    for (const Case& c : cases) {
        auto option = built_option(1, units(u"pokenv"), span(c.list), ByteSpan{});
        ASSERT_TRUE(option.is_ok()) << c.what;
        const ByteVector stored = vec(option.value());
        auto parsed = parse_load_option(span(stored));
        ASSERT_TRUE(parsed.is_ok()) << c.what;
        EXPECT_EQ(starts_image(parsed.value(), span(image_path)), c.matches) << c.what;
    }
}

}  // namespace
}  // namespace pk
