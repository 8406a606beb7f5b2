#pragma once
// The optional data of an entry that runs the tool at every boot: the
// command line it repeats, as the boot manager hands it over as LoadOptions.

#include "boot_options/boot_option_error.hpp"
#include "boot_options/spans.hpp"
#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"

namespace pk {

// `words` are the command line as it was cut at spaces, without the
// program's name; the words at the indices in `dropped` (those that selected
// --every_boot) are left out. The rest are joined by single spaces and
// written to `data` as UTF-16LE with one zero unit.
//
// Empty words (two spaces in a row, or a space at either end) are left out
// as well: the command line skips them, so they change nothing but the
// number of spaces.
//
// The boot manager passes no program name, but the command line takes a
// first word ending in ".efi" for one and skips it; such a first word is
// refused, since the entry would then silently lose it.
Result<void, BootOptionError> entry_options_data(const Vector<Text16View>& words,
                                                 const Vector<size_t>& dropped, Bytes& data);

}  // namespace pk
