#pragma once
// What standard input holds. The shell's '<' hands a file over two bytes per
// key stroke, low byte first, whatever the file is: a UTF-16LE script
// arrives as its own units, a file from an ordinary editor (ASCII or UTF-8)
// as pairs of bytes.

#include "freestanding/text16.hpp"
#include "script/script_text.hpp"

namespace pk {

enum class ScriptEncoding { Utf16, Utf8Bytes };

// A byte file holds no zero byte, so each of its units is U+0100 or above,
// save the last one of an odd-length file: its partner byte is the zeroed
// high byte of the key stroke. A UTF-16LE script holds units below U+0100
// on every line that does anything (':', '@', '$', blanks, '#', CR, LF), and
// one that starts with a byte-order mark is UTF-16LE whatever follows.
ScriptEncoding script_encoding(Text16View received);

// The script text of the units read from standard input, made where they
// are: UTF-16LE units stay as they came; a byte file's bytes are decoded as
// UTF-8 first. The units in front of `fit_before` hold no zero and no
// surrogate unit.
ScriptText script_text_from_units(Vector<char16_t>& received, size_t fit_before = 0);

}  // namespace pk
