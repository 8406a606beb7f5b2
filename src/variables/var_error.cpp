#include "variables/var_error.hpp"

#include "firmware/status_text.hpp"

namespace pk {
namespace {

Text16 with_name_and_status(const char* lead, const VarError& error) {
    Text16 text = Text16::from_ascii(lead);
    text.append(error.name).append(" with code ");
    append_status(text, error.status);
    return text;
}

}  // namespace

Text16 message(const VarError& error) {
    switch (error.kind) {
        case VarError::Kind::EnumerationFailed: {
            Text16 text = Text16::from_ascii("Error while enumerating UEFI variables with code ");
            append_status(text, error.status);
            return text;
        }
        case VarError::Kind::NoSuchVariable:
            return Text16::from_ascii("No variable with specified name found");
        case VarError::Kind::IdRequired:
            return Text16::from_ascii("Please re-run with variable id as shown in the above table");
        case VarError::Kind::SizeQueryFailed:
            return with_name_and_status("Error while getting size of variable ", error);
        case VarError::Kind::ContentReadFailed:
            return with_name_and_status("Error while getting content of variable ", error);
        case VarError::Kind::OutOfRange: {
            Text16 text = Text16::from_ascii("Specified offset 0x");
            text.append_hex(error.offset).append(" and value size 0x").append_hex(error.value_size);
            text.append(" exceeds variable size 0x").append_hex(error.var_size);
            return text;
        }
        case VarError::Kind::WriteFailed:
            return with_name_and_status("Error while setting content of variable ", error);
        case VarError::Kind::IdOutOfRange: {
            // Ids as the table of same-named variables shows them; there are at
            // least two candidates whenever an id is looked at.
            Text16 text = Text16::from_ascii("Variable id 0x");
            text.append_hex(error.id).append(
                " not found: the variables with specified name have ids 0x0 to 0x");
            text.append_hex(error.candidates - 1);
            return text;
        }
        case VarError::Kind::ReadSizeDiffers: {
            Text16 text = Text16::from_ascii("Variable ");
            text.append(error.name).append(" was reported as 0x").append_hex(error.var_size);
            text.append(" bytes but read as 0x").append_hex(error.read_size).append(" bytes");
            return text;
        }
        case VarError::Kind::NoAccessAttributes: {
            Text16 text = Text16::from_ascii("Variable ");
            text.append(error.name)
                .append(" was read with attributes 0x")
                .append_hex(error.attributes);
            text.append(", which grant no access: writing it back would delete it");
            return text;
        }
    }
    return Text16();
}

}  // namespace pk
