#include "script/assembly.hpp"

namespace pk {

namespace {

// The slot of `name` in a table of positions in `names` plus one (0: a
// free slot), open addressing with the FNV-1a hash of its units; or the free
// slot where it would go. The table has a power of two slots.
size_t slot_of(const Vector<size_t>& slots, const Vector<Text16View>& names,
               const Text16View& name) {
    uint32_t hash = 0x811c9dc5;
    for (char16_t unit : name) hash = (hash ^ unit) * 0x01000193;
    const size_t mask = slots.size() - 1;
    size_t slot = static_cast<size_t>(hash) & mask;
    while (slots[slot] != 0 && !(names[slots[slot] - 1] == name)) slot = (slot + 1) & mask;
    return slot;
}

// Every form's request goes into its list through this one copy, so the
// copy of a whole request is not repeated at each place.
[[gnu::noinline]] ValueArg& append_request(Vector<ValueArg>& list, const ValueArg& request) {
    list.push_back(request);
    return list.back();
}

}  // namespace

void ScriptAssembly::add_address(const ValueArg& address, const Text16View* definition_name) {
    Vector<ValueArg>* list = &args_.values;
    if (definition_name) {
        definition_names_.push_back(*definition_name);
        list = &definitions_;
    }
    append_request(*list, address);
}

void ScriptAssembly::add_assignment(Text16View name, uint64_t value) {
    assignments_.push_back(ScriptAssignment{name, value});
}

Result<void, ArgsError> ScriptAssembly::finish() {
    if (!assignments_.empty()) {
        // The first of equal names, found by hashing in a table at most half
        // full. In input order, so a name already there keeps its slot.
        size_t slot_count = 16;
        while (slot_count < 2 * definition_names_.size()) slot_count *= 2;
        Vector<size_t> slots = Vector<size_t>::zero_filled(slot_count);
        for (size_t i = 0; i < definition_names_.size(); ++i) {
            size_t& slot = slots[slot_of(slots, definition_names_, definition_names_[i])];
            if (slot == 0) slot = i + 1;
        }
        for (const ScriptAssignment& assignment : assignments_) {
            const size_t found = slots[slot_of(slots, definition_names_, assignment.name)];
            if (found == 0) return fail(ArgsError::unexpected_value(assignment.name));
            const ValueArg& address = definitions_[found - 1];
            append_request(args_.values, address).VALUE = assignment.value;
        }
    }
    return check_value_sizes(args_.values);
}

}  // namespace pk
