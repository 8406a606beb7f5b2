#include "variables/var_error.hpp"

namespace pk {

Text16 message(const VarError&) { return Text16::from_ascii("No variable with specified name found"); }
Text16 status_text(Status code) { return Text16().append_decimal(code); }
const char* status_name(Status) { return nullptr; }

}  // namespace pk
