#include "script/script_encoding.hpp"

namespace pk {
namespace {

constexpr char16_t byte_order_mark = 0xFEFF;

// The script text keeps a unit that cannot stand in Char16 text as U+FFFD
// and fails its line with it, unless it stands in a comment. A lone
// surrogate is such a unit, so a byte sequence that does not decode goes in
// as one.
constexpr char16_t undecodable = 0xDC00;

// Each byte of a byte file into a unit of its own, where the units that
// carried them were. From the back, every unit is read before its place is
// written: byte i came in unit i / 2.
void spread_bytes(Vector<char16_t>& units) {
    const size_t count = units.size();
    // The last byte of an odd-length file came alone.
    const size_t bytes = 2 * count - (units[count - 1] < 0x100 ? 1 : 0);
    units.resize_for_overwrite(bytes);
    char16_t* const unit = units.data();
    for (size_t i = bytes; i-- > 0;)
        unit[i] = static_cast<char16_t>(unit[i / 2] >> (i % 2 * 8) & 0xFF);
}

// UTF-8 into UCS-2 where the bytes are: each byte gives at most one unit, so
// the units written never overtake the bytes still to read. Each maximal
// part of a sequence that cannot be completed counts as one undecodable unit
// and decoding resumes at the byte that broke it; a character beyond U+FFFF
// has no UCS-2 unit and is undecodable too. Answers the units written.
size_t decode_utf8(char16_t* text, size_t size) {
    // Above every character, for a sequence that does not decode.
    constexpr uint32_t broken = 0x110000;
    size_t written = 0;
    for (size_t at = 0; at < size;) {
        const uint32_t lead = text[at++];
        uint32_t code_point = lead;
        if (lead >= 0x80) {
            // The continuation bytes that the lead announces; none for a
            // byte that leads no sequence.
            size_t more = lead < 0xC2 || lead > 0xF4 ? 0 : 1 + (lead >= 0xE0) + (lead >= 0xF0);
            code_point = more == 0 ? broken : lead & (0x3F >> more);
            // The range the first continuation byte must fall in; the
            // narrower ones keep out overlong forms, surrogates and values
            // past U+10FFFF.
            uint32_t low = 0x80;
            uint32_t high = 0xBF;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xED) high = 0x9F;
            if (lead == 0xF4) high = 0x8F;
            for (; more != 0; --more) {
                if (at == size || text[at] < low || text[at] > high) {
                    code_point = broken;
                    break;
                }
                code_point = code_point << 6 | (text[at++] & 0x3F);
                low = 0x80;
                high = 0xBF;
            }
            if (code_point > 0xFFFF) code_point = undecodable;
        }
        text[written++] = static_cast<char16_t>(code_point);
    }
    return written;
}

}  // namespace

// A frame of its own, out of the intake's.
[[gnu::noinline]] ScriptEncoding script_encoding(Text16View received) {
    if (received.size == 0 || received[0] == byte_order_mark || received[0] < 0x100)
        return ScriptEncoding::Utf16;
    for (size_t i = 0; i + 1 < received.size; ++i)
        if (received[i] < 0x100) return ScriptEncoding::Utf16;
    return ScriptEncoding::Utf8Bytes;
}

ScriptText script_text_from_units(Vector<char16_t>& received, size_t fit_before) {
    if (script_encoding(Text16View{received.data(), received.size()}) ==
        ScriptEncoding::Utf8Bytes) {
        // A UTF-8 byte-order mark decodes to U+FEFF, which the script text
        // drops at its start as it drops a UTF-16LE one.
        spread_bytes(received);
        received.resize_for_overwrite(decode_utf8(received.data(), received.size()));
        fit_before = 0;
    }
    return script_text(received, fit_before);
}

}  // namespace pk
