#pragma once
// Console output. Text leaves in OutputString pieces of at most 128 units
// plus the zero unit, with every "\n" sent as CR LF. A console that refuses
// output is fatal.

#include "freestanding/text16.hpp"

namespace pk::console {

void print(Text16View text);
void print(const char* ascii);

// The same, but a refusing console is ignored: the fatal path itself uses it.
bool print_unchecked(Text16View text);
bool print_unchecked(const char* ascii);

}  // namespace pk::console
