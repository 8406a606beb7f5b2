#pragma once
// The two cuts that only script lines need.

#include "freestanding/optional.hpp"
#include "freestanding/text16.hpp"

namespace pk {

// Blanks are the space and the tab; carriage returns are not blanks.
bool is_blank(char16_t unit);

// The text from its first to its last non-blank character. A text with no
// non-blank character comes back whole, so blanks alone stay blanks.
Text16 trim_blanks(Text16View text);
// trim_blanks as a view into the text.
Text16View trimmed(Text16View text);

struct Halves {
    Text16 left;
    Text16 right;
};

// Cuts at the first `separator` only; none when it does not occur.
Optional<Halves> split_once(Text16View text, char16_t separator);

// split_once as views into the text.
struct HalfViews {
    Text16View left;
    Text16View right;
};
Optional<HalfViews> split_once_view(Text16View text, char16_t separator);

}  // namespace pk
