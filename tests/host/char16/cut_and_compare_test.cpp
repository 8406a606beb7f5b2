/*
 * Checks the text helpers for 16-bit strings: splitting at a separator, removing a closing
 * character, matching a word against a keyword, and making text fit for messages. Each test sets
 * up the fake pool first, wraps literals with text16() and turns results back with u16() to
 * compare them.
 */
#include "char16/cut_and_compare.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"

namespace pk {
namespace {

using fake::text16;
using fake::u16;

std::vector<std::u16string> pieces(const std::u16string& text, char16_t separator) {
    std::vector<std::u16string> result;
    for (const Text16& piece : split_text(text16(text), separator)) result.push_back(u16(piece));
    return result;
}

// Only the last piece can be dropped, and only if it is empty: "a::" cuts into "a", "" and "", of
// which "a" and "" stay. An empty text gives no piece, while ":" gives one.
TEST(SplitText, EmptyPiecesCountButOneTrailingPieceIsDropped) {
    fake::PoolMemory pool;
    using P = std::vector<std::u16string>;
    EXPECT_EQ(pieces(u"", u':'), P{});
    EXPECT_EQ(pieces(u"a", u':'), P{u"a"});
    EXPECT_EQ(pieces(u"a:b", u':'), (P{u"a", u"b"}));
    EXPECT_EQ(pieces(u":b", u':'), (P{u"", u"b"}));
    EXPECT_EQ(pieces(u"a::b", u':'), (P{u"a", u"", u"b"}));
    EXPECT_EQ(pieces(u"a:", u':'), P{u"a"});
    EXPECT_EQ(pieces(u"a::", u':'), (P{u"a", u""}));
    EXPECT_EQ(pieces(u":", u':'), P{u""});
    EXPECT_EQ(pieces(u"::", u':'), (P{u"", u""}));
    EXPECT_EQ(pieces(u":::", u':'), (P{u"", u"", u""}));
    EXPECT_EQ(pieces(u"\u00e9\uFFFF:\u4e2d", u':'), (P{u"\u00e9\uFFFF", u"\u4e2d"}));
}

TEST(StripLastChar, RemovesExactlyOneClosingCharacter) {
    fake::PoolMemory pool;
    EXPECT_FALSE(strip_last_char(text16(u""), u')'));
    // An empty text is a result here, unlike the missing result for a text that doesn't end in the
    // character.
    EXPECT_EQ(u16(*strip_last_char(text16(u")"), u')')), u"");
    EXPECT_EQ(u16(*strip_last_char(text16(u"1))"), u')')), u"1)");
    EXPECT_FALSE(strip_last_char(text16(u"1"), u')'));
    EXPECT_FALSE(strip_last_char(text16(u")1"), u')'));
}

TEST(KeywordMatches, EitherTextMayBeAPrefixOfTheOther) {
    fake::PoolMemory pool;
    struct Case {
        const char16_t* text;
        const char* keyword;
        bool matches;
    };
    // Comparison stops at the end of the shorter text, so an empty text matches. "--" fails
    // against "-h" because the second characters differ.
    const Case cases[] = {
        {u"--help", "--help", true},   {u"--he", "--help", true},  {u"--", "--help", true},
        {u"--helpme", "--help", true}, {u"--hx", "--help", false}, {u"-", "-h", true},
        {u"-hx", "-h", true},          {u"--", "-h", false},       {u"", "-h", true},
        {u"-H", "-h", false},          {u"\u012d", "-h", false},  // 0x12D shares its low byte with
                                                                  // '-'
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyword_matches(text16(c.text), c.keyword), c.matches)
            << fake::ascii(c.text) << " vs " << c.keyword;
}

TEST(MessageText, SurrogatesBecomeReplacementCharacters) {
    fake::PoolMemory pool;
    // The literal is split because a hex escape takes in every hex digit that follows, and the 'b'
    // would become part of \xD800.
    const std::u16string text(
        u"a\xD800"
        u"b\xDFFF\u00e9",
        5);
    EXPECT_EQ(u16(message_text(text16(text))), u"a\uFFFDb\uFFFD\u00e9");
}

}  // namespace
}  // namespace pk
