/*
 * Edits a load order directly in its bytes, keeping the listed numbers in sequence.
 */
#include "boot_options/load_order.hpp"

namespace pk {

Result<void, BootOptionError> LoadOrder::check() const {
    if (bytes_.size() % 2 != 0) return fail(BootOptionError::OrderSizeOdd);
    return {};
}

LoadOrder::Addition LoadOrder::append(uint16_t number) {
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i] == number) return Addition::AlreadyListed;
    append_le16(bytes_, number);
    return Addition::Appended;
}

// Compacts in place: `kept` never passes `i`, so no unread number is overwritten. Removing 1 from
// 1, 2, 1, 3 leaves 2, 3 and answers 2.
size_t LoadOrder::remove(uint16_t number) {
    size_t kept = 0;
    const size_t listed = size();
    for (size_t i = 0; i < listed; ++i) {
        const uint16_t at = (*this)[i];
        if (at == number) continue;
        bytes_[2 * kept] = static_cast<uint8_t>(at);
        bytes_[2 * kept + 1] = static_cast<uint8_t>(at >> 8);
        ++kept;
    }
    bytes_.resize_for_overwrite(2 * kept);
    return listed - kept;
}

}  // namespace pk
