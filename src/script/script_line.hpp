#pragma once
// One line of a script: a request, a keyword, an address definition or a
// value assignment.

#include "cmdline/args.hpp"
#include "script/assembly.hpp"
#include "script/line_text.hpp"

namespace pk {

// The line without its surrounding blanks and one final carriage return;
// none for a comment line. Blanks go first, so "x \r" keeps its blank.
Optional<Text16> prepare_line(Text16View line);

// prepare_line as a view into its text: a script's lines are cut without a
// copy each.
Optional<Text16View> prepared_view(Text16View line);

// What the forms read of a prepared line: the text in front of its first
// '#' without surrounding blanks, or the line unchanged when it holds no
// '#'; where the first '=' stands in it and whether it holds a ':', which
// tell the forms that cannot fit from the others.
struct FormText {
    Text16View text;  // a view into the line
    size_t equals;    // the first '=', or text.size when there is none
    bool colon;
};
// In the header, so that the loop over every line stays in it.
inline FormText form_text(Text16View prepared) {
    // One pass over the text in front of any '#'.
    size_t end = 0;
    size_t equals = ~size_t{0};
    bool colon = false;
    // One bit for each of '#', ':' and '=', all below U+0040.
    constexpr uint64_t marks = uint64_t{1} << u'#' | uint64_t{1} << u':' | uint64_t{1} << u'=';
    for (; end < prepared.size; ++end) {
        const char16_t unit = prepared[end];
        if (unit >= 64 || (marks >> unit & 1) == 0) continue;
        if (unit == u'#') break;
        if (unit == u'=' && equals == ~size_t{0}) equals = end;
        if (unit == u':') colon = true;
    }
    const Text16View text =
        end < prepared.size ? trimmed(Text16View{prepared.units, end}) : prepared;
    // Blanks are no '=', so trimming moved it by the blanks in front.
    const size_t lead = static_cast<size_t>(text.units - prepared.units);
    return FormText{text, equals == ~size_t{0} ? text.size : equals - lead, colon};
}

// Tries the forms in order: keyword, address definition, request, value
// assignment, and hands the first that fits to `assembly`. When none fits,
// the value assignment's error is the line's, and `assembly` gets nothing.
Result<void, ArgsError> parse_forms(const FormText& form, ScriptAssembly& assembly);
inline Result<void, ArgsError> parse_script_line(Text16View prepared, ScriptAssembly& assembly) {
    return parse_forms(form_text(prepared), assembly);
}

}  // namespace pk
