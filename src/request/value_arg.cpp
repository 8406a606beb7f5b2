/*
 * Composes the result line of a request and converts values to and from little-endian bytes. The
 * tail is written into its own fixed array first, then joins the name in a single append.
 */
#include "request/value_arg.hpp"

namespace pk {

ResultTail::ResultTail(const ValueArg& request, const ValueBytes& bytes) {
    if (request.VAR_ID) put_in_parentheses(*request.VAR_ID);
    put(":0x");
    put_hex(request.OFFSET, 1);
    // A size of 1 is the default of VALUE_SIZE and is left out.
    if (request.VALUE_SIZE != 1) put_in_parentheses(request.VALUE_SIZE);
    put("=0x");
    // Two digits per byte keep leading zeros: bytes 34 12 00 print as 001234.
    put_hex(bytes_to_value(bytes), 2 * bytes.size());
}

void ResultTail::put(const char* ascii) {
    while (*ascii != '\0') put(static_cast<unsigned char>(*ascii++));
}

void ResultTail::put_in_parentheses(uint64_t number) {
    char digits[20];
    put(u'(');
    // The digits arrive least significant first, so they are read from the back.
    for (size_t count = decimal_digits_reversed(number, digits); count > 0;)
        put(static_cast<unsigned char>(digits[--count]));
    put(u')');
}

// Uppercase, zero-padded to `min_digits` (at most 16): the digits above
// the number's own are zero nibbles.
void ResultTail::put_hex(uint64_t number, size_t min_digits) {
    // Zero has one digit, as one has.
    size_t count = (67 - static_cast<size_t>(__builtin_clzll(number | 1))) / 4;
    // For 0x10, 59 leading zero bits give (67 - 59) / 4 = 2 digits.
    if (count < min_digits) count = min_digits;
    while (count > 0)
        put(static_cast<unsigned char>("0123456789ABCDEF"[(number >> (4 * --count)) & 0xF]));
}

Text16 result_line(const ValueArg& request, const ValueBytes& bytes) {
    Text16 line(request.VAR_NAME);
    line.append(ResultTail(request, bytes).view());
    return line;
}

ValueBytes value_to_bytes(uint64_t value, uint64_t size) {
    ValueBytes bytes;
    // Capping at 8 bytes keeps the shift below at 56 or less.
    bytes.set_size(static_cast<size_t>(size < max_value_size ? size : max_value_size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes.data()[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

uint64_t bytes_to_value(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    // Bytes past the eighth are ignored; no bytes give 0.
    for (size_t i = 0; i < count && i < max_value_size; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace pk
