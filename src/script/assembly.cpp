#include "script/assembly.hpp"

namespace pk {

Result<Vector<ValueArg>, ArgsError> resolve_assignments(const Vector<ScriptLine>& lines) {
    Vector<const ScriptLine*> definitions;
    for (const ScriptLine& line : lines)
        if (line.kind == ScriptLine::Kind::AddressDefinition) definitions.push_back(&line);

    Vector<ValueArg> writes;
    for (const ScriptLine& line : lines) {
        if (line.kind != ScriptLine::Kind::ValueAssignment) continue;
        const ScriptLine* found = nullptr;
        for (const ScriptLine* definition : definitions) {
            if (definition->name == line.name) {
                found = definition;
                break;
            }
        }
        if (found == nullptr) return fail(ArgsError::unexpected_value(line.name));
        ValueArg write = found->address;
        write.VALUE = line.value;
        writes.push_back(move(write));
    }
    return writes;
}

Result<Args, ArgsError> assemble_args(Vector<ScriptLine> lines) {
    Vector<ValueArg> writes = TRY(resolve_assignments(lines));
    Args args;
    for (ScriptLine& line : lines) {
        switch (line.kind) {
            case ScriptLine::Kind::Request:
                args.values.push_back(move(line.address));
                break;
            case ScriptLine::Kind::Keyword:
                args.set(line.flag);  // no keyword asks for help
                break;
            case ScriptLine::Kind::AddressDefinition:
            case ScriptLine::Kind::ValueAssignment:
                break;
        }
    }
    for (ValueArg& write : writes) args.values.push_back(move(write));
    TRY(check_value_sizes(args.values));
    return args;
}

}  // namespace pk
