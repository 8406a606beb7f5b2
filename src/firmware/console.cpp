#include "firmware/console.hpp"

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"

namespace pk::console {
namespace {

constexpr size_t piece_units = 128;

// Collects units into one OutputString piece; stops sending after the first
// refusal and remembers it. A CR LF never straddles two pieces.
class PieceWriter {
public:
    template <typename Unit>
    void put_all(const Unit* units, size_t count) {
        size_t used = used_;
        for (size_t i = 0; i < count; ++i) {
            const char16_t unit = static_cast<char16_t>(units[i]);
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
    writer.put_all(text.units, text.size);
    return writer.finish();
}

bool print_unchecked(const char* ascii) {
    size_t count = 0;
    while (ascii[count] != '\0') ++count;
    PieceWriter writer;
    writer.put_all(reinterpret_cast<const unsigned char*>(ascii), count);
    return writer.finish();
}

void print(Text16View text) {
    if (!print_unchecked(text)) fatal("Failed to write to stdout: Error");
}

void print(const char* ascii) {
    if (!print_unchecked(ascii)) fatal("Failed to write to stdout: Error");
}

}  // namespace pk::console
