#include "cmdline/args.hpp"

#include "char16/cut_and_compare.hpp"
#include "firmware/status_text.hpp"
#include "freestanding/packed_text.hpp"

namespace pk {

void Args::set(Flag flag) {
    // Where each flag's switch lies in the set, in the order of Flag.
    static constexpr uint8_t places[] = {__builtin_offsetof(Args, help),
                                         __builtin_offsetof(Args, reboot),
                                         __builtin_offsetof(Args, write_on_demand),
                                         __builtin_offsetof(Args, dry_run),
                                         __builtin_offsetof(Args, every_boot),
                                         __builtin_offsetof(Args, no_every_boot)};
    reinterpret_cast<bool*>(reinterpret_cast<unsigned char*>(this) +
                            places[static_cast<size_t>(flag)])[0] = true;
}

ArgsError ArgsError::with_text(Kind kind, Text16View text) {
    return ArgsError{text, 0, 0, OptionsError{OptionsError::Kind::NotSet}, Text16View{}, kind};
}

ArgsError ArgsError::unexpected_value(Text16View text) {
    return with_text(Kind::UnexpectedValue, text);
}

ArgsError ArgsError::number_too_large(Text16View text) {
    return with_text(Kind::NumberTooLarge, text);
}

ArgsError ArgsError::value_too_large(uint64_t value, uint64_t size) {
    ArgsError error = of(Kind::ValueTooLarge);
    error.value = value;
    error.size = size;
    return error;
}

ArgsError ArgsError::value_size_too_large(uint64_t size) {
    ArgsError error = of(Kind::ValueSizeTooLarge);
    // The message's one number.
    error.value = size;
    error.size = size;
    return error;
}

ArgsError ArgsError::load_options_failed(OptionsError reason) {
    ArgsError error = of(Kind::LoadOptionsFailed);
    error.options = reason;
    return error;
}

namespace {

// In the order of ArgsError::Kind; NoArguments has no text.
constexpr auto& patterns = PK_PACKED(
    "Error while initializing UEFI LoadedImage protocol\0"
    "Error loading options: \1\0"
    "Unexpected value: \1\0"
    "Specified number \1 is too large (larger than 64-bit)\0"
    "Specified value to write (0x\4) is larger than specified size \5 bytes\0"
    "\0"
    "Error while reading from standard input\0"
    "Address definition in \1 cannot contain value write\0"
    "Specified value size \5 is larger than 8 bytes (values are at most 64-bit)\0"
    "Options --every_boot and --no_every_boot cannot be given together\0"
    "Option --every_boot requires at least one VALUE_ARG to run at every boot\0"
    "Option --every_boot requires --write_on_demand (writing at every boot wears the flash, "
    "and with -r it would reset at every boot)\0"
    "Option --every_boot cannot be given with --dry_run (the entry would change nothing at "
    "any boot)\0"
    "Option --every_boot refuses writes that undo each other (variable \1 is given different "
    "values at offset 0x\4): every boot would write again, and with -r reset again\0"
    "Option --no_every_boot takes no VALUE_ARG and no other option");

}  // namespace

namespace {

// What follows "Error loading options: ": the options error, and for
// InvalidString the string error in parentheses.
constexpr auto& options_patterns = PK_PACKED(
    "NotSet\0NotAligned\0InvalidString(InvalidChar(\5))\0InvalidString(InteriorNul(\5))\0"
    "InvalidString(NotNulTerminated)");

}  // namespace

Text16 message(const ArgsError& error) {
    using Kind = ArgsError::Kind;
    // A word's own parse error comes behind the word.
    const bool in_word = error.word.size != 0;
    const Kind kind = error.kind;
    // One set of fills serves every pattern of the message.
    const OptionsError& options = error.options;
    Fills fills{.numbers = {options.string_error.position}};
    // Only LoadOptionsFailed shows a text that is not the error's own.
    const bool invalid_string = options.kind == OptionsError::Kind::InvalidString;
    const Text16 shown =
        kind == Kind::LoadOptionsFailed
            ? fill_in(nth_text(options_patterns,
                               static_cast<size_t>(options.kind) +
                                   (invalid_string ? static_cast<size_t>(options.string_error.kind)
                                                   : 0)),
                      fills)
            : message_text(error.text);
    fills.text = shown;
    fills.numbers[0] = error.value;
    fills.numbers[1] = error.size;
    fills.hex_digits = error.size < 8 ? 2 * error.size : 16;
    Text16 text = fill_in(nth_text(patterns, static_cast<size_t>(kind)), fills);
    if (in_word) {
        const Text16 word = message_text(error.word);
        fills.text = word;
        Text16 whole =
            fill_in(nth_text(patterns, static_cast<size_t>(Kind::UnexpectedValue)), fills);
        whole.append(": ").append(text);
        text = move(whole);
    }
    // The one object returned, so it is built where the caller wants it.
    return text;
}

namespace {

// The byte a write puts at `at`, which lies inside its range.
uint8_t written_byte(const ValueArg& write, uint64_t at) {
    return static_cast<uint8_t>(*write.VALUE >> (8 * (at - write.OFFSET)));
}

// Writes that give one byte of one name different values undo each other
// at every boot, so write_on_demand never finds them in place. The name is
// compared without the ids: with a single variable of that name every id
// selects it.
Result<void, ArgsError> check_writes_agree(const Vector<ValueArg>& values) {
    for (const ValueArg* write = values.begin(); write != values.end(); ++write) {
        const ValueArg& first = *write;
        if (!first.VALUE) continue;
        for (const ValueArg* other = write + 1; other != values.end(); ++other) {
            const ValueArg& second = *other;
            if (!second.VALUE || !(first.VAR_NAME == second.VAR_NAME)) continue;
            const uint64_t from = first.OFFSET > second.OFFSET ? first.OFFSET : second.OFFSET;
            const uint64_t first_end = first.OFFSET + first.VALUE_SIZE;
            const uint64_t second_end = second.OFFSET + second.VALUE_SIZE;
            const uint64_t to = first_end < second_end ? first_end : second_end;
            for (uint64_t at = from; at < to; ++at) {
                if (written_byte(first, at) == written_byte(second, at)) continue;
                ArgsError error = ArgsError::with_text(ArgsError::Kind::EveryBootConflictingWrites,
                                                       first.VAR_NAME);
                error.value = at;
                return fail(error);
            }
        }
    }
    return {};
}

}  // namespace

// A call of its own in the image, where inlined into the command line's
// parse it took 18 bytes more.
[[gnu::noinline]] Result<void, ArgsError> check_every_boot(const Args& args) {
    using Kind = ArgsError::Kind;
    Kind refused;
    if (args.every_boot && args.no_every_boot)
        refused = Kind::EveryBootWithNoEveryBoot;
    else if (args.no_every_boot &&
             (!args.values.empty() || args.reboot || args.write_on_demand || args.dry_run))
        refused = Kind::NoEveryBootNotAlone;
    else if (!args.every_boot)
        return {};
    // The boot manager hands an entry no standard input, so the requests
    // must be on the command line.
    else if (args.values.empty())
        refused = Kind::EveryBootWithoutRequest;
    else if (!args.write_on_demand)
        refused = Kind::EveryBootWithoutWriteOnDemand;
    else if (args.dry_run)
        refused = Kind::EveryBootWithDryRun;
    else
        return check_writes_agree(args.values);
    return fail(ArgsError::of(refused));
}

Result<void, ArgsError> check_value_sizes(const Vector<ValueArg>& values) {
    for (const ValueArg& request : values) {
        if (request.VALUE_SIZE > max_value_size)
            return fail(ArgsError::value_size_too_large(request.VALUE_SIZE));
        if (!request.VALUE) continue;
        if (request.VALUE_SIZE < 8 && *request.VALUE >> (8 * request.VALUE_SIZE) != 0)
            return fail(ArgsError::value_too_large(*request.VALUE, request.VALUE_SIZE));
    }
    return {};
}

}  // namespace pk
