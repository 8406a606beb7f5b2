/*
 * Turns firmware status codes into text and builds messages from patterns. A status goes through
 * status_name, which computes an index into one packed run of names and walks to it, and codes
 * without a name fall back to their decimal value. fill_in takes the same route for the statuses
 * in a pattern, through append_status. Nothing here keeps state between calls.
 */
#include "firmware/status_text.hpp"

#include "freestanding/packed_text.hpp"

namespace pk {
namespace {

// The names of the codes 0 (SUCCESS) to 7, the warnings, then of the errors
// 1 to 35 (29 and 30 are unassigned: empty), end to end.
constexpr auto& status_names =
    PK_PACKED("SUCCESS\0"
    "WARN_UNKNOWN_GLYPH\0"
    "WARN_DELETE_FAILURE\0"
    "WARN_WRITE_FAILURE\0"
    "WARN_BUFFER_TOO_SMALL\0"
    "WARN_STALE_DATA\0"
    "WARN_FILE_SYSTEM\0"
    "WARN_RESET_REQUIRED\0"
    "LOAD_ERROR\0"
    "INVALID_PARAMETER\0"
    "UNSUPPORTED\0"
    "BAD_BUFFER_SIZE\0"
    "BUFFER_TOO_SMALL\0"
    "NOT_READY\0"
    "DEVICE_ERROR\0"
    "WRITE_PROTECTED\0"
    "OUT_OF_RESOURCES\0"
    "VOLUME_CORRUPTED\0"
    "VOLUME_FULL\0"
    "NO_MEDIA\0"
    "MEDIA_CHANGED\0"
    "NOT_FOUND\0"
    "ACCESS_DENIED\0"
    "NO_RESPONSE\0"
    "NO_MAPPING\0"
    "TIMEOUT\0"
    "NOT_STARTED\0"
    "ALREADY_STARTED\0"
    "ABORTED\0"
    "ICMP_ERROR\0"
    "TFTP_ERROR\0"
    "PROTOCOL_ERROR\0"
    "INCOMPATIBLE_VERSION\0"
    "SECURITY_VIOLATION\0"
    "CRC_ERROR\0"
    "END_OF_MEDIA\0"
    "\0"
    "\0"
    "END_OF_FILE\0"
    "INVALID_LANGUAGE\0"
    "COMPROMISED_DATA\0"
    "IP_ADDRESS_CONFLICT\0"
    "HTTP_ERROR");

}  // namespace

const char* status_name(Status code) {
    constexpr size_t warnings = 8;  // 0 to 7
    constexpr size_t errors = 35;
    size_t index;
    // Error codes follow the eight warnings, so NOT_FOUND, error 14, gets index 13 + 8 = 21. The
    // subtraction is unsigned: a code of 8, or the error bit alone, wraps to a huge value and
    // fails the range test.
    if (code < warnings)
        index = static_cast<size_t>(code);
    else if (code - uefi::error_code(1) < errors)
        index = static_cast<size_t>(code - uefi::error_code(1)) + warnings;
    else
        return nullptr;
    const char* name = nth_text(status_names, index);
    // The unassigned errors 29 and 30 have empty entries, which become null so that callers print
    // the number instead.
    return *name != '\0' ? name : nullptr;
}

void put_status(console::Writer& line, Status code) {
    if (const char* name = status_name(code)) {
        line.put(name);
        return;
    }
    // The decimal includes the error bit: error 29 reads Status(9223372036854775837).
    line.put("Status(").put_decimal(code).put(")");
}

Text16 status_text(Status code) {
    Text16 text;
    append_status(text, code);
    return text;
}

Text16 fill_in(const char* pattern, const Fills& fills) {
    Text16 text;
    // One cursor serves \3, \4 and \5 in pattern order, so a pattern may hold at most three of
    // them in total.
    size_t next = 0;
    for (const char* at = pattern; *at != '\0'; ++at) {
        switch (*at) {
            case '\1':
                text.append(fills.text);
                break;
            case '\2':
                text.append(fills.ascii);
                break;
            case '\3':
                append_status(text, fills.numbers[next++]);
                break;
            case '\4':
                text.append_hex(fills.numbers[next++], fills.hex_digits);
                break;
            case '\5':
                text.append_decimal(fills.numbers[next++]);
                break;
            default:
                // Other bytes become one unit each, cast to unsigned char so that a signed char is
                // not sign-extended.
                if (is_piece_byte(*at))
                    text.append(text_piece(*at));
                else
                    text.push_back(static_cast<unsigned char>(*at));
        }
    }
    return text;
}

}  // namespace pk
