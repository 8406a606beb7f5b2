#pragma once
// Console output. Text leaves in OutputString pieces of at most 128 units
// plus the zero unit, with every "\n" sent as CR LF. A console that refuses
// output is fatal.

#include "freestanding/text16.hpp"

namespace pk::console {

void print(Text16View text);
void print(const char* ascii);

// An error's message under its heading, then a line end. The message comes
// as the text it was made, so that no caller makes a view of it first.
void print_error(const char* heading, const Text16& message);

// The same, but a refusing console is ignored: the fatal path itself uses it.
bool print_unchecked(Text16View text);
bool print_unchecked(const char* ascii);

// One text put together from parts, sent as if printed whole: a line that
// fits one piece takes one OutputString, and no part is copied but into the
// piece. Stops sending after the first refusal and remembers it.
class Writer {
public:
    // The buffer is written before it is read: no writer zero-fills it.
    Writer() {}
    Writer& put(Text16View text);
    Writer& put(const char* ascii);
    Writer& put_unit(char16_t unit);
    Writer& put_decimal(uint64_t number);
    // Sends what is left; false when the console refused any of it.
    bool finish_unchecked();
    // The same; a refusing console is fatal.
    void finish();

private:
    static constexpr size_t piece_units = 128;
    void put_units(const char16_t* units, size_t count);
    void flush();

    // The counters go first, where the code reaches them in short offsets.
    size_t used_ = 0;
    bool ok_ = true;
    char16_t buffer_[piece_units + 1];
};

}  // namespace pk::console
