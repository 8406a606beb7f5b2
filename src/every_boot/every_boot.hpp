#pragma once
// The entries that run the tool at every boot: SysPrep#### load options of
// the global variable GUID, listed in SysPrepOrder. The boot manager starts
// each listed entry before BootNext and BootOrder, with the entry's optional
// data as the image's load options, and goes on with the boot whatever the
// image returns.

#include "cmdline/args.hpp"
#include "firmware/services.hpp"

namespace pk {

// Runs the requests of `args` as a dry run against the store, printing only
// their failures; true when every one passed.
using RequestsCheck = bool (*)(RuntimeServiceCalls runtime, Args& args);

// --every_boot (args.every_boot): stores an entry that repeats this command
// line at every boot, once `requests_pass` passed the requests against the
// store as it is now, and prints the line that names it. --no_every_boot:
// removes every entry that starts this image, printing a line for each. A
// refusal is printed under its heading and ends the run with EFI_ABORTED.
Status every_boot(SystemTableCalls system, Args& args, RequestsCheck requests_pass);

}  // namespace pk
