#pragma once
// Variable-access errors and their messages.

#include "firmware/services.hpp"
#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"

namespace pk {

// Plain data, so that a Result holding one is copied as bytes and never
// destroyed.
struct VarError {
    // Behind each kind, the values its message shows, in their order.
    enum class Kind : uint8_t {
        EnumerationFailed,  // status
        NoSuchVariable,
        IdRequired,
        SizeQueryFailed,    // name; status
        ContentReadFailed,  // name; status
        OutOfRange,         // offset, value size, variable size
        WriteFailed,        // name; status
        // VAR_ID names no row of the table of same-named variables.
        IdOutOfRange,  // id, highest id
        // The content read reported another size than the size query.
        ReadSizeDiffers,  // name; size queried, size read
        // The attributes read hold no access bit, and SetVariable would take
        // them as a deletion.
        NoAccessAttributes,  // name; attributes
    };
    Kind kind;
    // The requested name, which the variable's equals unit for unit; it
    // lives with the request. Only the kinds marked "name" show it.
    Text16View name;
    uint64_t values[3] = {};
};

// A failure of `kind` with its values: the one place where the lookup and
// the access make their errors. The name is filled in by name_failure, once
// for all the failures of a lookup or an access.
Result<void, VarError> var_failure(VarError::Kind kind, uint64_t first, uint64_t second,
                                   uint64_t third = 0);
// The same for the kinds that show one value at most: their callers pass no
// zeros of their own.
Result<void, VarError> var_failure(VarError::Kind kind, uint64_t first = 0);

// Names the variable in a failure made by var_failure.
void name_failure(Result<void, VarError>& failed, const Text16View& name);

// The whole text of the error, without a line end.
Text16 message(const VarError& error);

// The pattern of the message of `kind`, for fill_in: \1 the name, \3 the
// status, \4 the numbers in the order the text shows them.
const char* message_pattern(VarError::Kind kind);

}  // namespace pk
