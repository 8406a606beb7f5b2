#include "freestanding/core.hpp"

namespace pk {

void copy_bytes(void* destination, const void* source, size_t count) {
    auto* to = static_cast<uint8_t*>(destination);
    auto* from = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

void fill_bytes(void* destination, uint8_t value, size_t count) {
    auto* to = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i) to[i] = value;
}

}  // namespace pk
