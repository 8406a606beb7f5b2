#pragma once
// The command line: the image's load options turned into a request set.

#include "cmdline/args.hpp"
#include "firmware/services.hpp"

namespace pk {

// Opens the running image's loaded-image protocol exclusively, reads its
// load options and closes it again before returning. Fills `args`, a fresh
// set, whose text also holds what an error's texts are views into.
Result<void, ArgsError> parse_args(BootServiceCalls boot, Handle image, Args& args);

// The load options as one Char16 text that borrows the options memory,
// without a leading byte-order mark.
Result<Text16View, OptionsError> load_options_text(const void* load_options,
                                                   uint32_t load_options_size);

Optional<Flag> parse_flag(Text16View word);

}  // namespace pk
