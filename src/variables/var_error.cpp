#include "variables/var_error.hpp"
#include "freestanding/packed_text.hpp"

#include "firmware/status_text.hpp"

namespace pk {
namespace {

// In the order of VarError::Kind.
constexpr auto& patterns =
    PK_PACKED("Error while enumerating UEFI variables with code \3\0"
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

Text16 message(const VarError& error) {
    Fills fills{.text = error.name, .numbers = {error.status}};
    switch (error.kind) {
        case VarError::Kind::OutOfRange:
            fills.numbers[0] = error.offset;
            fills.numbers[1] = error.value_size;
            fills.numbers[2] = error.var_size;
            break;
        case VarError::Kind::IdOutOfRange:
            fills.numbers[0] = error.id;
            fills.numbers[1] = error.candidates - 1;
            break;
        case VarError::Kind::ReadSizeDiffers:
            fills.numbers[0] = error.var_size;
            fills.numbers[1] = error.read_size;
            break;
        case VarError::Kind::NoAccessAttributes:
            fills.numbers[0] = error.attributes;
            break;
        default:
            break;
    }
    return fill_in(message_pattern(error.kind), fills);
}

const char* message_pattern(VarError::Kind kind) {
    return nth_text(patterns, static_cast<size_t>(kind));
}

}  // namespace pk
