// The heap: every owned buffer lives in the boot-services pool.

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"
#include "freestanding/memory.hpp"

namespace pk {
namespace {

[[noreturn]] void allocation_failed(size_t size) {
    fatal("memory allocation of \5 bytes failed", size);
}

}  // namespace

void* allocate(size_t size) {
    if (!firmware::started()) allocation_failed(size);
    // AllocatePool of 0 bytes is not portable; ask for one byte at least.
    auto block = firmware::system_table().boot_services().allocate_pool(firmware::pool_type(),
                                                                        size == 0 ? 1 : size);
    if (block.is_error() || block.value() == nullptr) allocation_failed(size);
    return block.value();
}

void release(void* block) {
    if (block == nullptr) return;
    // Nothing is left to do about a block the firmware will not take back.
    (void)firmware::system_table().boot_services().free_pool(block);
}

}  // namespace pk
