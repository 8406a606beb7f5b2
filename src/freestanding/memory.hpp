#pragma once
#include "freestanding/core.hpp"

namespace pk {

// Heap memory for every owned buffer. The firmware layer serves it from the
// boot-services pool; running out of memory does not return (fatal error).
void* allocate(size_t size);
void release(void* block);

// A block of `wanted` bytes that starts with the first `kept` bytes of
// `block`, which is released (null: nothing to keep). Buffers of plain
// values grow through this one function.
void* regrow(void* block, size_t kept, size_t wanted);

}  // namespace pk
