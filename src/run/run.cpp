#include "run/run.hpp"

#include "cmdline/parse_args.hpp"
#include "firmware/console.hpp"
#include "firmware/fatal.hpp"
#include "firmware/services.hpp"
#include "firmware/status_text.hpp"
#include "freestanding/fixed_text.hpp"
#include "run/usage.hpp"
#include "script/read_script.hpp"
#include "variables/value_access.hpp"

namespace pk {
namespace {

void print_error(const char* heading, Text16View text) {
    console::print(heading);
    console::print(text);
    console::print("\n");
}

// Start-up failed, so the pool may be unusable: the report is composed
// without allocating.
[[noreturn]] void startup_failed(Status code) {
    FixedText<160> text;
    text.append("Unexpected error while initializing UEFI services: Error { status: ");
    append_status(text, code);
    fatal(text.append(" }").c_str());
}

struct Intake {
    enum class Outcome { Run, Stop };
    Outcome outcome;
    Status status = status::SUCCESS;
};

// Fills `args` from the command line or, failing that, from standard input.
// Stop means the run ends here with `status`, its message already printed.
Intake take_requests(SystemTableCalls system, Args& args) {
    auto parsed = parse_args(system.boot_services(), firmware::image_handle());
    Optional<KeyStroke> first_key;
    if (parsed.is_ok()) {
        args = parsed.release_value();
        if (!args.help) return {Intake::Outcome::Run};
        // The shell hands "pokenv.efi < script" over as the program's name
        // alone; a pending key stroke tells that input was redirected.
        bool script_waiting = false;
        if (args.program_name_only) {
            auto poll = system.console_input().read_key_stroke();
            if (poll.is_ok()) {
                first_key = poll.value();
                script_waiting = first_key.has_value();
            } else {
                print_error("Error parsing input file:\n",
                            message(ArgsError::of(ArgsError::Kind::StdinReadFailed)));
                return {Intake::Outcome::Stop, status::INVALID_PARAMETER};
            }
        }
        if (!script_waiting) {
            console::print(usage_text);
            console::print("\n");
            return {Intake::Outcome::Stop, status::INVALID_PARAMETER};
        }
    } else if (parsed.error().kind != ArgsError::Kind::NoArguments) {
        print_error("Error parsing arguments:\n", message(parsed.error()));
        return {Intake::Outcome::Stop, status::INVALID_PARAMETER};
    }

    auto script = read_script(system, first_key);
    if (script.is_error()) {
        print_error("Error parsing input file:\n", message(script.error()));
        return {Intake::Outcome::Stop, status::INVALID_PARAMETER};
    }
    args = script.release_value();
    return {Intake::Outcome::Run};
}

// Runs every request in order and stops at the first failure. Each request
// is released as soon as its line or its error has been printed.
bool run_requests(RuntimeServiceCalls runtime, Args args) {
    for (ValueArg& slot : args.values) {
        ValueArg request = move(slot);
        if (request.VALUE) {
            Bytes bytes = value_to_bytes(*request.VALUE, request.VALUE_SIZE);
            auto written = write_value(runtime, request.VAR_NAME, request.VAR_ID, request.OFFSET,
                                       bytes, args.write_on_demand);
            if (written.is_error()) {
                print_error("Error writing variable:\n", message(written.error()));
                return false;
            }
            // One line, one OutputString (when it fits a piece).
            Text16 line = result_line(request, bytes);
            if (written.value() == WriteOutcome::Skipped) line.append(" # Writing skipped");
            console::print(line.append("\n"));
        } else {
            auto read = read_value(runtime, request.VAR_NAME, request.VAR_ID, request.OFFSET,
                                   request.VALUE_SIZE);
            if (read.is_error()) {
                print_error("Error reading variable:\n", message(read.error()));
                return false;
            }
            console::print(result_line(request, read.value()).append("\n"));
        }
    }
    return true;
}

Status run(SystemTableCalls system) {
    bool reboot = false;
    {
        Args args;
        Intake intake = take_requests(system, args);
        if (intake.outcome == Intake::Outcome::Stop) return intake.status;
        reboot = args.reboot;
        if (!run_requests(system.runtime_services(), move(args))) return status::ABORTED;
    }
    // Everything is released by now; the reset does not return.
    if (reboot) system.runtime_services().warm_reset();
    return status::SUCCESS;
}

}  // namespace

extern "C" uefi::Status EFIAPI efi_main(uefi::Handle image, uefi::SystemTable* table) {
    firmware::set_image_handle(image);
    auto started = firmware::start(table);
    if (started.is_error()) startup_failed(started.error());
    return run(firmware::system_table());
}

}  // namespace pk
