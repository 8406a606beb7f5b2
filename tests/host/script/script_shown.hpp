#pragma once
// Script results written as plain strings for table tests: printable ASCII
// as it is, every other unit as \u{XXXX}, so U+FFFD, U+FEFF and control
// characters in messages stay visible.

#include <cstdio>
#include <string>

#include "fake/text.hpp"
#include "request/value_arg.hpp"

namespace pk::script_test {

inline std::string shown(const std::u16string& units) {
    std::string text;
    for (char16_t unit : units) {
        if (unit >= 0x20 && unit < 0x7F) {
            text += static_cast<char>(unit);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof(escaped), "\\u{%04X}", static_cast<unsigned>(unit));
            text += escaped;
        }
    }
    return text;
}

inline std::string shown(Text16View text) { return shown(fake::u16(text)); }

// VAR_NAME(VAR_ID):OFFSET(VALUE_SIZE)=VALUE, numbers in decimal, VALUE_SIZE
// always shown, the optional parts only when present.
inline std::string shown(const ValueArg& request) {
    std::string text = shown(request.VAR_NAME.view());
    if (request.VAR_ID) text += "(" + std::to_string(*request.VAR_ID) + ")";
    text += ":" + std::to_string(request.OFFSET) + "(" + std::to_string(request.VALUE_SIZE) + ")";
    if (request.VALUE) text += "=" + std::to_string(*request.VALUE);
    return text;
}

}  // namespace pk::script_test
