#pragma once
// The bodies of the image's memcpy, memmove, memset and memcmp, kept under
// their own names so the host tests can check them without replacing the
// C library's. no_builtin keeps the compiler from turning a loop back into
// a call to the function it implements.

#include <stddef.h>

namespace pk::image_runtime {

[[clang::no_builtin]] inline void* copy_bytes(void* destination, const void* source, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    auto* from = static_cast<const unsigned char*>(source);
    while (count-- > 0) *to++ = *from++;
    return destination;
}

// Overlapping ranges copy as if through a buffer in between.
[[clang::no_builtin]] inline void* move_bytes(void* destination, const void* source, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    auto* from = static_cast<const unsigned char*>(source);
    if (to < from) {
        while (count-- > 0) *to++ = *from++;
    } else {
        while (count-- > 0) to[count] = from[count];
    }
    return destination;
}

[[clang::no_builtin]] inline void* fill_bytes(void* destination, int value, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    while (count-- > 0) *to++ = static_cast<unsigned char>(value);
    return destination;
}

// The bytes compare as unsigned char, as memcmp's do.
[[clang::no_builtin]] inline int compare_bytes(const void* left, const void* right, size_t count) {
    auto* a = static_cast<const unsigned char*>(left);
    auto* b = static_cast<const unsigned char*>(right);
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

}  // namespace pk::image_runtime
