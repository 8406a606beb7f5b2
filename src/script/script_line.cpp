#include "script/script_line.hpp"

#include "char16/cut_and_compare.hpp"
#include "cmdline/value_grammar.hpp"
#include "script/line_text.hpp"

namespace pk {

Optional<Text16View> prepared_view(Text16View line) {
    Text16View text = trimmed(line);
    if (text.size == 0) return text;
    if (text[0] == u'#') return none;
    if (text[text.size - 1] == u'\r') --text.size;
    return text;
}

Optional<Text16> prepare_line(Text16View line) {
    Optional<Text16View> prepared = prepared_view(line);
    if (!prepared) return none;
    return Text16(*prepared);
}

namespace {

// The forms, each reading a comment-stripped text. `equals` is the position
// of the text's first '=', or its size when it holds none.

// A keyword: the text starts with '@'.
bool parse_keyword(Text16View text, ScriptAssembly& assembly) {
    const Text16View rest{text.units + 1, text.size - 1};
    // Reboot comes first, so a bare '@' means reboot; dry_run last, so that
    // "@" is still reboot and "@d" selects it. The flags follow each other
    // in the same order.
    static_assert(static_cast<int>(Flag::WriteOnDemand) == static_cast<int>(Flag::Reboot) + 1 &&
                  static_cast<int>(Flag::DryRun) == static_cast<int>(Flag::Reboot) + 2);
    const char* const keywords = "reboot\0write_on_demand\0dry_run";
    for (size_t i = 0; i < 3; ++i) {
        if (!keyword_matches(rest, nth_text(keywords, i))) continue;
        assembly.add_keyword(
            static_cast<Flag>(static_cast<int>(Flag::Reboot) + static_cast<int>(i)));
        return true;
    }
    return false;
}

// An address definition or, failing that, a request: the text holds a ':'.
bool parse_address(Text16View text, size_t equals, ScriptAssembly& assembly) {
    // A definition has a ':' right in front of its first '='. Where its
    // right half is no address without a value, the whole text may still be
    // a request, which any ':' allows.
    Text16View name;
    const Text16View* definition = nullptr;
    Text16View address = text;
    if (equals != text.size && equals != 0 && text[equals - 1] == u':') {
        name = Text16View{text.units, equals - 1};
        definition = &name;
        address = Text16View{text.units + equals + 1, text.size - equals - 1};
    }
    for (;;) {
        auto parsed = parse_value_arg(address);
        if (parsed.is_ok() && !(definition && parsed.value().VALUE)) {
            assembly.add_address(parsed.value(), definition);
            return true;
        }
        if (!definition) return false;
        definition = nullptr;
        address = text;
    }
}

Result<void, ArgsError> parse_value_assignment(Text16View text, size_t equals,
                                               ScriptAssembly& assembly) {
    // The name's text, or the whole text when it holds no '='. A text that
    // starts with '$' has its '=' further on.
    if (equals == text.size || text[0] != u'$')
        return fail(ArgsError::unexpected_value(Text16View{text.units, equals}));
    // The value is read from the whole text, so "$x=1=2" fails as a whole.
    auto split = split_value_view(text);
    if (split.is_error()) return pass_error(split);
    assembly.add_assignment(Text16View{text.units + 1, equals - 1}, *split.value().VALUE);
    return {};
}

}  // namespace

// A frame of its own: inlined in the loop over the lines, its registers and
// those of the intake around it spill each other.
[[gnu::noinline]] Result<void, ArgsError> parse_forms(const FormText& form,
                                                      ScriptAssembly& assembly) {
    const Text16View text = form.text;
    // Only the last form's error reaches the caller, so the others only
    // tell whether they fit, and a form is not even tried where its first
    // test would fail.
    if (text.size != 0 && text[0] == u'@' && parse_keyword(text, assembly)) return {};
    if (form.colon && parse_address(text, form.equals, assembly)) return {};
    return parse_value_assignment(text, form.equals, assembly);
}

}  // namespace pk
