#include "boot_options/load_order.hpp"

namespace pk {

Result<LoadOrder, BootOptionError> LoadOrder::parse(ByteSpan stored) {
    if (stored.size % 2 != 0) return fail(BootOptionError::OrderSizeOdd);
    LoadOrder order;
    order.numbers_.resize_for_overwrite(stored.size / 2);
    for (size_t i = 0; i < order.numbers_.size(); ++i)
        order.numbers_[i] = read_le16(stored.bytes + 2 * i);
    return order;
}

LoadOrder::Addition LoadOrder::append(uint16_t number) {
    for (uint16_t listed : numbers_)
        if (listed == number) return Addition::AlreadyListed;
    numbers_.push_back(number);
    return Addition::Appended;
}

size_t LoadOrder::remove(uint16_t number) {
    size_t kept = 0;
    for (uint16_t listed : numbers_)
        if (listed != number) numbers_[kept++] = listed;
    const size_t removed = numbers_.size() - kept;
    numbers_.resize_for_overwrite(kept);
    return removed;
}

Bytes LoadOrder::bytes() const {
    Bytes stored;
    stored.reserve(2 * numbers_.size());
    for (uint16_t number : numbers_) append_le16(stored, number);
    return stored;
}

}  // namespace pk
