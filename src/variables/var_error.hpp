#pragma once
// Variable-access errors and their messages.

#include "firmware/services.hpp"
#include "freestanding/text16.hpp"

namespace pk {

struct VarError {
    enum class Kind : uint8_t {
        EnumerationFailed,  // status
        NoSuchVariable,
        IdRequired,
        SizeQueryFailed,    // status, name
        ContentReadFailed,  // status, name
        OutOfRange,         // var_size, offset, value_size
        WriteFailed,        // status, name
        // VAR_ID names no row of the table of same-named variables.
        IdOutOfRange,  // id, candidates
        // The content read reported another size than the size query.
        ReadSizeDiffers,  // name, var_size (queried), read_size
        // The attributes read hold no access bit, and SetVariable would take
        // them as a deletion.
        NoAccessAttributes,  // name, attributes
    };
    Kind kind;
    Status status = status::SUCCESS;
    Text16 name;
    uint64_t var_size = 0;
    uint64_t offset = 0;
    uint64_t value_size = 0;
    uint64_t id = 0;
    uint64_t candidates = 0;
    uint64_t read_size = 0;
    uint32_t attributes = 0;
};

// The whole text of the error, without a line end.
Text16 message(const VarError& error);

// The pattern of the message of `kind`, for fill_in: \1 the name, \3 the
// status, \4 the numbers in the order the text shows them.
const char* message_pattern(VarError::Kind kind);

}  // namespace pk
