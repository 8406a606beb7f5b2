#include "cmdline/args.hpp"

#include "char16/cut_and_compare.hpp"

namespace pk {

ArgsError ArgsError::unexpected_value(Text16View text) {
    return ArgsError{Kind::UnexpectedValue, message_text(text)};
}

ArgsError ArgsError::number_too_large(Text16View text) {
    return ArgsError{Kind::NumberTooLarge, message_text(text)};
}

ArgsError ArgsError::value_too_large(uint64_t value, uint64_t size) {
    ArgsError error{Kind::ValueTooLarge, Text16()};
    error.value = value;
    error.size = size;
    return error;
}

ArgsError ArgsError::value_size_too_large(uint64_t size) {
    ArgsError error{Kind::ValueSizeTooLarge, Text16()};
    error.size = size;
    return error;
}

ArgsError ArgsError::load_options_failed(OptionsError reason) {
    ArgsError error{Kind::LoadOptionsFailed, Text16()};
    error.options = reason;
    return error;
}

Text16 render(const Char16Error& error) {
    Text16 text;
    switch (error.kind) {
        case Char16Error::Kind::InvalidChar:
            text.append("InvalidChar(").append_decimal(error.position).append(")");
            break;
        case Char16Error::Kind::InteriorNul:
            text.append("InteriorNul(").append_decimal(error.position).append(")");
            break;
        case Char16Error::Kind::NotNulTerminated:
            text.append("NotNulTerminated");
            break;
    }
    return text;
}

Text16 render(const OptionsError& error) {
    Text16 text;
    switch (error.kind) {
        case OptionsError::Kind::NotSet:
            text.append("NotSet");
            break;
        case OptionsError::Kind::NotAligned:
            text.append("NotAligned");
            break;
        case OptionsError::Kind::InvalidString:
            text.append("InvalidString(").append(render(error.string_error)).append(")");
            break;
    }
    return text;
}

Text16 message(const ArgsError& error) {
    Text16 text;
    switch (error.kind) {
        case ArgsError::Kind::LoadedImageFailed:
            text.append("Error while initializing UEFI LoadedImage protocol");
            break;
        case ArgsError::Kind::LoadOptionsFailed:
            text.append("Error loading options: ").append(render(error.options));
            break;
        case ArgsError::Kind::UnexpectedValue:
            text.append("Unexpected value: ").append(error.text);
            break;
        case ArgsError::Kind::NumberTooLarge:
            text.append("Specified number ")
                .append(error.text)
                .append(" is too large (larger than 64-bit)");
            break;
        case ArgsError::Kind::ValueTooLarge:
            text.append("Specified value to write (0x")
                .append_hex(error.value, error.size < 8 ? 2 * error.size : 16)
                .append(") is larger than specified size ")
                .append_decimal(error.size)
                .append(" bytes");
            break;
        case ArgsError::Kind::NoArguments:
            break;
        case ArgsError::Kind::StdinReadFailed:
            text.append("Error while reading from standard input");
            break;
        case ArgsError::Kind::DefinitionWithValue:
            text.append("Address definition in ")
                .append(error.text)
                .append(" cannot contain value write");
            break;
        case ArgsError::Kind::ValueSizeTooLarge:
            text.append("Specified value size ")
                .append_decimal(error.size)
                .append(" is larger than 8 bytes (values are at most 64-bit)");
            break;
        case ArgsError::Kind::EveryBootWithNoEveryBoot:
            text.append("Options --every_boot and --no_every_boot cannot be given together");
            break;
        case ArgsError::Kind::EveryBootWithoutRequest:
            text.append("Option --every_boot requires at least one VALUE_ARG to run at every boot");
            break;
        case ArgsError::Kind::EveryBootWithoutWriteOnDemand:
            text.append(
                "Option --every_boot requires --write_on_demand (writing at every boot "
                "wears the flash, and with -r it would reset at every boot)");
            break;
        case ArgsError::Kind::EveryBootWithDryRun:
            text.append(
                "Option --every_boot cannot be given with --dry_run (the entry would "
                "change nothing at any boot)");
            break;
        case ArgsError::Kind::EveryBootConflictingWrites:
            text.append("Option --every_boot refuses writes that undo each other (variable ")
                .append(error.text)
                .append(" is given different values at offset 0x")
                .append_hex(error.value)
                .append("): every boot would write again, and with -r reset again");
            break;
        case ArgsError::Kind::NoEveryBootNotAlone:
            text.append("Option --no_every_boot takes no VALUE_ARG and no other option");
            break;
    }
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
    for (size_t i = 0; i < values.size(); ++i) {
        const ValueArg& first = values[i];
        if (!first.VALUE) continue;
        for (size_t j = i + 1; j < values.size(); ++j) {
            const ValueArg& second = values[j];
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
                return fail(move(error));
            }
        }
    }
    return {};
}

}  // namespace

Result<void, ArgsError> check_every_boot(const Args& args) {
    auto refuse = [](ArgsError::Kind kind) { return fail(ArgsError::of(kind)); };
    if (args.every_boot && args.no_every_boot)
        return refuse(ArgsError::Kind::EveryBootWithNoEveryBoot);
    if (args.no_every_boot &&
        (!args.values.empty() || args.reboot || args.write_on_demand || args.dry_run))
        return refuse(ArgsError::Kind::NoEveryBootNotAlone);
    if (!args.every_boot) return {};
    // The boot manager hands an entry no standard input, so the requests
    // must be on the command line.
    if (args.values.empty()) return refuse(ArgsError::Kind::EveryBootWithoutRequest);
    if (!args.write_on_demand) return refuse(ArgsError::Kind::EveryBootWithoutWriteOnDemand);
    if (args.dry_run) return refuse(ArgsError::Kind::EveryBootWithDryRun);
    return check_writes_agree(args.values);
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
