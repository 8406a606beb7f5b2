#pragma once
// A load order variable (SysPrepOrder, BootOrder): an array of UINT16 entry
// numbers, in the order the boot manager tries the entries. It is kept as
// the variable's bytes, so that it is stored back as it is.

#include "boot_options/boot_option_error.hpp"
#include "boot_options/spans.hpp"
#include "freestanding/result.hpp"

namespace pk {

class LoadOrder {
public:
    // The order of a store that has no such variable yet.
    LoadOrder() = default;

    // The variable's bytes, read in place; check() them before use.
    Bytes& stored() { return bytes_; }
    // An odd size is refused rather than read with its last byte dropped or
    // padded: either guess would write back a list the firmware never held.
    Result<void, BootOptionError> check() const;

    size_t size() const { return bytes_.size() / 2; }
    uint16_t operator[](size_t index) const { return read_le16(bytes_.data() + 2 * index); }

    enum class Addition { Appended, AlreadyListed };
    // A number already listed keeps its place and is not listed twice: the
    // boot manager would start the entry once per listing.
    Addition append(uint16_t number);

    // Removes every listing of `number`; answers how many there were.
    size_t remove(uint16_t number);

    // The variable's new value. Empty when no number is left: the variable is
    // then deleted, since a variable with no data does not exist.
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;  // little-endian, two bytes a number
};

}  // namespace pk
