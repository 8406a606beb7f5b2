#include "variables/var_error.hpp"

#include "firmware/status_text.hpp"
#include "freestanding/packed_text.hpp"

namespace pk {
namespace {

// In the order of VarError::Kind.
constexpr auto& patterns = PK_PACKED(
    "Error while enumerating UEFI variables with code \3\0"
    "No variable with specified name found\0"
    "Please re-run with variable id as shown in the above table\0"
    "Error while getting size of variable \1 with code \3\0"
    "Error while getting content of variable \1 with code \3\0"
    "Specified offset 0x\4 and value size 0x\4 exceeds variable size 0x\4\0"
    "Error while setting content of variable \1 with code \3\0"
    // Ids as the table of same-named variables shows them; there are at
    // least two candidates whenever an id is looked at.
    "Variable id 0x\4 not found: the variables with specified name have ids 0x0 to 0x\4\0"
    "Variable \1 was reported as 0x\4 bytes but read as 0x\4 bytes\0"
    "Variable \1 was read with attributes 0x\4, which grant no access: writing it back would "
    "delete it");

}  // namespace

// Out of line: made in place of the caller's Result, each failure costs its
// caller a call.
[[gnu::noinline]] Result<void, VarError> var_failure(VarError::Kind kind, uint64_t first,
                                                     uint64_t second, uint64_t third) {
    return fail(VarError{kind, {}, {first, second, third}});
}

[[gnu::noinline]] Result<void, VarError> var_failure(VarError::Kind kind, uint64_t first) {
    return fail(VarError{kind, {}, {first, 0, 0}});
}

void name_failure(Result<void, VarError>& failed, const Text16View& name) {
    failed.error().name = name;
}

Text16 message(const VarError& error) {
    return fill_in(
        message_pattern(error.kind),
        Fills{.text = error.name, .numbers = {error.values[0], error.values[1], error.values[2]}});
}

const char* message_pattern(VarError::Kind kind) {
    return nth_text(patterns, static_cast<size_t>(kind));
}

}  // namespace pk
