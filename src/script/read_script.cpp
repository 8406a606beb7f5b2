#include "script/read_script.hpp"

namespace pk {

Result<Args, ArgsError> read_script(SystemTable, Optional<KeyStroke>) { return Args{}; }

}  // namespace pk
