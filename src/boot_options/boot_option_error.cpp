/*
 * Looks up the text of an error in one packed run of strings, with the enum's value as the index.
 */
#include "boot_options/boot_option_error.hpp"

#include "freestanding/packed_text.hpp"

namespace pk {

const char* message(BootOptionError error) {
    // From OptionTooShort (8) on there is no text in the run; this return keeps the index within
    // the eight texts, 0 to 7.
    if (error >= BootOptionError::OptionTooShort) return "";
    // In the order of BootOptionError, end to end.
    return nth_text(
        PK_PACKED("Device path node is shorter than its 4-byte header\0"
                  "Device path node runs past the end of the path\0"
                  "Device path has no end node\0"
                  "Device path holds more than one instance\0"
                  "Load option file path list is longer than 65535 bytes\0"
                  "Every SysPrep entry number from 0000 to FFFF is taken\0"
                  "Load order has an odd size: it is not a list of 2-byte entry numbers\0"
                  "The first option word ends in .efi and would be taken for the program's name"),
        static_cast<size_t>(error));
}

}  // namespace pk
