#include "firmware/console.hpp"

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"

namespace pk::console {

// A CR LF never straddles two pieces.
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
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        // Only a nearly full piece needs a look at what comes next.
        if (used >= piece_units - 1 && (used == piece_units || unit == u'\n')) {
            used_ = used;
            flush();
            used = 0;
        }
        if (unit == u'\n') buffer_[used++] = u'\r';
        buffer_[used++] = unit;
    }
    used_ = used;
}

Writer& Writer::put(Text16View text) {
    put_units(text.units, text.size);
    return *this;
}

// ASCII goes in as units, a few at a time.
Writer& Writer::put(const char* ascii) {
    char16_t units[32];
    while (*ascii != '\0') {
        size_t count = 0;
        for (; count < 32 && ascii[count] != '\0'; ++count)
            units[count] = static_cast<unsigned char>(ascii[count]);
        put_units(units, count);
        ascii += count;
    }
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

void Writer::finish() {
    if (!finish_unchecked()) fatal("Failed to write to stdout: Error");
}

bool print_unchecked(Text16View text) { return Writer().put(text).finish_unchecked(); }

bool print_unchecked(const char* ascii) { return Writer().put(ascii).finish_unchecked(); }

void print(Text16View text) { Writer().put(text).finish(); }

void print(const char* ascii) { Writer().put(ascii).finish(); }

}  // namespace pk::console
