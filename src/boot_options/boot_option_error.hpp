#pragma once
// What can be wrong with a load option, a device path, a load order or the
// options text of a new entry.

#include "freestanding/core.hpp"

namespace pk {

enum class BootOptionError : uint8_t {
    // Any device path.
    NodeTooShort,
    NodeBeyondPath,
    PathWithoutEnd,
    // Paths joined into the path of an image.
    MultiInstancePath,
    // A new load option.
    FilePathListTooLong,
    // SysPrep#### numbers and load orders.
    NoFreeNumber,
    OrderSizeOdd,
    // The options text of a new entry.
    FirstWordLooksLikeProgramName,

    // The kinds below are never shown, so they have no text. A stored
    // option that does not parse is nobody's entry and is skipped; the
    // image's path is measured by its nodes before it is checked, and a new
    // entry's description and paths are the tool's own.
    OptionTooShort,
    DescriptionNotTerminated,
    FilePathListBeyondOption,
    FilePathListEmpty,
    BytesAfterPathEnd,
    DescriptionHoldsZero,
};

// The fixed text of the error, without a line end; empty for the kinds that
// are never shown.
const char* message(BootOptionError error);

}  // namespace pk
