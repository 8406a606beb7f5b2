#include "script/assembly.hpp"

namespace pk {

namespace {

uint64_t name_hash(Text16View name) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the units
    for (char16_t unit : name) hash = (hash ^ unit) * 0x100000001b3ull;
    return hash;
}

// The first of equal names, found by hashing: open addressing in a table at
// most half full, holding positions in `names` plus one (0: a free slot).
class FirstByName {
public:
    explicit FirstByName(const Vector<Text16View>& named) : named_(named) {
        size_t slots = 16;
        while (slots < 2 * named.size()) slots *= 2;
        mask_ = slots - 1;
        slots_ = Vector<size_t>::zero_filled(slots);
        // In input order, and a name already there keeps its slot.
        for (size_t i = 0; i < named.size(); ++i) {
            size_t& slot = slots_[slot_of(named[i])];
            if (slot == 0) slot = i + 1;
        }
    }

    // The position of the first such name, or none.
    Optional<size_t> find(Text16View name) const {
        const size_t slot = slots_[slot_of(name)];
        if (slot == 0) return none;
        return slot - 1;
    }

private:
    // The slot holding `name`, or the free one where it would go.
    size_t slot_of(Text16View name) const {
        size_t slot = static_cast<size_t>(name_hash(name)) & mask_;
        while (slots_[slot] != 0 && !(named_[slots_[slot] - 1] == name)) slot = (slot + 1) & mask_;
        return slot;
    }

    const Vector<Text16View>& named_;
    Vector<size_t> slots_;
    size_t mask_ = 0;
};

}  // namespace

void ScriptAssembly::add(const ScriptLine& line) {
    switch (line.kind) {
        case ScriptLine::Kind::Request:
            args_.values.push_back(line.address);
            break;
        case ScriptLine::Kind::Keyword:
            args_.set(line.flag);  // no keyword asks for help
            break;
        case ScriptLine::Kind::AddressDefinition:
            definition_names_.push_back(line.name);
            definitions_.push_back(line.address);
            break;
        case ScriptLine::Kind::ValueAssignment: {
            ValueArg assignment;
            assignment.VAR_NAME = line.name;
            assignment.VALUE = line.value;
            assignments_.push_back(assignment);
            break;
        }
    }
}

Result<void, ArgsError> ScriptAssembly::resolve_assignments() {
    if (assignments_.empty()) return {};
    const FirstByName definitions(definition_names_);
    for (const ValueArg& assignment : assignments_) {
        const Optional<size_t> found = definitions.find(assignment.VAR_NAME);
        if (!found) return fail(ArgsError::unexpected_value(assignment.VAR_NAME));
        ValueArg write = definitions_[*found];
        write.VALUE = assignment.VALUE;
        args_.values.push_back(write);
    }
    return {};
}

Result<void, ArgsError> ScriptAssembly::finish() {
    TRY(resolve_assignments());
    return check_value_sizes(args_.values);
}

}  // namespace pk
