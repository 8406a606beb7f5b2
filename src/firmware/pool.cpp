// The heap: every owned buffer lives in the boot-services pool.

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"
#include "freestanding/memory.hpp"
#include "freestanding/packed_text.hpp"

namespace pk {

void* allocate(size_t size) {
    if (firmware::started()) {
        // AllocatePool of 0 bytes is not portable; ask for one byte at least.
        auto block = firmware::system_table().boot_services().allocate_pool(firmware::pool_type(),
                                                                            size == 0 ? 1 : size);
        if (block.is_ok() && block.value() != nullptr) return block.value();
    }
    out_of_memory(size);
}

void out_of_memory(size_t size) { fatal(PK_PACKED("memory allocation of \5 bytes failed"), size); }

void release(void* block) {
    if (block == nullptr) return;
    // Nothing is left to do about a block the firmware will not take back.
    (void)firmware::system_table().boot_services().free_pool(block);
}

}  // namespace pk
