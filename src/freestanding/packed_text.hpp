#pragma once
// Texts kept packed in the image: each byte 0x80 + k of a packed text
// stands for the k-th of the frequent pieces below. The tool's texts are
// plain ASCII, so no byte of theirs is taken for a piece; every place that
// turns bytes into units (Text16::append, the console's Writer, fill_in)
// expands pieces, and a text that was not packed passes unchanged. Texts
// compared with input (the keywords, Text16::equals_ascii) and the notes of
// a result line (copied byte for byte on the hot path) stay plain.
//
// Packing happens at compile time: PK_PACKED("...") is the packed bytes of
// the literal, ending in a zero byte, embedded zero bytes kept.

#include "freestanding/core.hpp"

namespace pk {

// Applied in this order. A piece holds printable text, line ends and pieces
// before it (expanded in turn), never a zero byte or a fill-in mark.
inline constexpr char text_pieces[] =
    "e \0"
    " variabl\0"
    "Error whil\x80" "\0"
    " with \0"
    "t \0"
    "ing \0"
    "every_boo\0"
    "pecified\0"
    "LoadedImag\x80" "protocol\0"
    "ption\0"
    "s \0"
    "Firmwar\x80" "doe\x8A" "no\x84" "suppor\x84" "system-preparation entrie\x8A" "(\0"
    "VALUE\0"
    "th\0"
    "ett\x85" "conten\x84" "of\x81" "\x80" "\0"
    "writ\0"
    "re\0"
    "d \0"
    "valu\0"
    "an\0"
    "OpenProtocol \x90" "porte\x91" "succes\x8A" "bu\x84" "gav\x80" "no \0"
    "Error \0"
    "er\0"
    "evic\x80" "pa\x8D" " \0"
    "\x83" "cod\x80" "\0"
    "SysP\x90" "p\0"
    "_ERROR\0"
    "to \0"
    "ev\x96" "y boo\0"
    "in\0"
    "en\0"
    "InvalidStr\x9D" "g(\0"
    "WARN_\0"
    "larg\x96" " \x8D" "\x93" " \0"
    "--\x8F" "e_on_dem\x93" "\0"
    "no\0"
    ": \0"
    "UEFI\0"
    " \x8D" "\x80" "\0"
    "or\0"
    " default\x8A" "\x9B" "\0"
    "O\x89" " --\x86" "\x84" "\0"
    "pok\x9E" "v.efi \0"
    "DevicePa\x8D" " protocol\0"
    "ar\0"
    "\x8C" "_ARG\0"
    "BUFFER_TOO_SMALL\0"
    "OFFSET\0"
    "c\x93" "\xA3" "\x84" "b\x80" "\0"
    "siz\x80" "\0"
    "\x9E" "try\0"
    ", \0"
    "Th\x80" "\0"
    "a\x84" "\0"
    "es\0"
    "ED\0"
    "VAR_\0"
    "_SIZE\0"
    "am\0"
    "byt\0"
    "le\0"
    "numb\x96" "\0"
    "of\0"
    "woul\x91" "\0"
    "\x99" "Ord\x96" "\0"
    "de\0"
    "i\x8A" "\0"
    "st\0"
    " \x92" "\x80" "\0"
    ".\n\0"
    "64-bit\0"
    "BootO\x89" "Supp\xA7" "\0"
    "ima\0"
    "progr\xBA" "\0"
    "\x82" "gett\x85" "\0"
    "\x9D" "itializ\x85" "\xA5" " \0"
    "\xB3" "\x93" "\x91" "c\x93" " b\x80" "s\x87" " \0"
    "TE_FAILURE\0"
    "Unexpecte\x91" "\0"
    "aga\x9D" "\0"
    "--\xA3" "_\x86" "\0"
    "0x\0"
    "e\x8A" "\0"
    "from \0"
    "on\0"
    "run\0"
    "se\x84" "\0"
    "\x80" "wi\x8D" " \0"
    "\x90" "ad\0"
    "\x90" "qui\x90" "\0"
    "\xAC" "iabl\0"
    " will b\x80" "\0"
    ":\n\0"
    "INVALID_\0"
    "fi\0"
    "y \0"
    "\x9B" "b\x80" "alte\x90" "\0"
    " \x93" "\x91" "\0"
    "--\x90" "boot\0"
    "-r \0"
    "END_OF_\0"
    "ES\0"
    "M\xB7" "IA\0"
    "NO\0"
    "RT\xB7" "\0"
    "VOLUME_\0"
    "ai\xBC" "\0"
    "giv\x9E" "\0"
    "i\x84" "\0"
    "o\x89" "s\xA4" "\0"
    "s\x84" "\0"
    "ultipl\x80" "\0"
    "\x93" " \0"
    "\x96" " \0"
    "\x96" "at\x85" "\xA5" "\x81" "\xB6" "\0"
    "\x9D" "g\x81" "\0"
    "\xA3" " \0"
    "\xA7" " \0"
    "\xB6" "\x83" "s\xBA" "\x80" "n\xBA" "\0"
    " \xC2" "\0"
    "a\x8A" "\0"
    "li\0"
    "sh\0"
    "\x8D" "\x80" "\0"
    "AD\0"
    "AME\0"
    "CO\0"
    "D\x97" "\xA3" "d\x80" "\0"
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
