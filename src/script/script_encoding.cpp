#include "script/script_encoding.hpp"

namespace pk {
namespace {

constexpr char16_t byte_order_mark = 0xFEFF;

// ScriptText keeps a unit that cannot stand in Char16 text as U+FFFD and
// fails its line with it, unless it stands in a comment. A lone surrogate is
// such a unit, so a byte sequence that does not decode goes in as one.
constexpr char16_t undecodable = 0xDC00;

// Decoded units go straight into memory taken once: a byte file of n bytes
// decodes to at most n units.
class UnitWriter {
public:
    explicit UnitWriter(size_t most) { units_.resize_for_overwrite(most); }
    void append(char16_t unit) { units_[count_++] = unit; }
    Vector<char16_t> finish() {
        units_.resize_for_overwrite(count_);
        return move(units_);
    }

private:
    Vector<char16_t> units_;
    size_t count_ = 0;
};

// The bytes of a byte file, read out of the units that carried them.
class DeliveredBytes {
public:
    explicit DeliveredBytes(Text16View units) : units_(units) {
        size_ = units.size * 2;
        // The last byte of an odd-length file came alone.
        if (units.size > 0 && units[units.size - 1] < 0x100) --size_;
    }

    size_t size() const { return size_; }
    uint8_t operator[](size_t index) const {
        char16_t unit = units_[index / 2];
        return static_cast<uint8_t>(index % 2 == 0 ? unit & 0xFF : unit >> 8);
    }

private:
    Text16View units_;
    size_t size_;
};

// UTF-8 into UCS-2. Each maximal part of a sequence that cannot be completed
// counts as one undecodable unit and decoding resumes at the byte that broke
// it; a character beyond U+FFFF has no UCS-2 unit and is undecodable too.
void decode_utf8(const DeliveredBytes& bytes, UnitWriter& script) {
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t lead = bytes[at];
        if (lead < 0x80) {
            script.append(lead);
            ++at;
            continue;
        }
        size_t length = 0;
        uint32_t code_point = 0;
        // The range the first continuation byte must fall in; the narrower
        // ones keep out overlong forms, surrogates and values past U+10FFFF.
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code_point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code_point = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code_point = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            script.append(undecodable);
            ++at;
            continue;
        }
        size_t taken = 1;
        while (taken < length && at + taken < bytes.size()) {
            const uint8_t next = bytes[at + taken];
            if (next < low || next > high) break;
            code_point = code_point << 6 | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
            ++taken;
        }
        at += taken;
        const bool whole = taken == length && code_point <= 0xFFFF;
        script.append(whole ? static_cast<char16_t>(code_point) : undecodable);
    }
}

}  // namespace

ScriptEncoding script_encoding(Text16View received) {
    if (received.size == 0 || received[0] == byte_order_mark || received[0] < 0x100)
        return ScriptEncoding::Utf16;
    for (size_t i = 0; i + 1 < received.size; ++i)
        if (received[i] < 0x100) return ScriptEncoding::Utf16;
    return ScriptEncoding::Utf8Bytes;
}

ScriptText script_text_from_units(Vector<char16_t> received, size_t fit_before) {
    switch (script_encoding(Text16View{received.data(), received.size()})) {
        case ScriptEncoding::Utf16:
            return ScriptText(move(received), fit_before);
        case ScriptEncoding::Utf8Bytes: {
            // A UTF-8 byte-order mark decodes to U+FEFF, which the script
            // text drops at its start as it drops a UTF-16LE one.
            const DeliveredBytes bytes(Text16View{received.data(), received.size()});
            UnitWriter decoded(bytes.size());
            decode_utf8(bytes, decoded);
            return ScriptText(decoded.finish());
        }
    }
    return ScriptText();
}

}  // namespace pk
