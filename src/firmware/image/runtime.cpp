// What the compiler expects from a C and C++ runtime, for the image only:
// the code generator emits calls to memcpy, memset, memmove and memcmp for
// plain copies and loops, and operator new/delete must reach the pool. The
// host build takes all of these from its own libraries.

#include "freestanding/memory.hpp"

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    auto* from = static_cast<const unsigned char*>(source);
    while (count-- > 0) *to++ = *from++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    auto* from = static_cast<const unsigned char*>(source);
    if (to < from) {
        while (count-- > 0) *to++ = *from++;
    } else {
        while (count-- > 0) to[count] = from[count];
    }
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    auto* to = static_cast<unsigned char*>(destination);
    while (count-- > 0) *to++ = static_cast<unsigned char>(value);
    return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
    auto* a = static_cast<const unsigned char*>(left);
    auto* b = static_cast<const unsigned char*>(right);
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Set by MSVC-style compilers when floating point is used; the image uses
// none, but defining it keeps an accidental use from failing the link.
int _fltused = 0;

}  // extern "C"

void* operator new(size_t size) { return pk::allocate(size); }
void* operator new[](size_t size) { return pk::allocate(size); }
void operator delete(void* block) noexcept { pk::release(block); }
void operator delete[](void* block) noexcept { pk::release(block); }
void operator delete(void* block, size_t) noexcept { pk::release(block); }
void operator delete[](void* block, size_t) noexcept { pk::release(block); }
