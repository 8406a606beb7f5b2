#pragma once
// The parsed lines of a script turned into the request set.

#include "cmdline/args.hpp"
#include "script/script_line.hpp"

namespace pk {

// Takes a script's lines in input order. Plain requests go first, then the
// writes made from assignments, each one at the address of the first
// definition of its name anywhere in the script; keyword lines set their
// switches wherever they stand. All of it goes into `args`, whose text
// holds the lines' units.
class ScriptAssembly {
public:
    explicit ScriptAssembly(Args& args) : args_(args) {}
    void add(const ScriptLine& line);

    // Resolves the assignments: the first one, in input order, whose name
    // has no definition fails. A size above a 64-bit value, or a value wider
    // than its VALUE_SIZE, is refused as on the command line, for the first
    // such request in run order.
    Result<void, ArgsError> finish();

private:
    Args& args_;
    // Only vectors of the element types that the request set holds: the
    // definitions' names and, at the same positions, their addresses; each
    // assignment as its line's address: VAR_NAME the definition's name,
    // VALUE what the write stores.
    Vector<Text16View> definition_names_;
    Vector<ValueArg> definitions_;
    Vector<ValueArg> assignments_;
};

}  // namespace pk
