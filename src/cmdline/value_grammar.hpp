#pragma once
// The VALUE_ARG notation <VAR_NAME>[(VAR_ID)]:<OFFSET>[(VALUE_SIZE)][=VALUE]
// and its numbers: hexadecimal behind "0x"/"0X" (at most 16 digits) or
// decimal, unsigned 64-bit.

#include "cmdline/args.hpp"

namespace pk {

// The request's VAR_NAME is a view into `text`.
Result<ValueArg, ArgsError> parse_value_arg(const Text16View& text);

// An address part, optionally followed by "=" and VALUE.
struct AddressAndValue {
    Text16 address;
    Optional<uint64_t> VALUE;
};
Result<AddressAndValue, ArgsError> split_value(Text16View text);
// split_value with the address as a view into `text`.
struct AddressAndValueView {
    Text16View address;
    Optional<uint64_t> VALUE;
};
Result<AddressAndValueView, ArgsError> split_value_view(const Text16View& text);

Result<uint64_t, ArgsError> parse_hex(Text16View text);
Result<uint64_t, ArgsError> parse_decimal(Text16View text);
// Both try the other form when the first fails and report the second error.
Result<uint64_t, ArgsError> parse_number_hex_first(Text16View text);      // OFFSET, VALUE
Result<uint64_t, ArgsError> parse_number_decimal_first(Text16View text);  // VAR_ID, VALUE_SIZE

}  // namespace pk
