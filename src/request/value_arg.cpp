#include "request/value_arg.hpp"

namespace pk {

void append_result_line(Text16& line, const ValueArg& request, const ValueBytes& bytes) {
    line.append(request.VAR_NAME);
    if (request.VAR_ID) line.append("(").append_decimal(*request.VAR_ID).append(")");
    line.append(":0x").append_hex(request.OFFSET);
    if (request.VALUE_SIZE != 1) line.append("(").append_decimal(request.VALUE_SIZE).append(")");
    line.append("=0x").append_hex(bytes_to_value(bytes), 2 * bytes.size());
}

Text16 result_line(const ValueArg& request, const ValueBytes& bytes) {
    Text16 line;
    append_result_line(line, request, bytes);
    return line;
}

ValueBytes value_to_bytes(uint64_t value, uint64_t size) {
    ValueBytes bytes;
    bytes.set_size(static_cast<size_t>(size < max_value_size ? size : max_value_size));
    for (size_t i = 0; i < bytes.size(); ++i) bytes.data()[i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

uint64_t bytes_to_value(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count && i < max_value_size; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace pk
