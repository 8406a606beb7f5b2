#include "variables/value_access.hpp"

namespace pk {

Result<Bytes, VarError> read_value(RuntimeServices, Char16View, Optional<uint64_t>, uint64_t,
                                   uint64_t) {
    return fail(VarError{VarError::Kind::NoSuchVariable});
}

Result<bool, VarError> write_value(RuntimeServices, Char16View, Optional<uint64_t>, uint64_t,
                                   const Bytes&, uint64_t, bool) {
    return fail(VarError{VarError::Kind::NoSuchVariable});
}

}  // namespace pk
