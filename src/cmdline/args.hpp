#pragma once
// The request set both intakes deliver, and the intake errors with their
// messages.

#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"
#include "freestanding/vector.hpp"
#include "request/value_arg.hpp"

namespace pk {

enum class Flag { Help, Reboot, WriteOnDemand, DryRun, EveryBoot, NoEveryBoot };

struct Args {
    Vector<ValueArg> values;
    // What the values' names are views into.
    RequestText text;
    bool help = false;
    bool reboot = false;
    bool write_on_demand = false;
    // Everything runs but SetVariable and the warm reset.
    bool dry_run = false;
    // The command line held the program's name and nothing else, which asks
    // for help unless a script arrives on standard input.
    bool program_name_only = false;
    // Store an entry that runs this command line at every boot, instead of
    // running it now.
    bool every_boot = false;
    // Remove the entries that start this image at every boot.
    bool no_every_boot = false;
    // With every_boot: the command line's words behind the program's name,
    // and the positions among them of every word that selected every_boot,
    // which the entry leaves out.
    Vector<Text16View> entry_words;  // views into `text`
    Vector<size_t> every_boot_words;

    void set(Flag flag);
};

// Why the load options are no usable Char16 text.
struct Char16Error {
    enum class Kind : uint8_t { InvalidChar, InteriorNul, NotNulTerminated };
    Kind kind;
    // The index of the offending unit; the options' size is 32-bit.
    uint32_t position = 0;
};

struct OptionsError {
    enum class Kind : uint8_t { NotSet, NotAligned, InvalidString };
    Kind kind;
    Char16Error string_error{Char16Error::Kind::NotNulTerminated};  // for InvalidString
};

struct ArgsError {
    enum class Kind : uint8_t {
        LoadedImageFailed,
        LoadOptionsFailed,
        UnexpectedValue,
        NumberTooLarge,
        ValueTooLarge,
        NoArguments,
        StdinReadFailed,
        DefinitionWithValue,
        // A request wider than a 64-bit value; refused before anything runs.
        ValueSizeTooLarge,
        // Command lines that every_boot and no_every_boot refuse.
        EveryBootWithNoEveryBoot,
        EveryBootWithoutRequest,
        EveryBootWithoutWriteOnDemand,
        EveryBootWithDryRun,
        EveryBootConflictingWrites,
        NoEveryBootNotAlone,
    };
    // UnexpectedValue, NumberTooLarge, DefinitionWithValue,
    // EveryBootConflictingWrites (the variable's name). A view into the
    // request text, which whoever reads the error keeps alive, so that an
    // error is copied as plain bytes.
    Text16View text;
    uint64_t value = 0;  // ValueTooLarge; EveryBootConflictingWrites: the offset;
                         // ValueSizeTooLarge: the size again
    uint64_t size = 0;   // ValueTooLarge, ValueSizeTooLarge
    OptionsError options{OptionsError::Kind::NotSet};  // LoadOptionsFailed
    // A command-line word that is no switch and no VALUE_ARG: the whole
    // word, whose message is an UnexpectedValue of it, followed by what its
    // VALUE_ARG parse found (UnexpectedValue or NumberTooLarge of `text`,
    // the error's own kind).
    Text16View word;
    Kind kind;

    static ArgsError of(Kind kind) { return with_text(kind, Text16View{}); }
    static ArgsError with_text(Kind kind, Text16View text);
    static ArgsError unexpected_value(Text16View text);
    static ArgsError number_too_large(Text16View text);
    static ArgsError value_too_large(uint64_t value, uint64_t size);
    static ArgsError value_size_too_large(uint64_t size);
    static ArgsError load_options_failed(OptionsError reason);
};

// The whole text of the error, without a line end; empty for NoArguments.
Text16 message(const ArgsError& error);

// Refuses the command lines that cannot store or remove an entry for every
// boot; any other command line passes.
Result<void, ArgsError> check_every_boot(const Args& args);

// Refuses, for the first offending request in list order, a VALUE_SIZE
// wider than a 64-bit value or a VALUE that does not fit its VALUE_SIZE. The
// command line checks its set once it has parsed and asks for no help; a
// script checks the set it assembled, in run order.
Result<void, ArgsError> check_value_sizes(const Vector<ValueArg>& values);

}  // namespace pk
