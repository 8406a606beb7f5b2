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
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0) put(digits[--count]);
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
