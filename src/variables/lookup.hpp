#pragma once
// Finding a variable by name (and, among several of that name, by id) in the
// firmware's variable store, and loading it.

#include "firmware/services.hpp"
#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"
#include "freestanding/vector.hpp"
#include "variables/var_error.hpp"

namespace pk {

// One variable as GetNextVariableName reported it.
struct VarEntry {
    // The units exactly as returned, up to and including the first zero
    // unit. A name that filled the buffer without a zero unit is kept
    // without one, which no requested name can equal.
    Vector<char16_t> name;
    Guid vendor;
};

// The variable a lookup settled on; the caller owns it.
struct LoadedVar {
    Text16 name;
    // Exactly as long as the size query reported and the content read
    // confirmed: the variable size.
    Bytes content;
    Guid vendor;
    // As the content read returned them, to be stored back untouched.
    uint32_t attributes;
};

// The whole store in the firmware's order, or the status that ended the walk
// early: SUCCESS when the firmware gave a name and GUID already listed, or
// the ones it was given, which would never let the walk end.
Result<Vector<VarEntry>, Status> list_variables(RuntimeServiceCalls runtime);

// True when `entry` is a valid name (zero-terminated, no surrogate units)
// equal to `name` unit for unit.
bool name_matches(const VarEntry& entry, Text16View name);

// Data1, Data2 and Data3 as numbers, then the Data4 bytes: the order of the
// GUIDs' canonical texts.
bool guid_less(const Guid& a, const Guid& b);

// Walks the store, keeps the variables named `name`, orders them by GUID and
// loads the only one or the one at position `var_id`. With several and no
// id, prints the table of them and fails with IdRequired.
Result<LoadedVar, VarError> find_variable(RuntimeServiceCalls runtime, Text16View name,
                                          Optional<uint64_t> var_id);

}  // namespace pk
