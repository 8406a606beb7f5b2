#include "freestanding/packed_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "firmware/console.hpp"
#include "firmware/status_text.hpp"
#include "freestanding/text16.hpp"

namespace pk {
namespace {

struct Case {
    const char* packed;
    size_t packed_size;  // with the closing zero
    std::u16string plain;
};

// The plain text is the same literal as UTF-16, embedded zeros kept.
#define PACKED_CASE(literal)                                        \
    Case {                                                          \
        PK_PACKED(literal), sizeof PK_PACKED(literal),              \
            std::u16string(u"" literal, sizeof(u"" literal) / 2 - 1) \
    }

std::u16string expanded(const char* packed, size_t size) {
    std::u16string text;
    // Zero bytes inside a packed text stay separators: expand piece by piece.
    for (const char* at = packed; at < packed + size - 1; at += __builtin_strlen(at) + 1) {
        if (at != packed) text += u'\0';
        const Text16 units = Text16::from_ascii(at);
        text.append(units.data(), units.size());
    }
    return text;
}

TEST(PackedText, ExpandsToTheLiteralItWasPackedFrom) {
    fake::PoolMemory pool;
    const Case cases[] = {
        PACKED_CASE(""),
        PACKED_CASE("x"),
        PACKED_CASE("Error while"),  // a piece's start without its end
        PACKED_CASE("Error while "),
        PACKED_CASE(" variable variable  variable"),
        PACKED_CASE("Error while setting content of variable \1 with code \3\0second\0third"),
        PACKED_CASE("Option --every_boot requires --write_on_demand\n\n"),
        PACKED_CASE("~!@#$%^&*()_+`-={}|[]\\:\";'<>?,./\t"),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.plain));
        EXPECT_EQ(expanded(c.packed, c.packed_size), c.plain);
        EXPECT_EQ(c.packed[c.packed_size - 1], '\0');
    }
}

// Every piece comes back, alone and between others; a piece made of earlier
// pieces comes back whole.
std::u16string piece_text(size_t k) {
    std::u16string text;
    for (const char* at = nth_text(text_pieces, k); *at != '\0'; ++at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        if (byte >= 0x80)
            text += piece_text(byte - 0x80u);
        else
            text += static_cast<char16_t>(byte);
    }
    return text;
}

TEST(PackedText, EveryPieceComesBack) {
    fake::PoolMemory pool;
    for (size_t k = 0; k < text_piece_count; ++k) {
        const char code[] = {static_cast<char>(0x80 + k), 'a', static_cast<char>(0x80 + k), 0};
        const Text16 units = Text16::from_ascii(code);
        const std::u16string piece = piece_text(k);
        ASSERT_FALSE(piece.empty());
        EXPECT_EQ(std::u16string(units.data(), units.size()), piece + u"a" + piece) << k;
    }
}

// The pieces are chosen from the tool's own texts, which pack to far fewer
// bytes than they hold.
TEST(PackedText, TheToolsTextsPackSmall) {
    static_assert(sizeof PK_PACKED("Error while setting content of variable ") * 2 <
                  sizeof "Error while setting content of variable ");
}

// The console and the message builder expand pieces as they go.
TEST(PackedText, TheConsoleAndMessagesExpand) {
    fake::FakeFirmware firmware;
    console::print(PK_PACKED("Error while reading variable\n"));
    EXPECT_EQ(firmware.console(), u"Error while reading variable\r\n");
    const Text16 message = fill_in(PK_PACKED("Error while \1 with code \3"), Fills{.text = Text16View{u"Setup", 5}});
    EXPECT_TRUE(message.equals_ascii("Error while Setup with code SUCCESS"));
}

}  // namespace
}  // namespace pk
