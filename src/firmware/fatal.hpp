#pragma once
// The fatal-error path: report, wait, power off. Used for what the run cannot
// report as an ordinary error: no usable firmware, no console, no memory, or
// a firmware service breaking its promise.

#include "freestanding/core.hpp"
#include "freestanding/text16.hpp"

namespace pk {

struct SourceLocation {
    const char* file;
    uint32_t line;
    uint32_t column;

    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            uint32_t line = __builtin_LINE(),
                                            uint32_t column = __builtin_COLUMN()) {
        return SourceLocation{file, line, column};
    }
};

// Prints "[PANIC]: panicked at {file}:{line}:{column}:" and a line break, the
// message and a line break, stalls 10 s and shuts the machine down with
// EFI_ABORTED. Never returns.
[[noreturn]] void fatal(const char* message, SourceLocation where);
[[noreturn]] void fatal(Text16View message, SourceLocation where);
// At the caller's own place, handed over in registers: the call sites stay
// a few instructions each.
[[noreturn]] void fatal(const char* message, const char* file = __builtin_FILE(),
                        uint32_t line = __builtin_LINE(), uint32_t column = __builtin_COLUMN());
// A message with one number in it: `pattern` is ASCII text where \5 stands
// for `number` in decimal and \3 for the status `number` is, as messages
// name statuses.
[[noreturn]] void fatal(const char* pattern, uint64_t number, const char* file = __builtin_FILE(),
                        uint32_t line = __builtin_LINE(), uint32_t column = __builtin_COLUMN());

}  // namespace pk

namespace pk::firmware {
// Clears the guard that keeps a second failure from reporting again; the host
// tests run many fatal paths in one process.
void reset_fatal_state();
}  // namespace pk::firmware
