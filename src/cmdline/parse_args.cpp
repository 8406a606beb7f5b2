#include "cmdline/parse_args.hpp"

#include "char16/cut_and_compare.hpp"
#include "cmdline/value_grammar.hpp"
#include "firmware/fatal.hpp"
#include "freestanding/packed_text.hpp"

namespace pk {
namespace {

constexpr char16_t byte_order_mark = 0xFEFF;

bool ends_with_efi(Text16View word) {
    // The four units ".efi" read as one little-endian 64-bit number.
    constexpr uint64_t suffix = 0x0069'0066'0065'002Eull;
    if (word.size < 4) return false;
    uint64_t last_four;
    __builtin_memcpy(&last_four, word.units + word.size - 4, sizeof last_four);
    return last_four == suffix;
}

// The word of `text` at `start`, split_text's piece up to the next space,
// and `start` moved behind it; false when no word is left, since an empty
// last piece is none.
[[gnu::always_inline]] inline bool next_word(Text16View text, size_t& start, Text16View& word) {
    if (start >= text.size) return false;
    size_t end = start;
    while (end < text.size && text[end] != u' ') ++end;
    word = Text16View{text.units + start, end - start};
    start = end + 1;
    return true;
}

// A word that is no switch is a VALUE_ARG, or the word's error.
Result<void, ArgsError> parse_word(Text16View word, Args& args, size_t position) {
    if (Optional<Flag> flag = parse_flag(word)) {
        args.set(*flag);
        if (*flag == Flag::EveryBoot) args.every_boot_words.push_back(position);
        return {};
    }
    auto request = parse_value_arg(word);
    if (request.is_ok()) {
        args.values.push_back(request.value());
        return {};
    }
    ArgsError& error = request.error();
    error.word = word;
    return fail(error);
}

// The requests, and the texts of any error, are views into `args.text`.
// A call of its own in the image, where inlined into parse_args it took 128
// bytes more.
[[gnu::noinline]] Result<void, ArgsError> parse_words(Args& args) {
    const Text16View text = args.text.view();
    Text16View word;
    size_t first = 0;  // where the words behind the program's name start
    if (!next_word(text, first, word)) return fail(ArgsError::of(ArgsError::Kind::NoArguments));
    if (ends_with_efi(word)) {
        if (first >= text.size) {
            args.help = true;
            args.program_name_only = true;
            return {};
        }
    } else {
        first = 0;
    }
    size_t position = 0;
    for (size_t at = first; next_word(text, at, word); ++position)
        if (word.size != 0) TRY(parse_word(word, args, position));
    if (args.help) return {};
    TRY(check_value_sizes(args.values));
    TRY(check_every_boot(args));
    if (args.every_boot)
        for (size_t at = first; next_word(text, at, word);) args.entry_words.push_back(word);
    return {};
}

// Reads the options of the open protocol and closes it. Everything taken
// from the options is copied before the close, so the result does not
// depend on firmware memory.
Result<void, ArgsError> read_and_close(BootServiceCalls boot, Handle image,
                                       const LoadedImage& loaded, Args& args) {
    Result<void, ArgsError> result = [&]() -> Result<void, ArgsError> {
        auto text = load_options_text(loaded.load_options, loaded.load_options_size);
        if (text.is_error()) return fail(ArgsError::load_options_failed(text.error()));
        args.text.copy_of(text.value());
        return parse_words(args);
    }();
    if (boot.close_loaded_image(image).is_error())
        fatal(PK_PACKED("CloseProtocol failed for the LoadedImage protocol"));
    // The one object returned, so it is built where the caller wants it.
    return result;
}

}  // namespace

Result<void, ArgsError> parse_args(BootServiceCalls boot, Handle image, Args& args) {
    auto opened = boot.open_loaded_image(image, OpenMode::Exclusive);
    if (opened.is_error()) return fail(ArgsError::of(ArgsError::Kind::LoadedImageFailed));
    if (!opened.value()) fatal("OpenProtocol reported success but gave no LoadedImage protocol");
    return read_and_close(boot, image, *opened.value(), args);
}

Result<Text16View, OptionsError> load_options_text(const void* load_options,
                                                   uint32_t load_options_size) {
    if (load_options == nullptr) return fail(OptionsError{OptionsError::Kind::NotSet});
    if (load_options_size % 2 != 0 || reinterpret_cast<uintptr_t>(load_options) % 2 != 0)
        return fail(OptionsError{OptionsError::Kind::NotAligned});
    auto invalid = [](Char16Error::Kind kind, size_t position) {
        return fail(OptionsError{OptionsError::Kind::InvalidString,
                                 Char16Error{kind, static_cast<uint32_t>(position)}});
    };
    const auto* units = static_cast<const char16_t*>(load_options);
    const size_t count = load_options_size / 2;
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        // Units from U+0001 to U+D7FF pass the first test alone, those from
        // U+E000 up the second; what lies between is a surrogate.
        if (static_cast<char16_t>(unit - 1) < 0xD7FF || unit >= 0xE000) continue;
        if (unit != 0) return invalid(Char16Error::Kind::InvalidChar, i);
        // A boot entry's data made from a UTF-16LE file may begin with its
        // byte-order mark, which is no part of the first word. Positions in
        // errors still count it, as the raw units stand.
        if (i + 1 == count) {
            const size_t start = i > 0 && units[0] == byte_order_mark ? 1 : 0;
            return Text16View{units + start, i - start};
        }
        return invalid(Char16Error::Kind::InteriorNul, i);
    }
    return invalid(Char16Error::Kind::NotNulTerminated, 0);
}

Optional<Flag> parse_flag(Text16View word) {
    // Each one added behind the others, so that no word that selected a flag
    // before does anything else now: "--" is still help, "--d" selects the
    // dry run, "--e" and "--n" the last two. Laid end to end, as nth_text
    // reads them, the table holds no pointer.
    static constexpr char keywords[] =
        "-h\0--help\0-r\0--reboot\0--write_on_demand\0--dry_run\0--every_boot\0"
        "--no_every_boot";
    // Every keyword starts with '-', so a word that starts with anything
    // else (but the zero unit, which ends a comparison) matches none.
    if (word.size != 0 && word[0] != u'-' && word[0] != 0) return none;
    // Help and reboot have a short and a long keyword each, the others one,
    // in the order of Flag.
    const char* keyword = keywords;
    for (size_t i = 0; i < 8; ++i) {
        if (keyword_matches(word, keyword)) return static_cast<Flag>(i < 4 ? i / 2 : i - 2);
        while (*keyword++ != '\0') {
        }
    }
    return none;
}

}  // namespace pk
