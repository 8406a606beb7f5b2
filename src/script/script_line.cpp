#include "script/script_line.hpp"

#include "char16/cut_and_compare.hpp"
#include "cmdline/value_grammar.hpp"
#include "script/line_text.hpp"

namespace pk {

ScriptLine ScriptLine::keyword(Flag flag) {
    ScriptLine line{Kind::Keyword};
    line.flag = flag;
    return line;
}

ScriptLine ScriptLine::address_definition(Text16View name, const ValueArg& address) {
    ScriptLine line{Kind::AddressDefinition};
    line.name = name;
    line.address = address;
    return line;
}

ScriptLine ScriptLine::request(const ValueArg& request) {
    ScriptLine line{Kind::Request};
    line.address = request;
    return line;
}

ScriptLine ScriptLine::value_assignment(Text16View name, uint64_t value) {
    ScriptLine line{Kind::ValueAssignment};
    line.name = name;
    line.value = value;
    return line;
}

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

Result<ScriptLine, ArgsError> parse_script_line(Text16View prepared) {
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
    if (text.size != 0 && text[0] == u'@')
        if (auto keyword = parse_keyword(text); keyword.is_ok()) return keyword.release_value();
    // A definition has a ':' right in front of its first '='.
    if (equals != absent && equals > lead && prepared[equals - 1] == u':')
        if (auto definition = parse_address_definition(text); definition.is_ok())
            return definition.release_value();
    // A request has a ':'.
    if (colon != absent)
        if (auto request = parse_value_arg(text); request.is_ok())
            return ScriptLine::request(request.value());
    return parse_value_assignment(text);
}

Result<ScriptLine, ArgsError> parse_keyword(Text16View text) {
    if (text.size == 0 || text[0] != u'@') return fail(ArgsError::unexpected_value(text));
    Text16View rest{text.units + 1, text.size - 1};
    // Reboot comes first, so a bare '@' means reboot.
    if (keyword_matches(rest, "reboot")) return ScriptLine::keyword(Flag::Reboot);
    if (keyword_matches(rest, "write_on_demand")) return ScriptLine::keyword(Flag::WriteOnDemand);
    // Last, so that "@" is still reboot; "@d" selects it.
    if (keyword_matches(rest, "dry_run")) return ScriptLine::keyword(Flag::DryRun);
    return fail(ArgsError::unexpected_value(text));
}

Result<ScriptLine, ArgsError> parse_address_definition(Text16View text) {
    Optional<HalfViews> halves = split_once_view(text, u'=');
    if (!halves) return fail(ArgsError::unexpected_value(text));
    // The name is what stands in front of the ':' that ends the left half.
    const Text16View left = halves->left;
    if (left.size == 0 || left[left.size - 1] != u':')
        return fail(ArgsError::unexpected_value(text));
    ValueArg address = TRY(parse_value_arg(halves->right));
    if (address.VALUE)
        return fail(ArgsError::with_text(ArgsError::Kind::DefinitionWithValue, halves->right));
    return ScriptLine::address_definition(Text16View{left.units, left.size - 1}, address);
}

Result<ScriptLine, ArgsError> parse_value_assignment(Text16View text) {
    Optional<HalfViews> halves = split_once_view(text, u'=');
    if (!halves) return fail(ArgsError::unexpected_value(text));
    const Text16View left = halves->left;
    if (left.size == 0 || left[0] != u'$') return fail(ArgsError::unexpected_value(left));
    // The value is read from the whole text, so "$x=1=2" fails as a whole.
    AddressAndValueView split = TRY(split_value_view(text));
    return ScriptLine::value_assignment(Text16View{left.units + 1, left.size - 1}, *split.VALUE);
}

}  // namespace pk
