#pragma once
// How a firmware status reads in messages: its UEFI name ("NOT_FOUND"), or
// "Status(8)", the code in decimal, for a code without one.

#include "firmware/console.hpp"
#include "firmware/services.hpp"
#include "freestanding/text16.hpp"

namespace pk {

// The name, or null for a code without one. Does not allocate.
const char* status_name(Status code);

// Appends the status as messages write it.
template <typename Text>
Text& append_status(Text& text, Status code) {
    if (const char* name = status_name(code)) return text.append(name);
    return text.append("Status(").append_decimal(code).append(")");
}
// The same, straight into a line on the console: the fatal path's, which
// must not allocate.
void put_status(console::Writer& line, Status code);

Text16 status_text(Status code);

// The values a message pattern fills in. A pattern is ASCII text with
// control characters where values go: \1 `text`, \2 `ascii`, and for each
// of \3 (a status), \4 (hexadecimal, at least `hex_digits` digits) and \5
// (decimal) the next of `numbers`.
struct Fills {
    Text16View text;
    const char* ascii = "";
    uint64_t numbers[3] = {};
    size_t hex_digits = 1;
};

// The pattern with its values filled in: the one builder of the messages.
Text16 fill_in(const char* pattern, const Fills& fills);

}  // namespace pk
