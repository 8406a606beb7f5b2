#pragma once
#include "freestanding/core.hpp"

namespace pk {

// Heap memory for every owned buffer. The firmware layer serves it from the
// boot-services pool; running out of memory does not return (fatal error).
void* allocate(size_t size);
void release(void* block);
// Ends the run as a failed allocation of `size` bytes would.
[[noreturn]] void out_of_memory(size_t size);

}  // namespace pk
