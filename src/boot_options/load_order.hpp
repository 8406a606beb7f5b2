#pragma once
// A load order variable (SysPrepOrder, BootOrder): an array of UINT16 entry
// numbers, in the order the boot manager tries the entries.

#include "boot_options/boot_option_error.hpp"
#include "boot_options/spans.hpp"
#include "freestanding/result.hpp"

namespace pk {

class LoadOrder {
public:
    // The order of a store that has no such variable yet.
    LoadOrder() = default;

    // An odd size is refused rather than read with its last byte dropped or
    // padded: either guess would write back a list the firmware never held.
    static Result<LoadOrder, BootOptionError> parse(ByteSpan stored);

    enum class Addition { Appended, AlreadyListed };
    // A number already listed keeps its place and is not listed twice: the
    // boot manager would start the entry once per listing.
    Addition append(uint16_t number);

    // Removes every listing of `number`; answers how many there were.
    size_t remove(uint16_t number);

    const Vector<uint16_t>& numbers() const { return numbers_; }

    // The variable's new value. Empty when no number is left: the variable is
    // then deleted, since a variable with no data does not exist.
    Bytes bytes() const;

private:
    Vector<uint16_t> numbers_;
};

}  // namespace pk
