#pragma once
// Requests read as a script from standard input.

#include "cmdline/args.hpp"
#include "firmware/services.hpp"

namespace pk {

// Reads standard input until no key stroke is pending, decodes it (a
// UTF-16LE script as it is, a byte file as UTF-8), then parses every line;
// nothing of a faulty script is to be run. `first_key` is a key stroke
// the caller already polled and that belongs in front of the input. The
// requests and keywords go into `args`, whose text then holds the units
// that they, and the texts of any error, are views into.
Result<void, ArgsError> read_script(SystemTableCalls system, Args& args,
                                    Optional<KeyStroke> first_key = none);

}  // namespace pk
