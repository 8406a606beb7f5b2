#include "firmware/fatal.hpp"

#include "firmware/console.hpp"
#include "firmware/services.hpp"
#include "freestanding/fixed_text.hpp"

namespace pk {
namespace {

constexpr uint64_t fatal_stall_microseconds = 10'000'000;

constinit bool in_fatal = false;

void print_report_head(const SourceLocation& where) {
    (void)console::print_unchecked("[PANIC]: panicked at ");
    (void)console::print_unchecked(where.file);
    FixedText<32> position;
    position.append(":").append_decimal(where.line).append(":").append_decimal(where.column);
    (void)console::print_unchecked(position.append(":\n").c_str());
}

[[noreturn]] void stall_and_power_off() {
    if (firmware::can_power_off()) {
        SystemTableCalls table = firmware::system_table();
        table.boot_services().stall(fatal_stall_microseconds);
        table.runtime_services().shut_down(status::ABORTED);
    }
    firmware::halt_forever();
}

// The report is written without allocating, so it works when memory is the
// problem; a second failure while reporting goes straight to the power-off.
template <typename Message>
[[noreturn]] void report_and_power_off(const Message& message, const SourceLocation& where) {
    if (!in_fatal) {
        in_fatal = true;
        print_report_head(where);
        (void)console::print_unchecked(message);
        (void)console::print_unchecked("\n");
    }
    stall_and_power_off();
}

}  // namespace

void fatal(const char* message, SourceLocation where) { report_and_power_off(message, where); }

void fatal(Text16View message, SourceLocation where) { report_and_power_off(message, where); }
void fatal(const char* message, const char* file, uint32_t line, uint32_t column) {
    report_and_power_off(message, SourceLocation{file, line, column});
}

namespace firmware {
// The host tests run many fatal paths in one process.
void reset_fatal_state() { in_fatal = false; }
}  // namespace firmware

}  // namespace pk
