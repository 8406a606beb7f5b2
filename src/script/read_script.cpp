#include "script/read_script.hpp"

#include "script/assembly.hpp"
#include "script/script_encoding.hpp"
#include "script/script_line.hpp"

namespace pk {
namespace {

constexpr size_t first_chunk_units = 1024;
constexpr size_t no_unit_unfit = ~size_t{0};

// Polls until no key stroke is pending; special keys (ScanCode other than 0)
// leave no trace, every other unit is kept as it came. What the units mean
// (UTF-16LE, or a byte file delivered two bytes per unit) can only be told
// once all of them are in. Answers how many units in front hold no unit
// unfit for Char16 text, or none when a poll failed.
Optional<size_t> read_input(ConsoleInputCalls input, Optional<KeyStroke> key,
                            Vector<char16_t>& units) {
    // Units go straight into memory that doubles when full. Till the first
    // unit unfit for Char16 text turns up, the script text need not look at
    // them again.
    units.resize_for_overwrite(first_chunk_units);
    size_t count = 0;
    size_t fit_before = no_unit_unfit;
    // The loop polls in one place; a key that came with the call enters it
    // behind the poll.
    if (key) goto take_key;
    for (;;) {
        {
            auto polled = input.read_key_stroke();
            if (polled.is_error()) return none;
            key = polled.value();
        }
        if (!key) break;
    take_key:
        if (key->scan_code == 0) {
            if (count == units.size()) units.resize_for_overwrite(2 * count);
            const char16_t unit = key->unicode_char;
            // Units from U+0001 to U+D7FF, all that a script needs, pass the
            // first test alone.
            if (static_cast<char16_t>(unit - 1) >= 0xD7FF && unfit_for_text(unit))
                fit_before = min(fit_before, count);
            units[count++] = unit;
        }
    }
    units.resize_for_overwrite(count);
    return fit_before == no_unit_unfit ? count : fit_before;
}

// Every line is parsed before the assembly is finished, so the first failing
// line wins over an undefined name anywhere in the script.
Result<void, ArgsError> assemble_lines(const ScriptText& script, ScriptAssembly& assembly) {
    const Text16View text = script.text;
    const size_t broken = script.first_broken_line ? *script.first_broken_line : ~size_t{0};
    // The lines are split_text's pieces, as views: an empty last piece is
    // not a line.
    size_t index = 0;
    for (size_t start = 0; start < text.size; ++index) {
        size_t end = start;
        while (end < text.size && text[end] != u'\n') ++end;
        const Text16View line{text.units + start, end - start};
        start = end + 1;
        Optional<Text16View> prepared = prepared_view(line);
        if (!prepared) continue;
        const FormText form = form_text(*prepared);
        if (index == broken) return fail(ArgsError::unexpected_value(form.text));
        TRY(parse_forms(form, assembly));
    }
    return assembly.finish();
}

}  // namespace

// Kept out of its caller: as a frame of its own its registers do not depend
// on what the command-line intake around it holds.
__attribute__((noinline)) Result<void, ArgsError> read_script(SystemTableCalls system, Args& args,
                                                              Optional<KeyStroke> first_key) {
    Vector<char16_t> units;
    const Optional<size_t> fit_before = read_input(system.console_input(), first_key, units);
    if (!fit_before) return fail(ArgsError::of(ArgsError::Kind::StdinReadFailed));
    const ScriptText script = script_text_from_units(units, *fit_before);
    // The units stay where they are when the args take them over.
    args.text = RequestText(move(units));
    ScriptAssembly assembly(args);
    return assemble_lines(script, assembly);
}

}  // namespace pk
