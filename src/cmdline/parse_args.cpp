#include "cmdline/parse_args.hpp"

namespace pk {
Result<Args, ArgsError> parse_args(BootServices, Handle) { return fail(ArgsError::of(ArgsError::Kind::NoArguments)); }
}  // namespace pk
