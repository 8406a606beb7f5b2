// What the compiler expects from a C runtime, for the image only: the code
// generator emits calls to memcpy, memset, memmove and memcmp for plain
// copies and loops. The host build takes them from its C library.
//
// No operator new/delete and no _fltused: the image uses neither, so an
// accidental `new` or `double` fails the link.

#include "firmware/image/byte_functions.hpp"

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    return pk::image_runtime::copy_bytes(destination, source, count);
}

void* memmove(void* destination, const void* source, size_t count) {
    return pk::image_runtime::move_bytes(destination, source, count);
}

void* memset(void* destination, int value, size_t count) {
    return pk::image_runtime::fill_bytes(destination, value, count);
}

int memcmp(const void* left, const void* right, size_t count) {
    return pk::image_runtime::compare_bytes(left, right, count);
}

}  // extern "C"
