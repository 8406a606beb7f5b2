#include "cmdline/value_grammar.hpp"

#include "char16/cut_and_compare.hpp"
#include "firmware/fatal.hpp"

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

// split_text's pieces, as views into the text: `count` is how many pieces
// it gives, `first` and `second` are the first two. The grammar wants two
// pieces at most, and a copy of each would cost an allocation.
struct Pieces {
    size_t count = 0;
    Text16View first;
    Text16View second;
};
Pieces split_views(Text16View text, char16_t separator) {
    Pieces pieces;
    auto add = [&](Text16View piece) {
        if (pieces.count == 0)
            pieces.first = piece;
        else if (pieces.count == 1)
            pieces.second = piece;
        ++pieces.count;
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size; ++i) {
        // Callers validate their input first; a surrogate here is our bug.
        if (is_surrogate(text[i])) fatal("Invalid bytes in arguments");
        if (text[i] == separator) {
            add(Text16View{text.units + start, i - start});
            start = i + 1;
        }
    }
    if (start < text.size) add(Text16View{text.units + start, text.size - start});
    return pieces;
}

// "<text>(<number>)" cut into the text and the number inside the
// parentheses; `whole` is what a malformed form reports.
struct WithParenthesis {
    Text16View outer;
    Text16View inner;
};
Result<WithParenthesis, ArgsError> split_parenthesis(Text16View whole) {
    Pieces pieces = split_views(whole, u'(');
    if (pieces.count != 2) return fail(ArgsError::unexpected_value(whole));
    const Text16View inner = pieces.second;
    if (inner.size == 0 || inner[inner.size - 1] != u')')
        return fail(ArgsError::unexpected_value(whole));
    return WithParenthesis{pieces.first, Text16View{inner.units, inner.size - 1}};
}

struct AddressAndValueView {
    Text16View address;
    Optional<uint64_t> VALUE;
};
Result<AddressAndValueView, ArgsError> split_value_view(Text16View text) {
    if (!contains(text, u'=')) return AddressAndValueView{text, none};
    Pieces pieces = split_views(text, u'=');
    if (pieces.count != 2) return fail(ArgsError::unexpected_value(text));
    uint64_t value = TRY(parse_number_hex_first(pieces.second));
    return AddressAndValueView{pieces.first, value};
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
    AddressAndValueView split = TRY(split_value_view(text));
    return AddressAndValue{Text16(split.address), split.VALUE};
}

// The pieces are checked in a fixed order and the first failure is the
// result: the ":" count, VAR_ID, "=" and VALUE, VALUE_SIZE, OFFSET.
Result<ValueArg, ArgsError> parse_value_arg(Text16View text) {
    Pieces parts = split_views(text, u':');
    if (parts.count != 2) return fail(ArgsError::unexpected_value(text));
    const Text16View name_part = parts.first;
    const Text16View address_part = parts.second;

    ValueArg request;
    if (contains(name_part, u'(')) {
        WithParenthesis name = TRY(split_parenthesis(name_part));
        request.VAR_ID = TRY(parse_number_decimal_first(name.inner));
        request.VAR_NAME = Text16(name.outer);
    } else {
        request.VAR_NAME = Text16(name_part);
    }

    AddressAndValueView address = TRY(split_value_view(address_part));
    request.VALUE = address.VALUE;

    Text16View offset_text = address.address;
    if (contains(address.address, u'(')) {
        WithParenthesis sized = TRY(split_parenthesis(address.address));
        request.VALUE_SIZE = TRY(parse_number_decimal_first(sized.inner));
        offset_text = sized.outer;
    }
    request.OFFSET = TRY(parse_number_hex_first(offset_text));
    return request;
}

}  // namespace pk
