#include "script/script_text.hpp"

namespace pk {
namespace {
constexpr char16_t byte_order_mark = 0xFEFF;
constexpr char16_t replacement_character = 0xFFFD;
}  // namespace

ScriptText script_text(Vector<char16_t>& units, size_t fit_before) {
    char16_t* const text = units.data();
    const size_t size = units.size();
    const size_t start = size != 0 && text[0] == byte_order_mark ? 1 : 0;
    ScriptText script{Text16View{text + start, size - start}, none};
    // Such units are rare: where one turns up, the text in front of it is
    // read on from the last one for line feeds and comments.
    size_t line = 0;
    bool in_comment = false;
    size_t read_to = start;
    for (size_t i = max(fit_before, start); i < size; ++i) {
        if (!unfit_for_text(text[i])) continue;
        text[i] = replacement_character;
        for (; read_to < i; ++read_to) {
            if (text[read_to] == u'\n') {
                ++line;
                in_comment = false;
            } else if (text[read_to] == u'#') {
                in_comment = true;
            }
        }
        if (!in_comment && !script.first_broken_line) script.first_broken_line = line;
    }
    return script;
}

}  // namespace pk
