#include "variables/value_access.hpp"

#include "variables/lookup.hpp"

namespace pk {
namespace {

// Out of line: both failures of the access take it, and name the variable
// for all of them.
[[gnu::noinline]] Result<WriteOutcome, VarError> failed_access(Result<void, VarError>& failed,
                                                               const Text16View& name) {
    name_failure(failed, name);
    return pass_error(failed);
}

// What follows a lookup that found the variable.
Result<void, VarError> access(LoadedVar& variable, RuntimeServiceCalls runtime, uint64_t offset,
                              uint64_t value_size, uint8_t* bytes, const WriteMode* write,
                              ValueBytes& found, WriteOutcome& outcome) {
    // offset + value_size <= var_size, without letting the sum wrap.
    const uint64_t var_size = variable.content.size();
    if (offset > var_size || value_size > var_size - offset)
        return var_failure(VarError::Kind::OutOfRange, offset, value_size, var_size);
    uint8_t* target = variable.content.data() + offset;
    if (write == nullptr) {
        __builtin_memcpy(bytes, target, static_cast<size_t>(value_size));
        return {};
    }

    // Compared with the content just read, so an earlier request of the same
    // run that stored these bytes makes this one a no-op.
    if (write->write_on_demand) {
        if (__builtin_memcmp(target, bytes, static_cast<size_t>(value_size)) == 0) return {};
    }

    // A firmware that reports a size of 0 breaks the rule that variables are
    // never empty; storing such a content back would be a SetVariable with
    // DataSize 0, which deletes the variable. Only a write of no bytes gets
    // here, and it has nothing to change.
    if (variable.content.empty()) return {};

    // Checked after the skips, which store nothing and so cannot lose the
    // variable whatever its attributes, and before a dry run ends, which
    // answers as the real run would.
    if (!grants_access(variable.attributes))
        return var_failure(VarError::Kind::NoAccessAttributes, variable.attributes);

    // A dry run ends short of the one call that changes anything, with the
    // bytes it would have replaced.
    if (write->dry_run) {
        found.set_size(static_cast<size_t>(value_size));
        __builtin_memcpy(found.data(), target, found.size());
        outcome = WriteOutcome::WouldStore;
        return {};
    }

    __builtin_memcpy(target, bytes, static_cast<size_t>(value_size));
    // The whole variable goes back, with its own name, GUID and attributes.
    auto stored = runtime.set_variable(variable.name.units, variable.vendor, variable.attributes,
                                       var_size, variable.content.data());
    if (stored.is_error()) return var_failure(VarError::Kind::WriteFailed, stored.error());
    outcome = WriteOutcome::Stored;
    return {};
}

}  // namespace

// Kept a call of its own in the image: inlined into the requests' loop
// together with the walk, it made the image larger.
[[gnu::noinline]] Result<WriteOutcome, VarError> access_value(
    RuntimeServiceCalls runtime, Text16View name, Optional<uint64_t> var_id, uint64_t offset,
    uint64_t value_size, uint8_t* bytes, const WriteMode* write, ValueBytes& found) {
    LoadedVar variable;
    WriteOutcome outcome = WriteOutcome::Skipped;
    {
        auto looked_up = look_up_variable(runtime, name, var_id, variable);
        if (looked_up.is_error()) return failed_access(looked_up, name);
    }
    auto done = access(variable, runtime, offset, value_size, bytes, write, found, outcome);
    if (done.is_error()) return failed_access(done, name);
    return outcome;
}

}  // namespace pk
