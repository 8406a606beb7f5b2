#include "firmware/console.hpp"

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"

namespace pk::console {
namespace {

constexpr size_t piece_units = 128;

// Collects units into one OutputString piece; stops sending after the first
// refusal and remembers it.
class PieceWriter {
public:
    void put(char16_t unit) {
        if (unit == u'\n') {
            if (used_ + 2 > piece_units) flush();
            buffer_[used_++] = u'\r';
            buffer_[used_++] = u'\n';
        } else {
            if (used_ + 1 > piece_units) flush();
            buffer_[used_++] = unit;
        }
    }

    bool finish() {
        flush();
        return ok_;
    }

private:
    void flush() {
        if (used_ == 0) return;
        buffer_[used_] = 0;
        // A warning (EFI_WARN_UNKNOWN_GLYPH) means the text went out with some
        // glyphs missing; only an error status is a refusal.
        if (ok_ && uefi::is_error(firmware::output_string(buffer_))) ok_ = false;
        used_ = 0;
    }

    char16_t buffer_[piece_units + 1];
    size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace

bool print_unchecked(Text16View text) {
    PieceWriter writer;
    for (char16_t unit : text) writer.put(unit);
    return writer.finish();
}

bool print_unchecked(const char* ascii) {
    PieceWriter writer;
    for (; *ascii != '\0'; ++ascii) writer.put(static_cast<unsigned char>(*ascii));
    return writer.finish();
}

void print(Text16View text) {
    if (!print_unchecked(text)) fatal("Failed to write to stdout: Error");
}

void print(const char* ascii) {
    if (!print_unchecked(ascii)) fatal("Failed to write to stdout: Error");
}

}  // namespace pk::console
