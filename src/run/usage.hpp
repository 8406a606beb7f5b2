#pragma once

#include "freestanding/packed_text.hpp"

namespace pk {

// Printed, followed by one "\n", when help is asked for.
inline constexpr auto& usage_text =
    PK_PACKED("Usage:\n"
    "pokenv.efi [-h/--help] [-r/--reboot] [--write_on_demand] VALUE_ARG...\n"
    "\n"
    "-r or --reboot: Reboot (warm reset) the computer after the program successfully finishes.\n"
    "--write_on_demand: If the value desired to be written is the same with storage, skip the "
    "unnecessary write.\n"
    "\n"
    "VALUE_ARG represents the value needs to be read/written, and can be specified multiple "
    "times.\n"
    "The format of VALUE_ARG is: <VAR_NAME>[(VAR_ID)]:<OFFSET>[(VALUE_SIZE)][=VALUE]\n"
    "\n"
    "VAR_NAME: The name of UEFI variable to be altered, defaults to \"Setup\".\n"
    "VAR_ID: Unique id for distinguishing variables with same name, which will be provided by "
    "pokenv.efi (when required).\n"
    "OFFSET: The offset of value to be altered in the UEFI variable.\n"
    "VALUE: The new value to write, capped at 64-bit. If not specified, the value at OFFSET will "
    "be read and shown.\n"
    "VALUE_SIZE: Bytes of value to write, must be equal or larger than the size of <VALUE>, "
    "defaults to 1.\n"
    "\n"
    "OFFSET, VALUE, VALUE_SIZE and VAR_ID are numbers, and can be specified in hexadecimal with "
    "prefix \"0x\", or decimal with no prefixes.\n"
    "\n"
    "The program defaults to little endian for values ONLY while operating UEFI variables,\n"
    "though it's recommended to only operate on one byte if you are not sure what this is or "
    "means.\n"
    "\n"
    "Example: .\\pokenv.efi -r CpuSetup:0x10E=0x1A");

}  // namespace pk
