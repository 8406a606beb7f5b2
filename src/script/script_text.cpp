#include "script/script_text.hpp"

#include "char16/cut_and_compare.hpp"

namespace pk {
namespace {
constexpr char16_t byte_order_mark = 0xFEFF;
constexpr char16_t replacement_character = 0xFFFD;
}  // namespace

void ScriptText::append(char16_t unit) {
    // Files written by the shell's '>' begin with a byte-order mark; only
    // that one is dropped, any later U+FEFF is a character.
    if (!started_) {
        started_ = true;
        if (unit == byte_order_mark) return;
    }
    if (unit == u'\n') {
        ++line_;
        in_comment_ = false;
    } else if (unit == u'#') {
        in_comment_ = true;
    } else if (unit == 0 || is_surrogate(unit)) {
        unit = replacement_character;
        if (!in_comment_ && !first_broken_line_) first_broken_line_ = line_;
    }
    text_.push_back(unit);
}

}  // namespace pk
