/*
 * Pins the wording that message() gives for boot option errors. One table pairs eight kinds with
 * their literal text, and a second list holds six kinds whose text must stay empty. Both lists are
 * written by hand, so a new kind is not covered until it is added to one of them.
 */
#include "boot_options/boot_option_error.hpp"

#include <gtest/gtest.h>

#include "fake/fixtures_and_checks.hpp"
#include "freestanding/text16.hpp"

namespace pk {
namespace {

TEST(BootOptionErrorMessage, EveryShownKindHasItsOwnText) {
    fake::PoolMemory pool;
    struct Case {
        BootOptionError kind;
        const char* text;
    };
    // The full text is compared, so a wording changed in message() has to be changed here too.
    const Case shown[] = {
        {BootOptionError::NodeTooShort, "Device path node is shorter than its 4-byte header"},
        {BootOptionError::NodeBeyondPath, "Device path node runs past the end of the path"},
        {BootOptionError::PathWithoutEnd, "Device path has no end node"},
        {BootOptionError::MultiInstancePath, "Device path holds more than one instance"},
        {BootOptionError::FilePathListTooLong,
         "Load option file path list is longer than 65535 bytes"},
        {BootOptionError::NoFreeNumber, "Every SysPrep entry number from 0000 to FFFF is taken"},
        {BootOptionError::OrderSizeOdd,
         "Load order has an odd size: it is not a list of 2-byte entry numbers"},
        {BootOptionError::FirstWordLooksLikeProgramName,
         "The first option word ends in .efi and would be taken for the program's name"},
    };
    for (const Case& c : shown)
        EXPECT_TRUE(Text16::from_ascii(message(c.kind)).equals_ascii(c.text)) << c.text;
    // Those of a stored option that is skipped, and of paths and entries
    // the tool makes itself, never reach a message.
    const BootOptionError unshown[] = {
        BootOptionError::OptionTooShort,           BootOptionError::DescriptionNotTerminated,
        BootOptionError::FilePathListBeyondOption, BootOptionError::FilePathListEmpty,
        BootOptionError::BytesAfterPathEnd,        BootOptionError::DescriptionHoldsZero,
    };
    // The kind is printed as its number, because its text is the empty string under test.
    for (BootOptionError kind : unshown) EXPECT_STREQ(message(kind), "") << int(kind);
}

}  // namespace
}  // namespace pk
