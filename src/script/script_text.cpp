#include "script/script_text.hpp"

namespace pk {
namespace {
constexpr char16_t byte_order_mark = 0xFEFF;
constexpr char16_t replacement_character = 0xFFFD;
}  // namespace

ScriptText::ScriptText(Vector<char16_t> units, size_t fit_before) : units_(move(units)) {
    char16_t* text = units_.data();
    const size_t size = units_.size();
    if (size != 0 && text[0] == byte_order_mark) start_ = 1;
    // Such units are rare: where one turns up, the text in front of it is
    // read on from the last one for line feeds and comments.
    size_t line = 0;
    bool in_comment = false;
    size_t read_to = start_;
    for (size_t i = fit_before > start_ ? fit_before : start_; i < size; ++i) {
        if (!unfit_for_text(text[i])) continue;
        text[i] = replacement_character;
        if (first_broken_line_) continue;
        for (; read_to < i; ++read_to) {
            if (text[read_to] == u'\n') {
                ++line;
                in_comment = false;
            } else if (text[read_to] == u'#') {
                in_comment = true;
            }
        }
        if (!in_comment) first_broken_line_ = line;
    }
}

}  // namespace pk
