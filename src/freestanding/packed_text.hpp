#pragma once
// Texts kept packed in the image: each byte 0x80 + k of a packed text
// stands for the k-th of the frequent pieces below. The tool's texts are
// plain ASCII, so no byte of theirs is taken for a piece; every place that
// turns bytes into units (Text16::append, the console's Writer, fill_in)
// expands pieces, and a text that was not packed passes unchanged.
//
// Packing happens at compile time: PK_PACKED("...") is the packed bytes of
// the literal, ending in a zero byte, embedded zero bytes kept.

#include "freestanding/core.hpp"

namespace pk {

// Applied in this order; a piece is plain text with no control byte but a
// line end, so it never holds another piece or a fill-in mark.
inline constexpr char text_pieces[] =
    " variable\0"
    "e \0"
    " with \0"
    "Error \0"
    "t \0"
    "ing \0"
    "every_boo\0"
    "pecified\0"
    "ption\0"
    "s \0"
    "VALUE\0"
    "re\0"
    "th\0"
    "writ\0"
    "valu\0"
    "d \0"
    "an\0"
    "rotocol\0"
    "whil\0"
    "en\0"
    "er\0"
    "_ERROR\0"
    "to \0"
    "no\0"
    "WARN_\0"
    "ar\0"
    "in\0"
    "de\0"
    "or\0"
    ": \0"
    "UEFI\0"
    "Devic\0"
    "y boo\0"
    "SysP\0"
    "cod\0"
    ", \0"
    "on\0"
    "of\0"
    "te\0"
    "BUFFER_TOO_SMALL\0"
    "OFFSET\0"
    "--\0"
    ".efi \0"
    "AR\0"
    "ED\0"
    "_SIZE\0"
    "ag\0"
    "am\0"
    "ett\0"
    "le\0"
    "siz\0"
    " i\0"
    ".\n\0"
    "64-bit\0"
    "st\0"
    "succes\0"
    "try\0"
    "TE_FAILURE\0"
    "numb\0"
    "pOrd\0"
    "ul\0"
    "0x\0"
    "Loa\0"
    "al\0"
    "from \0"
    "progr\0"
    "run\0"
    "ti\0"
    " b\0"
    ":\n\0"
    "INVALID_\0"
    "Th\0"
    "ad\0"
    "pa\0"
    "END_OF_\0"
    "ES\0"
    "NO\0"
    "Unexpec\0"
    "VOLUME_\0"
    "fi\0"
    "oot\0"
    "se\0"
    "trie\0"
    "upp\0"
    "y \0"
    " w\0"
    "ev\0"
    "im\0"
    "sh\0"
    "-r\0"
    "AD\0"
    "AME\0"
    "CO\0"
    "Firmw\0"
    "LE\0"
    "PRO\0"
    "Setup\0"
    "T_\0"
    "_DATA\0"
    "_ID\0"
    "byt\0"
    "dIm\0"
    "es\0"
    "fa\0"
    "giv\0"
    "ic\0"
    "lis\0"
    "pok\0"
    "qu\0"
    "ta\0"
    " c\0"
    " h\0"
    " o\0"
    "FF\0"
    "IC\0"
    "ON\0"
    "OU\0"
    "ST\0"
    "at\0"
    "do\0"
    "iabl\0"
    "ov\0"
    "p \0"
    "pu\0"
    "";
inline constexpr size_t text_piece_count = [] {
    size_t count = 0;
    for (char c : text_pieces)
        if (c == '\0') ++count;
    return count - 1;  // the array's own closing zero
}();
static_assert(text_piece_count <= 0x80);

inline bool is_piece_byte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The piece that packed byte `c` stands for.
const char* text_piece(char c);

namespace packing {

template <size_t N>
struct Literal {
    char text[N];
    consteval Literal(const char (&literal)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = literal[i];
    }
};

inline constexpr size_t max_text = 4096;

struct Work {
    char bytes[max_text];
    size_t size;
};

consteval Work pack(const char* text, size_t size) {
    Work work{};
    for (size_t i = 0; i < size; ++i) work.bytes[i] = text[i];
    work.size = size;
    const char* piece = text_pieces;
    for (size_t k = 0; k < text_piece_count; ++k) {
        size_t length = 0;
        while (piece[length] != '\0') ++length;
        size_t out = 0;
        for (size_t at = 0; at < work.size;) {
            bool match = at + length <= work.size;
            for (size_t i = 0; match && i < length; ++i) match = work.bytes[at + i] == piece[i];
            if (match) {
                work.bytes[out++] = static_cast<char>(0x80 + k);
                at += length;
            } else {
                work.bytes[out++] = work.bytes[at++];
            }
        }
        work.size = out;
        piece += length + 1;
    }
    return work;
}

template <size_t N>
struct Packed {
    char bytes[N];
};

template <Literal L>
consteval auto pack_literal() {
    static_assert(sizeof L.text <= max_text);
    constexpr Work work = pack(L.text, sizeof L.text - 1);
    Packed<work.size + 1> packed{};
    for (size_t i = 0; i < work.size; ++i) packed.bytes[i] = work.bytes[i];
    return packed;
}

template <Literal L>
inline constexpr auto packed = pack_literal<L>();

}  // namespace packing
}  // namespace pk

#define PK_PACKED(literal) (::pk::packing::packed<::pk::packing::Literal(literal)>.bytes)
