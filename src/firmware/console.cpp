#include "firmware/console.hpp"

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"
#include "freestanding/packed_text.hpp"

namespace pk::console {

// A CR LF never straddles two pieces.
Writer& Writer::put_unit(char16_t unit) {
    // Only a nearly full piece needs a look at what comes next.
    if (used_ >= piece_units - 1 && (used_ == piece_units || unit == u'\n')) flush();
    if (unit == u'\n') buffer_[used_++] = u'\r';
    buffer_[used_++] = unit;
    return *this;
}

void Writer::put_units(const char16_t* units, size_t count) {
    size_t used = used_;
    // Units that fit even if every one is a "\n" need no look at the room.
    if (count <= (piece_units - used) / 2) {
        for (size_t i = 0; i < count; ++i) {
            const char16_t unit = units[i];
            if (unit == u'\n') buffer_[used++] = u'\r';
            buffer_[used++] = unit;
        }
        used_ = used;
        return;
    }
    for (size_t i = 0; i < count; ++i) put_unit(units[i]);
}

Writer& Writer::put(Text16View text) {
    put_units(text.units, text.size);
    return *this;
}

Writer& Writer::put(const char* ascii) {
    for (; *ascii != '\0'; ++ascii) {
        if (is_piece_byte(*ascii))
            put(text_piece(*ascii));
        else
            put_unit(static_cast<unsigned char>(*ascii));
    }
    return *this;
}

Writer& Writer::put_decimal(uint64_t number) {
    char digits[20];
    for (size_t count = decimal_digits_reversed(number, digits); count > 0;)
        put_unit(static_cast<unsigned char>(digits[--count]));
    return *this;
}

void Writer::flush() {
    if (used_ == 0) return;
    buffer_[used_] = 0;
    // A warning (EFI_WARN_UNKNOWN_GLYPH) means the text went out with some
    // glyphs missing; only an error status is a refusal.
    if (ok_ && uefi::is_error(firmware::output_string(buffer_))) ok_ = false;
    used_ = 0;
}

bool Writer::finish_unchecked() {
    flush();
    return ok_;
}

namespace {
[[noreturn]] void refused() { fatal(PK_PACKED("Failed to write to stdout: Error")); }
}  // namespace

void Writer::finish() {
    if (!finish_unchecked()) refused();
}

bool print_unchecked(Text16View text) { return Writer().put(text).finish_unchecked(); }

bool print_unchecked(const char* ascii) { return Writer().put(ascii).finish_unchecked(); }

void print(Text16View text) { Writer().put(text).finish(); }

void print(const char* ascii) {
    if (!print_unchecked(ascii)) refused();
}

void print_error(const char* heading, const Text16& message) {
    print(heading);
    print(message);
    print("\n");
}

}  // namespace pk::console
