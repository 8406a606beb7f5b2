/*
 * Cuts, compares and cleans texts one UTF-16 unit at a time; a surrogate is fatal when cutting but
 * replaced when shown.
 */
#include "char16/cut_and_compare.hpp"

#include "firmware/fatal.hpp"

namespace pk {

bool is_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

Vector<Text16> split_text(Text16View text, char16_t separator) {
    Vector<Text16> pieces;
    size_t start = 0;
    for (size_t i = 0; i < text.size; ++i) {
        // Callers validate their input first; a surrogate here is our bug.
        if (is_surrogate(text[i])) fatal("Invalid bytes in arguments");
        if (text[i] == separator) {
            pieces.push_back(Text16(Text16View{text.units + start, i - start}));
            start = i + 1;
        }
    }
    // With "a::b" the loop has pushed "a" and an empty piece, and this adds "b"; after "a:"
    // `start` equals the size and nothing is added.
    if (start < text.size)
        pieces.push_back(Text16(Text16View{text.units + start, text.size - start}));
    return pieces;
}

Optional<Text16> strip_last_char(Text16View text, char16_t last) {
    if (text.size == 0 || text[text.size - 1] != last) return none;
    return Text16(Text16View{text.units, text.size - 1});
}

bool keyword_matches(Text16View text, const char* keyword) {
    // An empty text matches every keyword, and a zero unit ends the text early.
    for (size_t i = 0;; ++i) {
        if (i >= text.size || keyword[i] == '\0') return true;
        if (text[i] == 0) return true;
        if (text[i] != static_cast<unsigned char>(keyword[i])) return false;
    }
}

Text16 message_text(Text16View text) {
    Text16 result;
    // A surrogate pair becomes two U+FFFD.
    for (char16_t unit : text) result.push_back(is_surrogate(unit) ? char16_t{0xFFFD} : unit);
    return result;
}

}  // namespace pk
