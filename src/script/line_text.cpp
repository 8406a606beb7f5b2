/*
 * Trimming and splitting only narrow pointer-and-length views, valid while the caller's text stays
 * in place; the Text16 variants build their results from those views.
 */
#include "script/line_text.hpp"

namespace pk {

bool is_blank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

Text16View trimmed(Text16View text) {
    const char16_t* first = text.begin();
    const char16_t* end = text.end();
    while (first != end && is_blank(*first)) ++first;
    // Past this return a non-blank unit exists, which stops the backward loop without a bounds
    // test.
    if (first == end) return text;
    while (is_blank(end[-1])) --end;
    return Text16View{first, static_cast<size_t>(end - first)};
}

Text16 trim_blanks(Text16View text) { return Text16(trimmed(text)); }

Optional<HalfViews> split_once_view(Text16View text, char16_t separator) {
    for (size_t i = 0; i < text.size; ++i) {
        if (text[i] != separator) continue;
        // A separator at the end leaves an empty right half: "a=" gives sizes 1 and 0.
        return HalfViews{Text16View{text.units, i},
                         Text16View{text.units + i + 1, text.size - i - 1}};
    }
    return none;
}

Optional<Halves> split_once(Text16View text, char16_t separator) {
    Optional<HalfViews> halves = split_once_view(text, separator);
    if (!halves) return none;
    return Halves{Text16(halves->left), Text16(halves->right)};
}

}  // namespace pk
