#include "script/assembly.hpp"

namespace pk {

namespace {

uint64_t name_hash(Text16View name) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the units
    for (char16_t unit : name) hash = (hash ^ unit) * 0x100000001b3ull;
    return hash;
}

// The first definition of each name, found by hashing: open addressing in a
// table at most half full.
class DefinitionIndex {
public:
    explicit DefinitionIndex(const Vector<ScriptLine>& lines) {
        size_t definitions = 0;
        for (const ScriptLine& line : lines)
            if (line.kind == ScriptLine::Kind::AddressDefinition) ++definitions;
        size_t slots = 16;
        while (slots < 2 * definitions) slots *= 2;
        mask_ = slots - 1;
        slots_ = Vector<const ScriptLine*>::zero_filled(slots);
        // In input order, and a name already there keeps its slot.
        for (const ScriptLine& line : lines) {
            if (line.kind != ScriptLine::Kind::AddressDefinition) continue;
            const ScriptLine*& slot = slots_[slot_of(line.name)];
            if (slot == nullptr) slot = &line;
        }
    }

    const ScriptLine* find(Text16View name) const { return slots_[slot_of(name)]; }

private:
    // The slot holding `name`, or the free one where it would go.
    size_t slot_of(Text16View name) const {
        size_t slot = static_cast<size_t>(name_hash(name)) & mask_;
        while (slots_[slot] != nullptr && !(slots_[slot]->name.view() == name))
            slot = (slot + 1) & mask_;
        return slot;
    }

    Vector<const ScriptLine*> slots_;
    size_t mask_ = 0;
};

}  // namespace

Result<Vector<ValueArg>, ArgsError> resolve_assignments(const Vector<ScriptLine>& lines) {
    const DefinitionIndex definitions(lines);
    Vector<ValueArg> writes;
    for (const ScriptLine& line : lines) {
        if (line.kind != ScriptLine::Kind::ValueAssignment) continue;
        const ScriptLine* found = definitions.find(line.name);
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
