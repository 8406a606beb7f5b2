#include "cmdline/value_grammar.hpp"

#include "char16/cut_and_compare.hpp"

namespace pk {
namespace {

constexpr size_t max_hex_text = 18;  // "0x" and 16 digits

bool contains(Text16View text, char16_t unit) {
    for (char16_t each : text)
        if (each == unit) return true;
    return false;
}

Optional<uint8_t> hex_digit(char16_t unit) {
    if (unit >= u'0' && unit <= u'9') return static_cast<uint8_t>(unit - u'0');
    if (unit >= u'a' && unit <= u'f') return static_cast<uint8_t>(unit - u'a' + 10);
    if (unit >= u'A' && unit <= u'F') return static_cast<uint8_t>(unit - u'A' + 10);
    return none;
}

// "<text>(<number>)" cut into the text and the number inside the
// parentheses; `whole` is what a malformed form reports.
struct WithParenthesis {
    Text16 outer;
    Text16 inner;
};
Result<WithParenthesis, ArgsError> split_parenthesis(Text16View whole) {
    Vector<Text16> pieces = split_text(whole, u'(');
    if (pieces.size() != 2) return fail(ArgsError::unexpected_value(whole));
    Optional<Text16> inner = strip_last_char(pieces[1], u')');
    if (!inner) return fail(ArgsError::unexpected_value(whole));
    return WithParenthesis{move(pieces[0]), move(*inner)};
}

}  // namespace

Result<uint64_t, ArgsError> parse_hex(Text16View text) {
    if (text.size < 2 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X'))
        return fail(ArgsError::unexpected_value(text));
    // The length decides before any digit is looked at.
    if (text.size > max_hex_text) return fail(ArgsError::number_too_large(text));
    uint64_t value = 0;
    for (size_t i = 2; i < text.size; ++i) {
        Optional<uint8_t> digit = hex_digit(text[i]);
        if (!digit) return fail(ArgsError::unexpected_value(text));
        value = (value << 4) | *digit;
    }
    return value;
}

Result<uint64_t, ArgsError> parse_decimal(Text16View text) {
    for (char16_t unit : text)
        if (unit < u'0' || unit > u'9') return fail(ArgsError::unexpected_value(text));
    uint64_t value = 0;
    for (char16_t unit : text) {
        uint64_t digit = unit - u'0';
        if (value > (UINT64_MAX - digit) / 10) return fail(ArgsError::number_too_large(text));
        value = value * 10 + digit;
    }
    return value;
}

Result<uint64_t, ArgsError> parse_number_hex_first(Text16View text) {
    auto hex = parse_hex(text);
    if (hex.is_ok()) return hex.value();
    return parse_decimal(text);
}

Result<uint64_t, ArgsError> parse_number_decimal_first(Text16View text) {
    auto decimal = parse_decimal(text);
    if (decimal.is_ok()) return decimal.value();
    return parse_hex(text);
}

Result<AddressAndValue, ArgsError> split_value(Text16View text) {
    if (!contains(text, u'=')) return AddressAndValue{Text16(text), none};
    Vector<Text16> pieces = split_text(text, u'=');
    if (pieces.size() != 2) return fail(ArgsError::unexpected_value(text));
    uint64_t value = TRY(parse_number_hex_first(pieces[1]));
    return AddressAndValue{move(pieces[0]), value};
}

// The pieces are checked in a fixed order and the first failure is the
// result: the ":" count, VAR_ID, "=" and VALUE, VALUE_SIZE, OFFSET.
Result<ValueArg, ArgsError> parse_value_arg(Text16View text) {
    Vector<Text16> parts = split_text(text, u':');
    if (parts.size() != 2) return fail(ArgsError::unexpected_value(text));
    const Text16& name_part = parts[0];
    const Text16& address_part = parts[1];

    ValueArg request;
    if (contains(name_part, u'(')) {
        WithParenthesis name = TRY(split_parenthesis(name_part));
        request.VAR_ID = TRY(parse_number_decimal_first(name.inner));
        request.VAR_NAME = move(name.outer);
    } else {
        request.VAR_NAME = name_part;
    }

    AddressAndValue address = TRY(split_value(address_part));
    request.VALUE = address.VALUE;

    Text16 offset_text;
    if (contains(address.address, u'(')) {
        WithParenthesis sized = TRY(split_parenthesis(address.address));
        request.VALUE_SIZE = TRY(parse_number_decimal_first(sized.inner));
        offset_text = move(sized.outer);
    } else {
        offset_text = move(address.address);
    }
    request.OFFSET = TRY(parse_number_hex_first(offset_text));
    return request;
}

}  // namespace pk
