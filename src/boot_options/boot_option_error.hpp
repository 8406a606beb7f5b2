#pragma once
// What can be wrong with a load option, a device path, a load order or the
// options text of a new entry.

#include "freestanding/core.hpp"

namespace pk {

enum class BootOptionError : uint8_t {
    // A stored load option.
    OptionTooShort,
    DescriptionNotTerminated,
    FilePathListBeyondOption,
    FilePathListEmpty,
    // Any device path.
    NodeTooShort,
    NodeBeyondPath,
    PathWithoutEnd,
    BytesAfterPathEnd,
    // Paths joined into the path of an image.
    MultiInstancePath,
    // A new load option.
    DescriptionHoldsZero,
    FilePathListTooLong,
    // SysPrep#### numbers and load orders.
    NoFreeNumber,
    OrderSizeOdd,
    // The options text of a new entry.
    FirstWordLooksLikeProgramName,
};

// The fixed text of the error, without a line end.
const char* message(BootOptionError error);

}  // namespace pk
