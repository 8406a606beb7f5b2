#include "boot_options/boot_option_error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pk {
namespace {

TEST(BootOptionErrorMessage, EveryKindHasItsOwnText) {
    const BootOptionError kinds[] = {
        BootOptionError::OptionTooShort,
        BootOptionError::DescriptionNotTerminated,
        BootOptionError::FilePathListBeyondOption,
        BootOptionError::FilePathListEmpty,
        BootOptionError::NodeTooShort,
        BootOptionError::NodeBeyondPath,
        BootOptionError::PathWithoutEnd,
        BootOptionError::BytesAfterPathEnd,
        BootOptionError::MultiInstancePath,
        BootOptionError::DescriptionHoldsZero,
        BootOptionError::FilePathListTooLong,
        BootOptionError::NoFreeNumber,
        BootOptionError::OrderSizeOdd,
        BootOptionError::FirstWordLooksLikeProgramName,
    };
    std::set<std::string> texts;
    for (BootOptionError kind : kinds) {
        const std::string text = message(kind);
        EXPECT_FALSE(text.empty()) << int(kind);
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
}

}  // namespace
}  // namespace pk
