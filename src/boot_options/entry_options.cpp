/*
 * Builds an entry's command line from the cut words in one pass, appending each kept word as it is
 * met.
 */
#include "boot_options/entry_options.hpp"

namespace pk {
namespace {

bool is_dropped(size_t index, const Vector<size_t>& dropped) {
    for (size_t listed : dropped)
        if (listed == index) return true;
    return false;
}

bool ends_with_efi(Text16View word) {
    constexpr size_t length = 4;
    if (word.size < length) return false;
    // The four units at once: ".efi" as they lie in memory.
    uint64_t last;
    __builtin_memcpy(&last, word.units + word.size - length, sizeof last);
    // On a little-endian machine the first unit lands in the low 16 bits, hence '.' unshifted.
    // Only lowercase matches.
    return last == (uint64_t{'i'} << 48 | uint64_t{'f'} << 32 | uint64_t{'e'} << 16 | '.');
}

}  // namespace

Result<void, BootOptionError> entry_options_data(const Vector<Text16View>& words,
                                                 const Vector<size_t>& dropped, Bytes& data) {
    bool first = true;
    for (size_t index = 0; index < words.size(); ++index) {
        const Text16View word = words[index];
        if (word.size == 0 || is_dropped(index, dropped)) continue;
        // `first` holds until a word is written, so this tests the first kept word, not words[0],
        // and fails before `data` is touched.
        if (first && ends_with_efi(word))
            return fail(BootOptionError::FirstWordLooksLikeProgramName);
        if (!first) append_le16(data, u' ');
        for (size_t i = 0; i < word.size; ++i) append_le16(data, word.units[i]);
        first = false;
    }
    append_le16(data, 0);
    return {};
}

}  // namespace pk
