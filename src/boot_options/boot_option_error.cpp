#include "boot_options/boot_option_error.hpp"

namespace pk {

const char* message(BootOptionError error) {
    switch (error) {
        case BootOptionError::OptionTooShort:
            return "Load option is shorter than its attributes and file path list length";
        case BootOptionError::DescriptionNotTerminated:
            return "Load option description has no terminating zero";
        case BootOptionError::FilePathListBeyondOption:
            return "Load option file path list runs past the end of the option";
        case BootOptionError::FilePathListEmpty:
            return "Load option has an empty file path list";
        case BootOptionError::NodeTooShort:
            return "Device path node is shorter than its 4-byte header";
        case BootOptionError::NodeBeyondPath:
            return "Device path node runs past the end of the path";
        case BootOptionError::PathWithoutEnd:
            return "Device path has no end node";
        case BootOptionError::BytesAfterPathEnd:
            return "Device path has bytes after its end node";
        case BootOptionError::MultiInstancePath:
            return "Device path holds more than one instance";
        case BootOptionError::DescriptionHoldsZero:
            return "Load option description holds a zero character";
        case BootOptionError::FilePathListTooLong:
            return "Load option file path list is longer than 65535 bytes";
        case BootOptionError::NoFreeNumber:
            return "Every SysPrep entry number from 0000 to FFFF is taken";
        case BootOptionError::OrderSizeOdd:
            return "Load order has an odd size: it is not a list of 2-byte entry numbers";
        case BootOptionError::FirstWordLooksLikeProgramName:
            return "The first option word ends in .efi and would be taken for the program's name";
    }
    return "";
}

}  // namespace pk
