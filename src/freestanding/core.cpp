#include "freestanding/core.hpp"

#if defined(POKENV_HOSTED)
#include <stdio.h>
#include <stdlib.h>
#endif

namespace pk {

// Inlined into its two writers in the image: smaller than the call.
[[gnu::always_inline]] size_t decimal_digits_reversed(uint64_t number, char (&digits)[20]) {
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return count;
}

const char* nth_text(const char* texts, size_t index) {
    for (; index > 0; --index)
        while (*texts++ != '\0') {
        }
    return texts;
}

#if defined(POKENV_HOSTED)
void access_check_failed(const char* what) {
    fprintf(stderr, "failed check: %s\n", what);
    abort();
}
#endif

}  // namespace pk
