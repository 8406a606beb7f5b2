#pragma once
// ASCII text built in a fixed buffer, without allocating: for the messages
// that must work when the pool does not (the fatal path, running out of
// memory, a start-up that failed). What does not fit is cut off.

#include "freestanding/core.hpp"

namespace pk {

// What every FixedText does, whatever its capacity: one body for them all.
class FixedTextBase {
public:
    const char* c_str() const { return text_; }

protected:
    FixedTextBase(char* text, size_t capacity) : text_(text), capacity_(capacity) { text[0] = '\0'; }
    void append(const char* text);
    void append_decimal(uint64_t number);

private:
    void put(char unit);

    char* text_;
    size_t capacity_;
    size_t used_ = 0;
};

template <size_t Capacity>
class FixedText : public FixedTextBase {
    static_assert(Capacity > 0);

public:
    FixedText() : FixedTextBase(buffer_, Capacity) {}
    // The base points at this text's own buffer, so a copy copies the text.
    FixedText(const FixedText& other) : FixedText() { append(other.c_str()); }
    FixedText& operator=(const FixedText&) = delete;

    [[gnu::always_inline]] FixedText& append(const char* text) {
        FixedTextBase::append(text);
        return *this;
    }
    [[gnu::always_inline]] FixedText& append_decimal(uint64_t number) {
        FixedTextBase::append_decimal(number);
        return *this;
    }

private:
    char buffer_[Capacity];
};

}  // namespace pk
