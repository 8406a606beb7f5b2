#include "script/read_script.hpp"

#include "char16/cut_and_compare.hpp"
#include "firmware/fatal.hpp"
#include "script/assembly.hpp"
#include "script/script_encoding.hpp"
#include "script/script_line.hpp"
#include "script/script_text.hpp"

namespace pk {
namespace {

// Polls until no key stroke is pending; special keys (ScanCode other than 0)
// leave no trace, every other unit is kept as it came. What the units mean
// (UTF-16LE, or a byte file delivered two bytes per unit) can only be told
// once all of them are in.
Result<ScriptText, ArgsError> read_input(ConsoleInputCalls input, Optional<KeyStroke> first_key) {
    Vector<char16_t> units;
    auto take = [&](KeyStroke key) {
        if (key.scan_code == 0) units.push_back(key.unicode_char);
    };
    if (first_key) take(*first_key);
    for (;;) {
        auto key = input.read_key_stroke();
        if (key.is_error()) return fail(ArgsError::of(ArgsError::Kind::StdinReadFailed));
        if (!key.value()) break;
        take(*key.value());
    }
    return script_text_from_units(Text16View{units.data(), units.size()});
}

// Every line is parsed before anything is assembled, so the first failing
// line wins over an undefined name anywhere in the script.
Result<Vector<ScriptLine>, ArgsError> parse_lines(const ScriptText& script) {
    // The lines are split_text's pieces, as views: an empty last piece is
    // not a line.
    const Text16View text = script.text();
    Vector<ScriptLine> parsed;
    const Optional<size_t> broken = script.first_broken_line();
    size_t start = 0;
    size_t index = 0;
    for (size_t end = 0; end <= text.size; ++end) {
        if (end < text.size) {
            // The script text holds no surrogate; one here is our bug.
            if (is_surrogate(text[end])) fatal("Invalid bytes in arguments");
            if (text[end] != u'\n') continue;
        } else if (start == text.size) {
            break;
        }
        const Text16View line{text.units + start, end - start};
        start = end + 1;
        const size_t i = index++;
        Optional<Text16View> prepared = prepared_view(line);
        if (!prepared) continue;
        if (broken && i == *broken)
            return fail(ArgsError::unexpected_value(comment_stripped(*prepared)));
        parsed.push_back(TRY(parse_script_line(*prepared)));
    }
    return parsed;
}

}  // namespace

Result<Args, ArgsError> read_script(SystemTableCalls system, Optional<KeyStroke> first_key) {
    Vector<ScriptLine> lines;
    {
        ScriptText script = TRY(read_input(system.console_input(), first_key));
        lines = TRY(parse_lines(script));
    }
    return assemble_args(move(lines));
}

}  // namespace pk
