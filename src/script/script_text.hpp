#pragma once
// The script text as it grows key by key from standard input.

#include "freestanding/optional.hpp"
#include "freestanding/text16.hpp"

namespace pk {

// Zero and surrogate units cannot stand in Char16 text, yet a UTF-16 file
// fed with '<' delivers them as they are. Dropping them could join the
// characters around them into a different request, so each one is kept as
// U+FFFD and marks its line: the line fails as a whole, reported in input
// order like any other failing line. Behind a '#' the unit is part of a
// comment, which is dropped whole anyway, so there it marks nothing.
class ScriptText {
public:
    // Room for `count` units, so appends up to them allocate nothing.
    void reserve(size_t count) { text_.reserve(count); }
    void append(char16_t unit);

    // Holds no zero unit and no surrogate unit.
    const Text16& text() const { return text_; }
    // The first line (counted in line feeds) that held such a unit in front
    // of its first '#'. Parsing stops there, so later ones do not matter.
    Optional<size_t> first_broken_line() const { return first_broken_line_; }

private:
    Text16 text_;
    Optional<size_t> first_broken_line_;
    size_t line_ = 0;
    bool in_comment_ = false;
    bool started_ = false;
};

}  // namespace pk
