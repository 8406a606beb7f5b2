#include "variables/var_error.hpp"

namespace pk {
namespace {

// EFI_WARN_* codes 1 to 7, by number.
constexpr const char* warning_names[] = {
    nullptr,
    "WARN_UNKNOWN_GLYPH",
    "WARN_DELETE_FAILURE",
    "WARN_WRITE_FAILURE",
    "WARN_BUFFER_TOO_SMALL",
    "WARN_STALE_DATA",
    "WARN_FILE_SYSTEM",
    "WARN_RESET_REQUIRED",
};

// Error codes 1 to 35 without the error bit, by number. The UEFI status
// table leaves 29 and 30 unassigned.
constexpr const char* error_names[] = {
    nullptr,
    "LOAD_ERROR",
    "INVALID_PARAMETER",
    "UNSUPPORTED",
    "BAD_BUFFER_SIZE",
    "BUFFER_TOO_SMALL",
    "NOT_READY",
    "DEVICE_ERROR",
    "WRITE_PROTECTED",
    "OUT_OF_RESOURCES",
    "VOLUME_CORRUPTED",
    "VOLUME_FULL",
    "NO_MEDIA",
    "MEDIA_CHANGED",
    "NOT_FOUND",
    "ACCESS_DENIED",
    "NO_RESPONSE",
    "NO_MAPPING",
    "TIMEOUT",
    "NOT_STARTED",
    "ALREADY_STARTED",
    "ABORTED",
    "ICMP_ERROR",
    "TFTP_ERROR",
    "PROTOCOL_ERROR",
    "INCOMPATIBLE_VERSION",
    "SECURITY_VIOLATION",
    "CRC_ERROR",
    "END_OF_MEDIA",
    nullptr,
    nullptr,
    "END_OF_FILE",
    "INVALID_LANGUAGE",
    "COMPROMISED_DATA",
    "IP_ADDRESS_CONFLICT",
    "HTTP_ERROR",
};

constexpr uint64_t warning_count = sizeof(warning_names) / sizeof(warning_names[0]);
constexpr uint64_t error_count = sizeof(error_names) / sizeof(error_names[0]);

Text16 with_name_and_status(const char* lead, const VarError& error) {
    Text16 text = Text16::from_ascii(lead);
    text.append(error.name).append(" with code ").append(status_text(error.status));
    return text;
}

}  // namespace

const char* status_name(Status code) {
    if (code == status::SUCCESS) return "SUCCESS";
    if ((code & uefi::error_bit) != 0) {
        uint64_t number = code & ~uefi::error_bit;
        return number < error_count ? error_names[number] : nullptr;
    }
    return code < warning_count ? warning_names[code] : nullptr;
}

Text16 status_text(Status code) {
    if (const char* name = status_name(code)) return Text16::from_ascii(name);
    Text16 text = Text16::from_ascii("Status(");
    text.append_decimal(code).append(")");
    return text;
}

Text16 message(const VarError& error) {
    switch (error.kind) {
    case VarError::Kind::EnumerationFailed:
        return Text16::from_ascii("Error while enumerating UEFI variables with code ")
            .append(status_text(error.status));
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
        text.append_hex(error.id).append(" not found: the variables with specified name have ids 0x0 to 0x");
        text.append_hex(error.candidates - 1);
        return text;
    }
    }
    return Text16();
}

}  // namespace pk
