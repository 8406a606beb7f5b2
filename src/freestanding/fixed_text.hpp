#pragma once
// ASCII text built in a fixed buffer, without allocating: for the messages
// that must work when the pool does not (the fatal path, running out of
// memory, a start-up that failed). What does not fit is cut off.

#include "freestanding/core.hpp"

namespace pk {

template <size_t Capacity>
class FixedText {
public:
    FixedText& append(const char* text) {
        for (; *text != '\0'; ++text) put(*text);
        return *this;
    }

    FixedText& append_decimal(uint64_t number) {
        char digits[20];
        for (size_t count = decimal_digits_reversed(number, digits); count > 0;)
            put(digits[--count]);
        return *this;
    }

    const char* c_str() const { return text_; }

private:
    void put(char unit) {
        if (used_ + 1 < Capacity) {
            text_[used_++] = unit;
            text_[used_] = '\0';
        }
    }

    char text_[Capacity] = {};
    size_t used_ = 0;
};

}  // namespace pk
