#include "cmdline/value_grammar.hpp"


namespace pk {
namespace {

constexpr size_t max_hex_text = 18;  // "0x" and 16 digits

// A number text read without building an error: the caller builds the one
// error it reports, for the second attempt only.
struct NumberRead {
    enum class Fault { None, Form, TooLarge };
    Fault fault;
    uint64_t value = 0;
};

NumberRead read_hex(Text16View text) {
    if (text.size < 2 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X'))
        return {NumberRead::Fault::Form};
    // The length decides before any digit is looked at.
    if (text.size > max_hex_text) return {NumberRead::Fault::TooLarge};
    uint64_t value = 0;
    for (size_t i = 2; i < text.size; ++i) {
        const char16_t unit = text[i];
        uint64_t digit;
        if (unit >= u'0' && unit <= u'9')
            digit = unit - u'0';
        else if ((unit | 0x20) >= u'a' && (unit | 0x20) <= u'f')
            digit = (unit | 0x20) - u'a' + 10;
        else
            return {NumberRead::Fault::Form};
        value = (value << 4) | digit;
    }
    return {NumberRead::Fault::None, value};
}

NumberRead read_decimal(Text16View text) {
    uint64_t value = 0;
    bool too_large = false;
    for (char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return {NumberRead::Fault::Form};
        const uint64_t digit = unit - u'0';
        if (value > (UINT64_MAX - digit) / 10) too_large = true;
        value = value * 10 + digit;
    }
    if (too_large) return {NumberRead::Fault::TooLarge};
    return {NumberRead::Fault::None, value};
}

Result<uint64_t, ArgsError> number_result(NumberRead read, Text16View text) {
    switch (read.fault) {
        case NumberRead::Fault::None:
            return read.value;
        case NumberRead::Fault::Form:
            return fail(ArgsError::unexpected_value(text));
        case NumberRead::Fault::TooLarge:
            return fail(ArgsError::number_too_large(text));
    }
    return fail(ArgsError::unexpected_value(text));
}

size_t find(Text16View text, char16_t unit, size_t from) {
    while (from < text.size && text[from] != unit) ++from;
    return from;
}

// split_text's pieces, as views into the text, when there are exactly two;
// none otherwise. The grammar wants two pieces, and a copy of each would
// cost an allocation. `first` is where the first separator stands.
struct TwoPieces {
    Text16View first;
    Text16View second;
};
Optional<TwoPieces> two_pieces(Text16View text, char16_t separator, size_t first) {
    // No separator leaves one piece at most; one at the very end as well,
    // since an empty last piece is dropped.
    if (first + 1 >= text.size) return none;
    const size_t second = find(text, separator, first + 1);
    // Behind a second separator only an empty, dropped piece may follow.
    if (second < text.size && second + 1 != text.size) return none;
    return TwoPieces{Text16View{text.units, first},
                     Text16View{text.units + first + 1, second - first - 1}};
}

// "<text>(<number>)", whose first '(' stands at `open`, cut into the text
// and the number inside the parentheses; `whole` is what a malformed form
// reports.
struct WithParenthesis {
    Text16View outer;
    Text16View inner;
};
Result<WithParenthesis, ArgsError> split_parenthesis(Text16View whole, size_t open) {
    Optional<TwoPieces> pieces = two_pieces(whole, u'(', open);
    if (!pieces) return fail(ArgsError::unexpected_value(whole));
    const Text16View inner = pieces->second;
    if (inner.size == 0 || inner[inner.size - 1] != u')')
        return fail(ArgsError::unexpected_value(whole));
    return WithParenthesis{pieces->first, Text16View{inner.units, inner.size - 1}};
}

}  // namespace

Result<uint64_t, ArgsError> parse_hex(Text16View text) { return number_result(read_hex(text), text); }

Result<uint64_t, ArgsError> parse_decimal(Text16View text) {
    return number_result(read_decimal(text), text);
}

Result<uint64_t, ArgsError> parse_number_hex_first(Text16View text) {
    const NumberRead hex = read_hex(text);
    if (hex.fault == NumberRead::Fault::None) return hex.value;
    return parse_decimal(text);
}

Result<uint64_t, ArgsError> parse_number_decimal_first(Text16View text) {
    const NumberRead decimal = read_decimal(text);
    if (decimal.fault == NumberRead::Fault::None) return decimal.value;
    return parse_hex(text);
}

Result<AddressAndValueView, ArgsError> split_value_view(Text16View text) {
    const size_t equals = find(text, u'=', 0);
    if (equals == text.size) return AddressAndValueView{text, none};
    Optional<TwoPieces> pieces = two_pieces(text, u'=', equals);
    if (!pieces) return fail(ArgsError::unexpected_value(text));
    uint64_t value = TRY(parse_number_hex_first(pieces->second));
    return AddressAndValueView{pieces->first, value};
}

Result<AddressAndValue, ArgsError> split_value(Text16View text) {
    AddressAndValueView split = TRY(split_value_view(text));
    return AddressAndValue{Text16(split.address), split.VALUE};
}

// The pieces are checked in a fixed order and the first failure is the
// result: the ":" count, VAR_ID, "=" and VALUE, VALUE_SIZE, OFFSET. Both
// intakes hand over Char16 text, checked where they read it.
Result<ValueArg, ArgsError> parse_value_arg(Text16View text) {
    Optional<TwoPieces> parts = two_pieces(text, u':', find(text, u':', 0));
    if (!parts) return fail(ArgsError::unexpected_value(text));
    const Text16View name_part = parts->first;
    const Text16View address_part = parts->second;

    ValueArg request;
    request.VAR_NAME = name_part;
    if (const size_t open = find(name_part, u'(', 0); open < name_part.size) {
        WithParenthesis name = TRY(split_parenthesis(name_part, open));
        request.VAR_ID = TRY(parse_number_decimal_first(name.inner));
        request.VAR_NAME = name.outer;
    }

    AddressAndValueView address = TRY(split_value_view(address_part));
    request.VALUE = address.VALUE;

    Text16View offset_text = address.address;
    if (const size_t open = find(offset_text, u'(', 0); open < offset_text.size) {
        WithParenthesis sized = TRY(split_parenthesis(offset_text, open));
        request.VALUE_SIZE = TRY(parse_number_decimal_first(sized.inner));
        offset_text = sized.outer;
    }
    request.OFFSET = TRY(parse_number_hex_first(offset_text));
    return request;
}

}  // namespace pk
