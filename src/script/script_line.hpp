#pragma once
// One line of a script: a request, a keyword, an address definition or a
// value assignment.

#include "cmdline/args.hpp"
#include "script/assembly.hpp"

namespace pk {

// The line without its surrounding blanks and one final carriage return;
// none for a comment line. Blanks go first, so "x \r" keeps its blank.
Optional<Text16> prepare_line(Text16View line);

// The text in front of the first '#', without surrounding blanks; the text
// unchanged when it holds no '#'.
Text16 strip_comment(Text16View text);

// prepare_line and strip_comment as views into their text: a script's
// lines are cut without a copy each.
Optional<Text16View> prepared_view(Text16View line);
Text16View comment_stripped(Text16View text);

// Tries the forms in order: keyword, address definition, request, value
// assignment, and hands the first that fits to `assembly`. When none fits,
// the value assignment's error is the line's, and `assembly` gets nothing.
Result<void, ArgsError> parse_script_line(Text16View prepared, ScriptAssembly& assembly);

}  // namespace pk
