/*
 * Pins the exact wording shown for UEFI status codes and for the errors of the variable-access
 * code. Each test walks a table of inputs and expected texts, so a change to a single word, digit
 * or letter case fails the row that names it. A status code becomes either its name or a decimal
 * fallback, and the error messages embed that same text wherever they report a code. Every test
 * creates its pool before any text, so the pool is destroyed last.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake/fixtures_and_checks.hpp"
#include "firmware/status_text.hpp"
#include "store_fixture.hpp"

namespace pk {
namespace {

using testing::message_of;

// Returns a std::string so that EXPECT_EQ against a C string literal compares characters, not
// pointers.
std::string text_of(Status code) { return fake::ascii(fake::u16(status_text(code))); }

// Every name of the UEFI status code table, with its number.
TEST(StatusText, NamedCodes) {
    fake::PoolMemory pool;
    struct Case {
        Status code;
        const char* text;
    };
    // A warning and an error may share their low number and still differ: 1 is WARN_UNKNOWN_GLYPH,
    // while error_code(1), which has the top bit set, is LOAD_ERROR. The error numbers jump from
    // 28 to 31; the test below covers that gap.
    const Case cases[] = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_of(c.code), c.text);
        // ASSERT ends the test here on a missing name, so the next line never hands a null pointer
        // to from_ascii.
        ASSERT_NE(status_name(c.code), nullptr);
        EXPECT_TRUE(Text16::from_ascii(status_name(c.code)).equals_ascii(c.text));
    }
}

// Codes without a name, the gaps and the neighbours of the table included,
// are written in decimal with the error bit as part of the number.
TEST(StatusText, UnnamedCodes) {
    fake::PoolMemory pool;
    struct Case {
        Status code;
        const char* text;
    };
    // The rows sit on the edges: 8 follows the last named warning, 0x7FFFFFFFFFFFFFFF is the
    // largest code without the error bit, and error_code(0) is that bit alone, 2^63. Adding 29 to
    // 2^63 gives the 9223372036854775837 expected below. The last row needs unsigned formatting,
    // since a signed 64-bit value would print as -1.
    const Case cases[] = {
        {8, "Status(8)"},
        {0x7FFFFFFFFFFFFFFF, "Status(9223372036854775807)"},
        {uefi::error_code(0), "Status(9223372036854775808)"},
        {uefi::error_code(29), "Status(9223372036854775837)"},
        {uefi::error_code(30), "Status(9223372036854775838)"},
        {uefi::error_code(36), "Status(9223372036854775844)"},
        {0xFFFFFFFFFFFFFFFF, "Status(18446744073709551615)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_of(c.code), c.text);
        // A null name is how a caller tells an unnamed code from a named one; status_text still
        // yields a printable text for it.
        EXPECT_EQ(status_name(c.code), nullptr);
    }
}

TEST(VarErrorMessage, EveryKind) {
    fake::PoolMemory pool;
    using Kind = VarError::Kind;
    // The names are declared ahead of the table and so outlive the errors built from them.
    const Text16 setup = Text16::from_ascii("Setup");
    const Text16 attempt = Text16::from_ascii("Attempt 1");
    const Text16 secure_boot = Text16::from_ascii("SecureBoot");
    struct Case {
        VarError error;
        const char* message;
    };
    // Each error holds a kind, a variable name (empty where the message shows none) and numbers
    // whose meaning and order depend on the kind. OutOfRange takes offset, value size, variable
    // size, so {0xF, 2, 0x10} reads as 0xF, 0x2 and 0x10; IdOutOfRange takes the requested id,
    // then the highest valid one. Status codes go through the status text, other numbers are
    // uppercase hex without leading zeros. SUCCESS counts as a failure for a size query, because
    // that query is expected to answer BUFFER_TOO_SMALL.
    const Case cases[] = {
        {{Kind::EnumerationFailed, {}, {uefi::status::DEVICE_ERROR}},
         "Error while enumerating UEFI variables with code DEVICE_ERROR"},
        {{Kind::NoSuchVariable, {}}, "No variable with specified name found"},
        {{Kind::IdRequired, {}}, "Please re-run with variable id as shown in the above table"},
        {{Kind::SizeQueryFailed, setup, {uefi::status::NOT_FOUND}},
         "Error while getting size of variable Setup with code NOT_FOUND"},
        {{Kind::SizeQueryFailed, setup, {uefi::status::SUCCESS}},
         "Error while getting size of variable Setup with code SUCCESS"},
        {{Kind::ContentReadFailed, attempt, {uefi::error_code(30)}},
         "Error while getting content of variable Attempt 1 with code Status(9223372036854775838)"},
        {{Kind::OutOfRange, {}, {0xF, 2, 0x10}},
         "Specified offset 0xF and value size 0x2 exceeds variable size 0x10"},
        {{Kind::OutOfRange, {}, {0xFFFFFFFFFFFFFFFF, 0, 0x4E5}},
         "Specified offset 0xFFFFFFFFFFFFFFFF and value size 0x0 exceeds variable size 0x4E5"},
        {{Kind::WriteFailed, secure_boot, {uefi::status::WRITE_PROTECTED}},
         "Error while setting content of variable SecureBoot with code WRITE_PROTECTED"},
        {{Kind::IdOutOfRange, {}, {0x1A, 0xA}},
         "Variable id 0x1A not found: the variables with specified name have ids 0x0 to 0xA"},
        {{Kind::ReadSizeDiffers, setup, {0x4E5, 0x4E4}},
         "Variable Setup was reported as 0x4E5 bytes but read as 0x4E4 bytes"},
        {{Kind::NoAccessAttributes, setup, {0x80000001}},
         "Variable Setup was read with attributes 0x80000001, which grant no access: writing it "
         "back would delete it"},
        {{Kind::NoAccessAttributes, setup, {0}},
         "Variable Setup was read with attributes 0x0, which grant no access: writing it back "
         "would delete it"},
    };
    for (const Case& c : cases) {
        // Names the failing row by its expected message, as several rows share a kind.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(message_of(c.error), c.message);
    }
}

}  // namespace
}  // namespace pk
