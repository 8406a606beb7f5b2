#pragma once
// The script text: the units read from standard input, made fit for Char16
// text in place.

#include "freestanding/optional.hpp"
#include "freestanding/text16.hpp"

namespace pk {

// Zero and the surrogates, U+D800 to U+DFFF.
inline bool unfit_for_text(char16_t unit) { return unit == 0 || (unit & 0xF800) == 0xD800; }

// Zero and surrogate units cannot stand in Char16 text, yet a UTF-16 file
// fed with '<' delivers them as they are. Dropping them could join the
// characters around them into a different request, so each one is kept as
// U+FFFD and marks its line: the line fails as a whole, reported in input
// order like any other failing line. Behind a '#' the unit is part of a
// comment, which is dropped whole anyway, so there it marks nothing.
// Files written by the shell's '>' begin with a byte-order mark; only that
// one is dropped, any later U+FEFF is a character.
struct ScriptText {
    // A view into the units it was made of; holds no zero unit and no
    // surrogate unit.
    Text16View text;
    // The first line (counted in line feeds) that held such a unit in front
    // of its first '#'. Parsing stops there, so later ones do not matter.
    Optional<size_t> first_broken_line;
};

// Makes `units` a script text where they are. The units in front of
// `fit_before` are known to hold no zero and no surrogate unit; they are not
// looked at again.
ScriptText script_text(Vector<char16_t>& units, size_t fit_before = 0);

}  // namespace pk
