/*
 * Moves a block's contents into a new allocation, then releases the old one.
 */
#include "freestanding/memory.hpp"

namespace pk {

void* regrow(void* block, size_t kept, size_t wanted) {
    void* grown = allocate(wanted);
    if (kept != 0) __builtin_memcpy(grown, block, kept);
    release(block);
    return grown;
}

}  // namespace pk
