#include "script/script_line.hpp"

#include "char16/cut_and_compare.hpp"
#include "cmdline/value_grammar.hpp"
#include "script/line_text.hpp"

namespace pk {

Optional<Text16View> prepared_view(Text16View line) {
    Text16View text = trimmed(line);
    if (text.size != 0 && text[0] == u'#') return none;
    if (text.size != 0 && text[text.size - 1] == u'\r')
        return Text16View{text.units, text.size - 1};
    return text;
}

Optional<Text16> prepare_line(Text16View line) {
    Optional<Text16View> prepared = prepared_view(line);
    if (!prepared) return none;
    return Text16(*prepared);
}

Text16View comment_stripped(Text16View text) {
    for (size_t i = 0; i < text.size; ++i)
        if (text[i] == u'#') return trimmed(Text16View{text.units, i});
    return text;
}

Text16 strip_comment(Text16View text) { return Text16(comment_stripped(text)); }

Result<void, ArgsError> parse_script_line(Text16View prepared, ScriptLine& line) {
    // One pass over the text in front of any '#' finds its first '=' and
    // its first ':', which tell the forms that cannot fit from the others.
    constexpr size_t absent = ~size_t{0};
    size_t end = 0;
    size_t equals = absent;
    size_t colon = absent;
    // One bit for each of '#', ':' and '=', all below U+0040.
    constexpr uint64_t marks = uint64_t{1} << u'#' | uint64_t{1} << u':' | uint64_t{1} << u'=';
    for (; end < prepared.size; ++end) {
        const char16_t unit = prepared[end];
        if (unit >= 64 || (marks >> unit & 1) == 0) continue;
        if (unit == u'#') break;
        if (unit == u'=' && equals == absent) equals = end;
        if (unit == u':' && colon == absent) colon = end;
    }
    const Text16View text =
        end < prepared.size ? trimmed(Text16View{prepared.units, end}) : prepared;
    const size_t lead = static_cast<size_t>(text.units - prepared.units);
    // Only the last form's error reaches the caller; the others are dropped,
    // so a form is not even tried where its first test would fail.
    if (text.size != 0 && text[0] == u'@' && parse_keyword(text, line).is_ok()) return {};
    // A definition has a ':' right in front of its first '='.
    if (equals != absent && equals > lead && prepared[equals - 1] == u':' &&
        parse_address_definition(text, line).is_ok())
        return {};
    // A request has a ':'.
    if (colon != absent) {
        auto request = parse_value_arg(text);
        if (request.is_ok()) {
            line.kind = ScriptLine::Kind::Request;
            line.address = request.value();
            return {};
        }
    }
    return parse_value_assignment(text, line);
}

Result<void, ArgsError> parse_keyword(Text16View text, ScriptLine& line) {
    if (text.size == 0 || text[0] != u'@') return fail(ArgsError::unexpected_value(text));
    Text16View rest{text.units + 1, text.size - 1};
    // Reboot comes first, so a bare '@' means reboot; dry_run last, so that
    // "@" is still reboot and "@d" selects it.
    static constexpr Flag flags[] = {Flag::Reboot, Flag::WriteOnDemand, Flag::DryRun};
    const char* const keywords = "reboot\0write_on_demand\0dry_run";
    for (size_t i = 0; i < 3; ++i) {
        if (!keyword_matches(rest, nth_text(keywords, i))) continue;
        line.kind = ScriptLine::Kind::Keyword;
        line.flag = flags[i];
        return {};
    }
    return fail(ArgsError::unexpected_value(text));
}

Result<void, ArgsError> parse_address_definition(Text16View text, ScriptLine& line) {
    Optional<HalfViews> halves = split_once_view(text, u'=');
    if (!halves) return fail(ArgsError::unexpected_value(text));
    // The name is what stands in front of the ':' that ends the left half.
    const Text16View left = halves->left;
    if (left.size == 0 || left[left.size - 1] != u':')
        return fail(ArgsError::unexpected_value(text));
    auto address = parse_value_arg(halves->right);
    if (address.is_error()) return fail(address.error());
    if (address.value().VALUE)
        return fail(ArgsError::with_text(ArgsError::Kind::DefinitionWithValue, halves->right));
    line.kind = ScriptLine::Kind::AddressDefinition;
    line.name = Text16View{left.units, left.size - 1};
    line.address = address.value();
    return {};
}

Result<void, ArgsError> parse_value_assignment(Text16View text, ScriptLine& line) {
    Optional<HalfViews> halves = split_once_view(text, u'=');
    if (!halves) return fail(ArgsError::unexpected_value(text));
    const Text16View left = halves->left;
    if (left.size == 0 || left[0] != u'$') return fail(ArgsError::unexpected_value(left));
    // The value is read from the whole text, so "$x=1=2" fails as a whole.
    auto split = split_value_view(text);
    if (split.is_error()) return fail(split.error());
    line.kind = ScriptLine::Kind::ValueAssignment;
    line.name = Text16View{left.units + 1, left.size - 1};
    line.value = *split.value().VALUE;
    return {};
}

}  // namespace pk
