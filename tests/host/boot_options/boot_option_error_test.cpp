#include "boot_options/boot_option_error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pk {
namespace {

TEST(BootOptionErrorMessage, EveryShownKindHasItsOwnText) {
    const BootOptionError shown[] = {
        BootOptionError::NodeTooShort,        BootOptionError::NodeBeyondPath,
        BootOptionError::PathWithoutEnd,      BootOptionError::MultiInstancePath,
        BootOptionError::FilePathListTooLong, BootOptionError::NoFreeNumber,
        BootOptionError::OrderSizeOdd,        BootOptionError::FirstWordLooksLikeProgramName,
    };
    std::set<std::string> texts;
    for (BootOptionError kind : shown) {
        const std::string text = message(kind);
        EXPECT_FALSE(text.empty()) << int(kind);
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
    // Those of a stored option that is skipped, and of paths and entries
    // the tool makes itself, never reach a message.
    const BootOptionError unshown[] = {
        BootOptionError::OptionTooShort,           BootOptionError::DescriptionNotTerminated,
        BootOptionError::FilePathListBeyondOption, BootOptionError::FilePathListEmpty,
        BootOptionError::BytesAfterPathEnd,        BootOptionError::DescriptionHoldsZero,
    };
    for (BootOptionError kind : unshown) EXPECT_STREQ(message(kind), "") << int(kind);
}

}  // namespace
}  // namespace pk
