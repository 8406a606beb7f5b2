#include "cmdline/value_grammar.hpp"

namespace pk {
namespace {

constexpr size_t max_hex_text = 18;  // "0x" and 16 digits

// Each step tells how it failed and which piece it reports; the one error
// a parse returns is built from that at the end, so a piece that fails
// and is tried again builds none.
enum class Fault { None, Form, TooLarge };

ArgsError error_of(Fault fault, Text16View piece) {
    if (fault == Fault::TooLarge) return ArgsError::number_too_large(piece);
    return ArgsError::unexpected_value(piece);
}

struct NumberRead {
    Fault fault;
    uint64_t value = 0;
};

NumberRead read_hex(Text16View text) {
    if (text.size < 2 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X'))
        return {Fault::Form};
    // The length decides before any digit is looked at.
    if (text.size > max_hex_text) return {Fault::TooLarge};
    uint64_t value = 0;
    for (size_t i = 2; i < text.size; ++i) {
        const char16_t unit = text[i];
        uint64_t digit;
        if (unit >= u'0' && unit <= u'9')
            digit = unit - u'0';
        else if ((unit | 0x20) >= u'a' && (unit | 0x20) <= u'f')
            digit = (unit | 0x20) - u'a' + 10;
        else
            return {Fault::Form};
        value = (value << 4) | digit;
    }
    return {Fault::None, value};
}

NumberRead read_decimal(Text16View text) {
    uint64_t value = 0;
    bool too_large = false;
    for (char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return {Fault::Form};
        const uint64_t digit = unit - u'0';
        if (value > (UINT64_MAX - digit) / 10) too_large = true;
        value = value * 10 + digit;
    }
    if (too_large) return {Fault::TooLarge};
    return {Fault::None, value};
}

// The second attempt's fault is the one reported.
NumberRead read_hex_first(Text16View text) {
    const NumberRead hex = read_hex(text);
    return hex.fault == Fault::None ? hex : read_decimal(text);
}

NumberRead read_decimal_first(Text16View text) {
    const NumberRead decimal = read_decimal(text);
    return decimal.fault == Fault::None ? decimal : read_hex(text);
}

Result<uint64_t, ArgsError> number_result(NumberRead read, Text16View text) {
    if (read.fault != Fault::None) return fail(error_of(read.fault, text));
    return read.value;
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

// A piece the parse goes on with, or the fault and the piece to report.
struct Step {
    Fault fault = Fault::None;
    Text16View piece;
};

// "<text>(<number>)", as VAR_ID and VALUE_SIZE stand: with no '(' the
// number is absent and `outer` the whole text; otherwise the number inside
// the parentheses goes to `number`. A malformed form reports `whole`.
Step split_parenthesis(Text16View whole, Text16View& outer, Optional<uint64_t>& number) {
    outer = whole;
    const size_t open = find(whole, u'(', 0);
    if (open == whole.size) return {};
    Optional<TwoPieces> pieces = two_pieces(whole, u'(', open);
    if (!pieces) return {Fault::Form, whole};
    const Text16View inner = pieces->second;
    if (inner.size == 0 || inner[inner.size - 1] != u')') return {Fault::Form, whole};
    const Text16View digits{inner.units, inner.size - 1};
    const NumberRead read_number = read_decimal_first(digits);
    if (read_number.fault != Fault::None) return {read_number.fault, digits};
    outer = pieces->first;
    number = read_number.value;
    return {};
}

// split_value's cut, the address as a view into `text`.
Step cut_value(Text16View text, AddressAndValueView& cut) {
    cut = AddressAndValueView{text, none};
    const size_t equals = find(text, u'=', 0);
    if (equals == text.size) return {};
    Optional<TwoPieces> pieces = two_pieces(text, u'=', equals);
    if (!pieces) return {Fault::Form, text};
    const NumberRead value = read_hex_first(pieces->second);
    if (value.fault != Fault::None) return {value.fault, pieces->second};
    cut = AddressAndValueView{pieces->first, value.value};
    return {};
}

}  // namespace

Result<uint64_t, ArgsError> parse_hex(Text16View text) {
    return number_result(read_hex(text), text);
}

Result<uint64_t, ArgsError> parse_decimal(Text16View text) {
    return number_result(read_decimal(text), text);
}

Result<uint64_t, ArgsError> parse_number_hex_first(Text16View text) {
    return number_result(read_hex_first(text), text);
}

Result<uint64_t, ArgsError> parse_number_decimal_first(Text16View text) {
    return number_result(read_decimal_first(text), text);
}

Result<AddressAndValueView, ArgsError> split_value_view(Text16View text) {
    AddressAndValueView cut;
    const Step step = cut_value(text, cut);
    if (step.fault != Fault::None) return fail(error_of(step.fault, step.piece));
    return cut;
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

    ValueArg request;
    Step step = split_parenthesis(parts->first, request.VAR_NAME, request.VAR_ID);
    if (step.fault != Fault::None) return fail(error_of(step.fault, step.piece));

    AddressAndValueView address;
    step = cut_value(parts->second, address);
    if (step.fault != Fault::None) return fail(error_of(step.fault, step.piece));
    request.VALUE = address.VALUE;

    Text16View offset_text;
    Optional<uint64_t> size;
    step = split_parenthesis(address.address, offset_text, size);
    if (step.fault != Fault::None) return fail(error_of(step.fault, step.piece));
    if (size) request.VALUE_SIZE = *size;

    const NumberRead offset = read_hex_first(offset_text);
    if (offset.fault != Fault::None) return fail(error_of(offset.fault, offset_text));
    request.OFFSET = offset.value;
    return request;
}

}  // namespace pk
