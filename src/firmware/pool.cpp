// The heap: every owned buffer lives in the boot-services pool.

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"
#include "freestanding/memory.hpp"

namespace pk {
namespace {

[[noreturn]] void allocation_failed(size_t size) {
    // Formatting must not allocate again, so the message is built in place.
    char text[64] = "memory allocation of ";
    size_t at = sizeof("memory allocation of ") - 1;
    char digits[21];
    size_t count = 0;
    uint64_t rest = size;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0) text[at++] = digits[--count];
    for (const char* tail = " bytes failed"; *tail != '\0'; ++tail) text[at++] = *tail;
    text[at] = '\0';
    fatal(text);
}

}  // namespace

void* allocate(size_t size) {
    void* block = nullptr;
    if (!firmware::started()) allocation_failed(size);
    // AllocatePool of 0 bytes is not portable; ask for one byte at least.
    Status result = firmware::system_table().boot_services().allocate_pool(
        firmware::pool_type(), size == 0 ? 1 : size, &block);
    if (result != status::SUCCESS || block == nullptr) allocation_failed(size);
    return block;
}

void release(void* block) {
    if (block == nullptr) return;
    (void)firmware::system_table().boot_services().free_pool(block);
}

}  // namespace pk
