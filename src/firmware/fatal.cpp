#include "firmware/fatal.hpp"

#include "firmware/console.hpp"
#include "firmware/services.hpp"

namespace pk {
namespace {

constexpr uint64_t fatal_stall_microseconds = 10'000'000;

constinit bool in_fatal = false;

void print_decimal(uint32_t number) {
    char digits[11];
    size_t count = sizeof(digits) - 1;
    digits[count] = '\0';
    do {
        digits[--count] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    (void)console::print_unchecked(&digits[count]);
}

void print_report_head(const SourceLocation& where) {
    (void)console::print_unchecked("[PANIC]: panicked at ");
    (void)console::print_unchecked(where.file);
    (void)console::print_unchecked(":");
    print_decimal(where.line);
    (void)console::print_unchecked(":");
    print_decimal(where.column);
    (void)console::print_unchecked(":\n");
}

[[noreturn]] void stall_and_power_off() {
    if (firmware::can_power_off()) {
        SystemTable table = firmware::system_table();
        table.boot_services().stall(fatal_stall_microseconds);
        table.runtime_services().reset_system(uefi::ResetType::shutdown, status::ABORTED);
    }
    firmware::halt_forever();
}

}  // namespace

// The report is written without allocating, so it works when memory is the
// problem; a second failure while reporting goes straight to the power-off.
void fatal(const char* message, SourceLocation where) {
    if (!in_fatal) {
        in_fatal = true;
        print_report_head(where);
        (void)console::print_unchecked(message);
        (void)console::print_unchecked("\n");
    }
    stall_and_power_off();
}

void fatal(Char16View message, SourceLocation where) {
    if (!in_fatal) {
        in_fatal = true;
        print_report_head(where);
        (void)console::print_unchecked(message);
        (void)console::print_unchecked("\n");
    }
    stall_and_power_off();
}

namespace firmware {
// The host tests run many fatal paths in one process.
void reset_fatal_state() { in_fatal = false; }
}  // namespace firmware

}  // namespace pk
