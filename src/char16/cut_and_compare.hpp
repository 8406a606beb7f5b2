#pragma once
// Cutting, stripping and comparing Char16 texts: the rules both intakes share.

#include "freestanding/optional.hpp"
#include "freestanding/text16.hpp"

namespace pk {

bool is_surrogate(char16_t unit);

// Cuts at every separator. An empty piece between separators counts; one
// empty piece at the very end is dropped, so "a:" gives one piece and ""
// none. The text must hold no surrogate units.
Vector<Text16> split_text(Text16View text, char16_t separator);

// The text without its last character when that character is `last`.
Optional<Text16> strip_last_char(Text16View text, char16_t last);

// True when either text is a prefix of the other: switches and keywords may
// be shortened or carry a tail.
bool keyword_matches(Text16View text, const char* keyword);

// The text as it appears in messages: surrogate units become U+FFFD.
Text16 message_text(Text16View text);

}  // namespace pk
