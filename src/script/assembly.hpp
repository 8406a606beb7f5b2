#pragma once
// The parsed lines of a script turned into the request set.

#include "cmdline/args.hpp"

namespace pk {

// An assignment line: the name it gives and the value it writes there.
struct ScriptAssignment {
    Text16View name;
    uint64_t value;
};

// Takes a script's lines in input order. Plain requests go first, then the
// writes made from assignments, each one at the address of the first
// definition of its name anywhere in the script; keyword lines set their
// switches wherever they stand. All of it goes into `args`, whose text
// holds the lines' units.
class ScriptAssembly {
public:
    explicit ScriptAssembly(Args& args) : args_(args) {}

    // The meaning of one line each. Names and addresses are views into the
    // lines' text, kept exactly.
    void add_keyword(Flag flag) { args_.set(flag); }  // never Help
    // A request or, with a name, an address definition, never with VALUE.
    void add_address(const ValueArg& address, const Text16View* definition_name);
    void add_assignment(Text16View name, uint64_t value);

    // Resolves the assignments: the first one, in input order, whose name
    // has no definition fails. A size above a 64-bit value, or a value wider
    // than its VALUE_SIZE, is refused as on the command line, for the first
    // such request in run order.
    Result<void, ArgsError> finish();

    // The definitions and assignments taken so far, in input order.
    const Vector<Text16View>& definition_names() const { return definition_names_; }
    const Vector<ValueArg>& definitions() const { return definitions_; }
    const Vector<ScriptAssignment>& assignments() const { return assignments_; }

private:
    Args& args_;
    // The definitions' names and, at the same positions, their addresses;
    // the assignments in input order.
    Vector<Text16View> definition_names_;
    Vector<ValueArg> definitions_;
    Vector<ScriptAssignment> assignments_;
};

}  // namespace pk
