#include "firmware/fatal.hpp"

#include "firmware/console.hpp"
#include "firmware/services.hpp"
#include "firmware/status_text.hpp"
#include "freestanding/packed_text.hpp"

namespace pk {
namespace {

constexpr uint64_t fatal_stall_microseconds = 10'000'000;

constinit bool in_fatal = false;

void print_report_head(const SourceLocation& where) {
    (void)console::print_unchecked(PK_PACKED("[PANIC]: panicked at "));
    (void)console::print_unchecked(where.file);
    console::Writer position;
    (void)position.put(":").put_decimal(where.line).put(":").put_decimal(where.column);
    (void)position.put(":\n").finish_unchecked();
}

[[noreturn]] void stall_and_power_off() {
    if (firmware::can_power_off()) {
        SystemTableCalls table = firmware::system_table();
        table.boot_services().stall(fatal_stall_microseconds);
        table.runtime_services().shut_down(status::ABORTED);
    }
    firmware::halt_forever();
}

// The message's own text, or with `pattern` null the units of `text`.
struct Message {
    const char* pattern;
    uint64_t number;
    Text16View text;
};

void put_message(console::Writer& line, const Message& message) {
    if (message.pattern == nullptr) {
        line.put(message.text);
        return;
    }
    for (const char* at = message.pattern; *at != '\0'; ++at) {
        if (*at == '\5')
            line.put_decimal(message.number);
        else if (*at == '\3')
            put_status(line, message.number);
        else if (is_piece_byte(*at))
            line.put(text_piece(*at));
        else
            line.put_unit(static_cast<unsigned char>(*at));
    }
}

// The report is written without allocating, so it works when memory is the
// problem; a second failure while reporting goes straight to the power-off.
[[noreturn]] void report_and_power_off(const Message& message, const SourceLocation& where) {
    if (!in_fatal) {
        in_fatal = true;
        print_report_head(where);
        console::Writer line;
        put_message(line, message);
        (void)line.finish_unchecked();
        (void)console::print_unchecked("\n");
    }
    stall_and_power_off();
}

}  // namespace

// A plain message holds no \3 or \5: it is one of the tool's fixed texts.
void fatal(const char* message, SourceLocation where) {
    report_and_power_off(Message{message, 0, {}}, where);
}

void fatal(Text16View message, SourceLocation where) {
    report_and_power_off(Message{nullptr, 0, message}, where);
}

void fatal(const char* message, const char* file, uint32_t line, uint32_t column) {
    fatal(message, uint64_t{0}, file, line, column);
}

void fatal(const char* pattern, uint64_t number, const char* file, uint32_t line,
           uint32_t column) {
    report_and_power_off(Message{pattern, number, {}}, SourceLocation{file, line, column});
}

namespace firmware {
// The host tests run many fatal paths in one process.
void reset_fatal_state() { in_fatal = false; }
}  // namespace firmware

}  // namespace pk
