#include "run/run.hpp"

#include "cmdline/parse_args.hpp"
#include "every_boot/every_boot.hpp"
#include "firmware/console.hpp"
#include "firmware/fatal.hpp"
#include "firmware/services.hpp"
#include "firmware/status_text.hpp"
#include "freestanding/packed_text.hpp"
#include "run/usage.hpp"
#include "script/read_script.hpp"
#include "variables/value_access.hpp"

namespace pk {
namespace {

// The command line set switches and nothing else: no request, no help.
bool switches_only(const Args& args) {
    return !args.help && args.values.empty() &&
           (args.reboot || args.write_on_demand || args.dry_run);
}

constexpr auto& input_heading = PK_PACKED("Error parsing input file:\n");

// An intake's refusal, under its heading; ends the intake.
[[gnu::noinline]] bool refuse_intake(const char* heading, const ArgsError& error) {
    console::print_error(heading, message(error));
    return false;
}

// Fills `args`, a fresh set, from the command line or, failing that, from
// standard input. False means the run ends here with EFI_INVALID_PARAMETER,
// its message already printed. Not inlined into the run: the intake's own
// locals then take no room in the frame that the requests run in.
[[gnu::noinline]] bool take_requests(SystemTableCalls system, Args& args) {
    auto parsed = parse_args(system.boot_services(), firmware::image_handle(), args);
    if (parsed.is_error() && parsed.error().kind != ArgsError::Kind::NoArguments)
        return refuse_intake(PK_PACKED("Error parsing arguments:\n"), parsed.error());
    Optional<KeyStroke> first_key;
    if (parsed.is_ok()) {
        // The shell hands "pokenv.efi < script" over as the program's name
        // alone, and "pokenv.efi -r < script" as the switches alone; a
        // pending key stroke tells that input was redirected. A command line
        // with a request or a help word never reads standard input.
        if (args.program_name_only || switches_only(args)) {
            auto poll = system.console_input().read_key_stroke();
            if (poll.is_error())
                return refuse_intake(input_heading,
                                     ArgsError::of(ArgsError::Kind::StdinReadFailed));
            first_key = poll.value();
        }
        if (!first_key) {
            if (!args.help) return true;
            console::print(usage_text);
            console::print("\n");
            return false;
        }
    }

    // The command line's switches join the script's own keywords; it holds
    // nothing else by now but the help that the program's name alone asks
    // for, which a script answers.
    args.help = false;
    args.program_name_only = false;
    auto script = read_script(system, args, first_key);
    if (script.is_error()) return refuse_intake(input_heading, script.error());
    return true;
}

// What the requests left behind.
struct RequestsRun {
    bool succeeded = true;  // every request; false: the first failure ended the run
    bool stored_a_write = false;
};

enum class Echo {
    ResultLines,  // each request prints its line
    FailureOnly,  // only a failure prints, as it always does
};

void print_result_line(Text16View name, const ResultTail& tail) {
    console::Writer line;
    line.put(name).put(tail.view()).put("\n").finish();
}

// `size` bytes, all zero, for a read to fill.
ValueBytes zero_bytes(uint64_t size) {
    ValueBytes bytes;
    bytes.set_size(static_cast<size_t>(size));
    return bytes;
}

// Apart from the request loop, whose frame then holds no message.
[[gnu::noinline]] void print_access_error(bool writes, const VarError& error) {
    console::print_error(
        writes ? PK_PACKED("Error writing variable:\n") : PK_PACKED("Error reading variable:\n"),
        message(error));
}

// Runs every request in order and stops at the first failure. A result
// line leaves in one OutputString when it fits one piece.
RequestsRun run_requests(RuntimeServiceCalls runtime, const Args& args,
                         Echo echo = Echo::ResultLines) {
    RequestsRun ran;
    const WriteMode mode{args.write_on_demand, args.dry_run};
    for (const ValueArg& request : args.values) {
        const bool writes = request.VALUE.has_value();
        ValueBytes bytes = writes ? value_to_bytes(*request.VALUE, request.VALUE_SIZE)
                                  : zero_bytes(request.VALUE_SIZE);
        ValueBytes found;
        auto done = access_value(runtime, request.VAR_NAME, request.VAR_ID, request.OFFSET,
                                 bytes.size(), bytes.data(), writes ? &mode : nullptr, found);
        if (done.is_error()) {
            print_access_error(writes, done.error());
            ran.succeeded = false;
            return ran;
        }
        // What the line tells behind a write, a comment.
        const char* note = nullptr;
        bool would_store = false;
        if (writes) {
            switch (done.value()) {
                case WriteOutcome::Stored:
                    ran.stored_a_write = true;
                    break;
                case WriteOutcome::Skipped:
                    note = " # Writing skipped";
                    break;
                case WriteOutcome::WouldStore:
                    note = " # Dry run, now 0x";
                    would_store = true;
                    break;
            }
        }
        if (echo == Echo::FailureOnly) continue;
        ResultTail tail(request, bytes);
        if (note != nullptr) tail.note(note);
        // The bytes a dry run found are as many as it would write.
        if (would_store) tail.note_hex(bytes_to_value(found), 2 * found.size());
        print_result_line(request.VAR_NAME, tail);
    }
    return ran;
}

// The check before --every_boot stores its entry: the requests as a dry run
// against the store as it is now, only their failures shown.
bool requests_pass_dry_run(RuntimeServiceCalls runtime, Args& args) {
    args.dry_run = true;
    return run_requests(runtime, args, Echo::FailureOnly).succeeded;
}

Status run(SystemTableCalls system) {
    bool reset = false;
    {
        Args args;
        if (!take_requests(system, args)) return status::INVALID_PARAMETER;
        if (args.every_boot || args.no_every_boot)
            return every_boot(system, args, requests_pass_dry_run);
        const bool reboot = args.reboot && !args.dry_run;
        const bool write_on_demand = args.write_on_demand;
        RequestsRun ran = run_requests(system.runtime_services(), args);
        if (!ran.succeeded) return status::ABORTED;
        // A run that re-applies settings at every boot (write_on_demand)
        // must not reset a machine whose settings were already in place, or
        // it never gets past this tool.
        reset = reboot && (!write_on_demand || ran.stored_a_write);
    }
    // Everything is released by now; the reset does not return.
    if (reset) system.runtime_services().warm_reset();
    return status::SUCCESS;
}

}  // namespace

extern "C" uefi::Status EFIAPI efi_main(uefi::Handle image, uefi::SystemTable* table) {
    firmware::set_image_handle(image);
    auto started = firmware::start(table);
    // Start-up failed, so the pool may be unusable: the report is composed
    // without allocating.
    if (started.is_error())
        fatal(PK_PACKED("Unexpected error while initializing UEFI services: Error { status: \3 }"),
              started.error());
    return run(firmware::system_table());
}

}  // namespace pk
