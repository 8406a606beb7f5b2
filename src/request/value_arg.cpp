#include "request/value_arg.hpp"

namespace pk {

// What a result line holds beyond VAR_NAME at most: two decimal numbers of
// 20 digits in parentheses, two hexadecimal ones of 16 digits behind "0x",
// ':' and '='.
constexpr size_t result_line_rest = 2 * (20 + 2) + 2 * (16 + 2) + 2;

Text16 result_line(const ValueArg& request, const Bytes& bytes) {
    Text16 line;
    line.reserve(request.VAR_NAME.size() + result_line_rest);
    line.append(request.VAR_NAME);
    if (request.VAR_ID) line.append("(").append_decimal(*request.VAR_ID).append(")");
    line.append(":0x").append_hex(request.OFFSET);
    if (request.VALUE_SIZE != 1) line.append("(").append_decimal(request.VALUE_SIZE).append(")");
    line.append("=0x").append_hex(bytes_to_value(bytes), 2 * bytes.size());
    return line;
}

Bytes value_to_bytes(uint64_t value, uint64_t size) {
    Bytes bytes;
    for (uint64_t i = 0; i < size && i < max_value_size; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

uint64_t bytes_to_value(const Bytes& bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < max_value_size; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace pk
