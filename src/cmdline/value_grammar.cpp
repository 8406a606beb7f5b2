#include "cmdline/value_grammar.hpp"

namespace pk {
namespace {

constexpr size_t max_hex_text = 18;  // "0x" and 16 digits

// Each step tells how it failed and which piece it reports; the one error
// a parse returns is built from that at the end.
enum class Fault : uint8_t { None, Form, TooLarge };

[[gnu::always_inline]] inline ArgsError error_of(Fault fault, const Text16View& piece) {
    return ArgsError::with_text(fault == Fault::TooLarge ? ArgsError::Kind::NumberTooLarge
                                                         : ArgsError::Kind::UnexpectedValue,
                                piece);
}

// A number is tried in one form and then the other, and the second
// attempt's fault is reported. Only hexadecimal holds an 'x' and only
// decimal may lack the "0x", so at most one form reads a text: it is read
// in the form its prefix selects, and the order only decides the fault.
// Decimal first (VAR_ID, VALUE_SIZE) reports hexadecimal's: too many
// hexadecimal digits (decided by the length before any digit is looked
// at), or the form. Hexadecimal first (OFFSET, VALUE) reports decimal's: a
// decimal number over 64 bits, or the form.
Fault read_number(const Text16View& text, bool decimal_first, uint64_t& value) {
    const bool hex = text.size >= 2 && text[0] == u'0' && (text[1] | 0x20) == u'x';
    if (hex && text.size > max_hex_text) return decimal_first ? Fault::TooLarge : Fault::Form;
    const uint64_t base = hex ? 16 : 10;
    uint64_t number = 0;
    bool too_large = false;
    for (size_t i = hex ? 2 : 0; i < text.size; ++i) {
        const char16_t unit = text[i];
        uint32_t digit = static_cast<uint32_t>(unit - u'0');
        if (digit > 9) {
            digit = static_cast<uint32_t>((unit | 0x20) - u'a');
            if (!hex || digit > 5) return Fault::Form;
            digit += 10;
        }
        too_large |= __builtin_mul_overflow(number, base, &number);
        too_large |= __builtin_add_overflow(number, digit, &number);
    }
    if (too_large) return decimal_first ? Fault::Form : Fault::TooLarge;
    value = number;
    return Fault::None;
}

[[gnu::always_inline]] inline size_t find(const Text16View& text, char16_t unit, size_t from) {
    while (from < text.size && text[from] != unit) ++from;
    return from;
}

// `text` cut at its first `separator` into split_text's pieces, as views
// into the text: the grammar wants exactly two, and a copy of each would
// cost an allocation.
enum class Cut : uint8_t { NoSeparator, Two, NotTwo };
[[gnu::always_inline]] inline Cut cut_in_two(const Text16View& text, char16_t separator,
                                             Text16View& first, Text16View& second) {
    const size_t at = find(text, separator, 0);
    if (at == text.size) return Cut::NoSeparator;
    // One at the very end leaves one piece, since an empty last piece is
    // dropped; behind a second one only such a piece may follow.
    const size_t end = find(text, separator, at + 1);
    if (at + 1 == text.size || (end < text.size && end + 1 != text.size)) return Cut::NotTwo;
    first = Text16View{text.units, at};
    second = Text16View{text.units + at + 1, end - at - 1};
    return Cut::Two;
}

// A number behind `open` at the end of `text`: "<text>(<number>)", as
// VAR_ID and VALUE_SIZE stand, or "<text>=<number>", as VALUE does. With no
// `open` the number is absent and `text` stays whole; otherwise the number
// goes to `number` and `text` becomes what stands in front of it. A
// malformed form reports the whole text.
Fault read_suffix(Text16View& text, char16_t open, Optional<uint64_t>& number, Text16View& piece) {
    Text16View outer, inner;
    const Cut cut = cut_in_two(text, open, outer, inner);
    if (cut == Cut::NoSeparator) return Fault::None;
    piece = text;
    if (cut == Cut::NotTwo) return Fault::Form;
    text = outer;
    const bool parenthesis = open == u'(';
    if (parenthesis) {
        if (inner.size == 0 || inner[inner.size - 1] != u')') return Fault::Form;
        --inner.size;
    }
    piece = inner;
    uint64_t value;
    const Fault fault = read_number(inner, parenthesis, value);
    if (fault == Fault::None) number = value;
    return fault;
}

// The pieces are checked in a fixed order and the first failure is the
// result: the ":" count, VAR_ID, "=" and VALUE, VALUE_SIZE, OFFSET.
Fault read_value_arg(const Text16View& text, ValueArg& request, Text16View& piece) {
    piece = text;
    Text16View address;
    if (cut_in_two(text, u':', request.VAR_NAME, address) != Cut::Two) return Fault::Form;
    Fault fault = read_suffix(request.VAR_NAME, u'(', request.VAR_ID, piece);
    if (fault != Fault::None) return fault;
    fault = read_suffix(address, u'=', request.VALUE, piece);
    if (fault != Fault::None) return fault;
    Optional<uint64_t> size;
    fault = read_suffix(address, u'(', size, piece);
    if (fault != Fault::None) return fault;
    if (size) request.VALUE_SIZE = *size;
    // What is left of the address is the offset.
    piece = address;
    return read_number(address, false, request.OFFSET);
}

Result<uint64_t, ArgsError> number_result(Text16View text, bool decimal_first) {
    uint64_t value;
    const Fault fault = read_number(text, decimal_first, value);
    if (fault != Fault::None) return fail(error_of(fault, text));
    return value;
}

}  // namespace

Result<uint64_t, ArgsError> parse_hex(Text16View text) {
    // Hexadecimal alone: a text with no "0x" is no hexadecimal number.
    const bool hex = text.size >= 2 && text[0] == u'0' && (text[1] | 0x20) == u'x';
    if (!hex) return fail(ArgsError::unexpected_value(text));
    return number_result(text, true);
}

Result<uint64_t, ArgsError> parse_decimal(Text16View text) {
    const bool hex = text.size >= 2 && text[0] == u'0' && (text[1] | 0x20) == u'x';
    if (hex) return fail(ArgsError::unexpected_value(text));
    return number_result(text, false);
}

Result<uint64_t, ArgsError> parse_number_hex_first(Text16View text) {
    return number_result(text, false);
}

Result<uint64_t, ArgsError> parse_number_decimal_first(Text16View text) {
    return number_result(text, true);
}

Result<AddressAndValueView, ArgsError> split_value_view(const Text16View& text) {
    AddressAndValueView cut{text, none};
    Text16View piece;
    const Fault fault = read_suffix(cut.address, u'=', cut.VALUE, piece);
    if (fault != Fault::None) return fail(error_of(fault, piece));
    return cut;
}

Result<AddressAndValue, ArgsError> split_value(Text16View text) {
    AddressAndValueView split = TRY(split_value_view(text));
    return AddressAndValue{Text16(split.address), split.VALUE};
}

// Both intakes hand over Char16 text, checked where they read it.
Result<ValueArg, ArgsError> parse_value_arg(const Text16View& text) {
    ValueArg request;
    Text16View piece;
    const Fault fault = read_value_arg(text, request, piece);
    if (fault != Fault::None) return fail(error_of(fault, piece));
    return request;
}

}  // namespace pk
