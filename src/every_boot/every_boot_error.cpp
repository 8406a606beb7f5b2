/*
 * Turns an error record into the one line of text the user reads. The kind picks a pattern from a
 * packed list by position, so that list and the enum must change together; AlreadyAdded, value 9,
 * takes the tenth text. A failed variable call takes its pattern from the variable errors instead,
 * and the empty seventh text only keeps the later ones in place.
 */
#include "every_boot/every_boot_error.hpp"
#include "freestanding/packed_text.hpp"

#include "boot_options/sysprep_number.hpp"
#include "firmware/status_text.hpp"

namespace pk {
namespace {

using Kind = EveryBootError::Kind;

// In the order of EveryBootError::Kind: \1 is the name of the variable or
// entry, \2 the boot-option error. Variable errors read as VarError's.
constexpr auto& patterns = PK_PACKED(
    "Error while getting UEFI LoadedImage protocol with code \3\0"
    "The image was not loaded from a file, so no entry can start it\0"
    "Error while getting UEFI DevicePath protocol of the image's device with code \3\0"
    "The image's device path cannot be stored in an entry: \2\0"
    "Variable SysPrepOrder cannot be read: \2\0"
    "\2\0"
    "\0"
    "Firmware does not support system-preparation entries (it has no BootOptionSupport "
    "variable)\0"
    "Firmware does not support system-preparation entries (BootOptionSupport lacks bit "
    "0x10)\0"
    "\1 already starts this image at every boot; remove it first with --no_every_boot\0"
    "Error while deleting variable \1 with code \3\0"
    "Error while setting content of variable SysPrepOrder with code \3; \1 was deleted again\0"
    "Error while setting content of variable SysPrepOrder with code \3, and deleting \1 again "
    "failed with code \3: it stays, listed in no order, so it never runs");

}  // namespace

// For an entry the result points into `entry`, so it is good only as long as the caller keeps that
// object; for the other two `entry` is left untouched.
const char16_t* variable_name(EveryBootError::Variable variable, uint16_t number,
                              SysPrepName& entry) {
    if (variable == EveryBootError::Variable::Order) return sysprep_order_name;
    if (variable == EveryBootError::Variable::Support) return u"BootOptionSupport";
    entry = sysprep_name(number);
    return entry.units;
}

Text16 message(const EveryBootError& error) {
    SysPrepName entry;
    // The size starts at 0 and is counted up to the zero unit. Kinds that name no variable still
    // get a name here, that of entry 0 by default, and their patterns don't use it.
    Text16View name{variable_name(error.variable, error.number, entry), 0};
    while (name.units[name.size] != 0) ++name.size;
    const bool variable = error.kind == Kind::Variable;
    // Decides which union members are read below: the two sizes for ReadSizeDiffers, otherwise the
    // two statuses. `variable_failure` means something only when the kind is Variable.
    const bool sizes = variable && error.variable_failure == VarError::Kind::ReadSizeDiffers;
    // The numbers go in by order of use: in the last pattern the first \3 is the failed order
    // write, the second the failed delete.
    return fill_in(variable ? message_pattern(error.variable_failure)
                            : nth_text(patterns, static_cast<size_t>(error.kind)),
                   Fills{.text = name,
                         .ascii = message(error.boot_option),
                         .numbers = {sizes ? error.var_size : error.status,
                                     sizes ? error.read_size : error.delete_status}});
}

}  // namespace pk
