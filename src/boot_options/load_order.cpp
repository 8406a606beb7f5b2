#include "boot_options/load_order.hpp"

namespace pk {

Result<LoadOrder, BootOptionError> LoadOrder::parse(ByteSpan stored) {
    if (stored.size % 2 != 0) return fail(BootOptionError::OrderSizeOdd);
    LoadOrder order;
    order.numbers_.reserve(stored.size / 2);
    for (size_t offset = 0; offset < stored.size; offset += 2)
        order.numbers_.push_back(read_le16(stored.bytes + offset));
    return order;
}

LoadOrder::Addition LoadOrder::append(uint16_t number) {
    for (uint16_t listed : numbers_)
        if (listed == number) return Addition::AlreadyListed;
    numbers_.push_back(number);
    return Addition::Appended;
}

size_t LoadOrder::remove(uint16_t number) {
    Vector<uint16_t> kept;
    for (uint16_t listed : numbers_)
        if (listed != number) kept.push_back(listed);
    const size_t removed = numbers_.size() - kept.size();
    numbers_ = move(kept);
    return removed;
}

Bytes LoadOrder::bytes() const {
    Bytes stored;
    stored.reserve(2 * numbers_.size());
    for (uint16_t number : numbers_) append_le16(stored, number);
    return stored;
}

}  // namespace pk
