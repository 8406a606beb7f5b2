#pragma once
// The parsed lines of a script turned into the request set.

#include "cmdline/args.hpp"
#include "script/script_line.hpp"

namespace pk {

// One write per value assignment, in input order, each at the address of the
// first definition of its name anywhere in the script.
Result<Vector<ValueArg>, ArgsError> resolve_assignments(const Vector<ScriptLine>& lines);

// Plain requests first, then the writes made from assignments; keyword lines
// set their switches wherever they stand. A size above a 64-bit value, or a
// value wider than its VALUE_SIZE, is refused as on the command line, for
// the first such request in run order.
Result<Args, ArgsError> assemble_args(Vector<ScriptLine> lines);

}  // namespace pk
