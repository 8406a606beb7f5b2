// The heap: every owned buffer lives in the boot-services pool.

#include "firmware/fatal.hpp"
#include "firmware/services.hpp"
#include "freestanding/fixed_text.hpp"
#include "freestanding/memory.hpp"

namespace pk {
namespace {

[[noreturn]] void allocation_failed(size_t size) {
    FixedText<64> message;
    message.append("memory allocation of ").append_decimal(size).append(" bytes failed");
    fatal(message.c_str());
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
