#include "firmware/status_text.hpp"

namespace pk {
namespace {

struct StatusName {
    Status code;
    const char* name;
};

// The UEFI status codes: the warnings 1 to 7 and the errors 1 to 35 (29 and
// 30 are unassigned), which carry the error bit.
constexpr StatusName status_names[] = {
    {0, "SUCCESS"},
    {1, "WARN_UNKNOWN_GLYPH"},
    {2, "WARN_DELETE_FAILURE"},
    {3, "WARN_WRITE_FAILURE"},
    {4, "WARN_BUFFER_TOO_SMALL"},
    {5, "WARN_STALE_DATA"},
    {6, "WARN_FILE_SYSTEM"},
    {7, "WARN_RESET_REQUIRED"},
    {uefi::error_code(1), "LOAD_ERROR"},
    {uefi::error_code(2), "INVALID_PARAMETER"},
    {uefi::error_code(3), "UNSUPPORTED"},
    {uefi::error_code(4), "BAD_BUFFER_SIZE"},
    {uefi::error_code(5), "BUFFER_TOO_SMALL"},
    {uefi::error_code(6), "NOT_READY"},
    {uefi::error_code(7), "DEVICE_ERROR"},
    {uefi::error_code(8), "WRITE_PROTECTED"},
    {uefi::error_code(9), "OUT_OF_RESOURCES"},
    {uefi::error_code(10), "VOLUME_CORRUPTED"},
    {uefi::error_code(11), "VOLUME_FULL"},
    {uefi::error_code(12), "NO_MEDIA"},
    {uefi::error_code(13), "MEDIA_CHANGED"},
    {uefi::error_code(14), "NOT_FOUND"},
    {uefi::error_code(15), "ACCESS_DENIED"},
    {uefi::error_code(16), "NO_RESPONSE"},
    {uefi::error_code(17), "NO_MAPPING"},
    {uefi::error_code(18), "TIMEOUT"},
    {uefi::error_code(19), "NOT_STARTED"},
    {uefi::error_code(20), "ALREADY_STARTED"},
    {uefi::error_code(21), "ABORTED"},
    {uefi::error_code(22), "ICMP_ERROR"},
    {uefi::error_code(23), "TFTP_ERROR"},
    {uefi::error_code(24), "PROTOCOL_ERROR"},
    {uefi::error_code(25), "INCOMPATIBLE_VERSION"},
    {uefi::error_code(26), "SECURITY_VIOLATION"},
    {uefi::error_code(27), "CRC_ERROR"},
    {uefi::error_code(28), "END_OF_MEDIA"},
    {uefi::error_code(31), "END_OF_FILE"},
    {uefi::error_code(32), "INVALID_LANGUAGE"},
    {uefi::error_code(33), "COMPROMISED_DATA"},
    {uefi::error_code(34), "IP_ADDRESS_CONFLICT"},
    {uefi::error_code(35), "HTTP_ERROR"},
};

}  // namespace

const char* status_name(Status code) {
    for (const StatusName& row : status_names)
        if (row.code == code) return row.name;
    return nullptr;
}

Text16 status_text(Status code) {
    Text16 text;
    append_status(text, code);
    return text;
}

}  // namespace pk
