#include "model/reference_model.hpp"

#include <algorithm>
#include <deque>
#include <variant>

namespace pk::model {
namespace {

constexpr uint64_t error_bit = 0x8000000000000000ull;
constexpr uint64_t SUCCESS = 0;
constexpr uint64_t INVALID_PARAMETER = error_bit | 2;
constexpr uint64_t BUFFER_TOO_SMALL = error_bit | 5;
constexpr uint64_t NOT_READY = error_bit | 6;
constexpr uint64_t NOT_FOUND = error_bit | 14;
constexpr uint64_t ABORTED = error_bit | 21;
constexpr uint64_t SECURITY_VIOLATION = error_bit | 26;

// ------------------------------------------------------------------ text

Units ascii(const char* text) {
    Units units;
    for (; *text != '\0'; ++text) units += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return units;
}

Units decimal(uint64_t number) {
    Units digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + number % 10));
        number /= 10;
    } while (number != 0);
    return digits;
}

Units hex(uint64_t number, size_t min_digits = 1) {
    static const char digits[] = "0123456789ABCDEF";
    Units text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(digits[number % 16]));
        number /= 16;
    } while (number != 0);
    while (text.size() < min_digits) text.insert(text.begin(), u'0');
    return text;
}

bool is_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

bool contains(const Units& text, char16_t unit) { return text.find(unit) != Units::npos; }

// Every separator closes a piece, an empty one too; what follows the last
// separator is a piece only when it is not empty.
std::vector<Units> split_text(const Units& text, char16_t separator) {
    std::vector<Units> pieces;
    Units current;
    for (char16_t unit : text) {
        if (unit == separator) {
            pieces.push_back(current);
            current.clear();
        } else {
            current += unit;
        }
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

std::optional<Units> strip_last_char(const Units& text, char16_t last) {
    if (text.empty() || text.back() != last) return std::nullopt;
    return text.substr(0, text.size() - 1);
}

// True when one of the two is a prefix of the other.
bool keyword_matches(const Units& text, const char* keyword) {
    const Units word = ascii(keyword);
    for (size_t i = 0; i < text.size() && i < word.size(); ++i)
        if (text[i] != word[i]) return false;
    return true;
}

Units message_text(const Units& text) {
    Units shown = text;
    for (char16_t& unit : shown)
        if (is_surrogate(unit)) unit = 0xFFFD;
    return shown;
}

// ---------------------------------------------------------- intake errors

// An intake error is its message; the kinds never matter beyond it.
struct Error {
    Units message;
};

template <typename T>
using Or = std::variant<T, Error>;

template <typename T>
bool failed(const Or<T>& result) {
    return std::holds_alternative<Error>(result);
}

Error unexpected_value(const Units& text) {
    return {ascii("Unexpected value: ") + message_text(text)};
}

Error number_too_large(const Units& text) {
    return {ascii("Specified number ") + message_text(text) +
            ascii(" is too large (larger than 64-bit)")};
}

Error value_too_large(uint64_t value, uint64_t size) {
    return {ascii("Specified value to write (0x") + hex(value, static_cast<size_t>(2 * size)) +
            ascii(") is larger than specified size ") + decimal(size) + ascii(" bytes")};
}

Error definition_with_value(const Units& text) {
    return {ascii("Address definition in ") + message_text(text) +
            ascii(" cannot contain value write")};
}

Error stdin_read_failed() { return {ascii("Error while reading from standard input")}; }

// Chosen: values are at most 64 bits, so a VALUE_SIZE above 8 cannot be
// read or written; both intakes refuse such a request with this message.
Error value_size_too_large(uint64_t size) {
    return {ascii("Specified value size ") + decimal(size) +
            ascii(" is larger than 8 bytes (values are at most 64-bit)")};
}

// ----------------------------------------------------------------- numbers

Or<uint64_t> parse_hex(const Units& text) {
    if (text.size() < 2 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X'))
        return unexpected_value(text);
    // The length is looked at before any digit.
    if (text.size() > 18) return number_too_large(text);
    uint64_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const char16_t unit = text[i];
        uint64_t digit;
        if (unit >= u'0' && unit <= u'9') {
            digit = unit - u'0';
        } else if (unit >= u'a' && unit <= u'f') {
            digit = unit - u'a' + 10;
        } else if (unit >= u'A' && unit <= u'F') {
            digit = unit - u'A' + 10;
        } else {
            return unexpected_value(text);
        }
        value = value * 16 + digit;
    }
    return value;
}

Or<uint64_t> parse_decimal(const Units& text) {
    for (char16_t unit : text)
        if (unit < u'0' || unit > u'9') return unexpected_value(text);
    // Reading into 128 bits makes the limit a plain comparison.
    unsigned __int128 value = 0;
    for (char16_t unit : text) {
        value = value * 10 + (unit - u'0');
        if (value > UINT64_MAX) return number_too_large(text);
    }
    return static_cast<uint64_t>(value);
}

// The second attempt's answer stands, success or error.
Or<uint64_t> parse_number_hex_first(const Units& text) {
    Or<uint64_t> first = parse_hex(text);
    return failed(first) ? parse_decimal(text) : first;
}

Or<uint64_t> parse_number_decimal_first(const Units& text) {
    Or<uint64_t> first = parse_decimal(text);
    return failed(first) ? parse_hex(text) : first;
}

struct AddressAndValue {
    Units address;
    std::optional<uint64_t> value;
};

Or<AddressAndValue> split_value(const Units& text) {
    if (!contains(text, u'=')) return AddressAndValue{text, std::nullopt};
    std::vector<Units> pieces = split_text(text, u'=');
    if (pieces.size() != 2) return unexpected_value(text);
    Or<uint64_t> value = parse_number_hex_first(pieces[1]);
    if (failed(value)) return std::get<Error>(value);
    return AddressAndValue{pieces[0], std::get<uint64_t>(value)};
}

// "outer(inner)" with exactly one "(" and a closing ")".
struct Parenthesised {
    Units outer;
    Units inner;
};

Or<Parenthesised> split_parenthesised(const Units& whole) {
    std::vector<Units> pieces = split_text(whole, u'(');
    if (pieces.size() != 2) return unexpected_value(whole);
    std::optional<Units> inner = strip_last_char(pieces[1], u')');
    if (!inner) return unexpected_value(whole);
    return Parenthesised{pieces[0], *inner};
}

Or<Request> value_arg(const Units& text) {
    std::vector<Units> parts = split_text(text, u':');
    if (parts.size() != 2) return unexpected_value(text);
    Request request;

    if (contains(parts[0], u'(')) {
        Or<Parenthesised> name = split_parenthesised(parts[0]);
        if (failed(name)) return std::get<Error>(name);
        Or<uint64_t> id = parse_number_decimal_first(std::get<Parenthesised>(name).inner);
        if (failed(id)) return std::get<Error>(id);
        request.VAR_ID = std::get<uint64_t>(id);
        request.VAR_NAME = std::get<Parenthesised>(name).outer;
    } else {
        request.VAR_NAME = parts[0];
    }

    Or<AddressAndValue> address = split_value(parts[1]);
    if (failed(address)) return std::get<Error>(address);
    request.VALUE = std::get<AddressAndValue>(address).value;
    const Units& address_text = std::get<AddressAndValue>(address).address;

    Units offset_text = address_text;
    if (contains(address_text, u'(')) {
        Or<Parenthesised> sized = split_parenthesised(address_text);
        if (failed(sized)) return std::get<Error>(sized);
        Or<uint64_t> size = parse_number_decimal_first(std::get<Parenthesised>(sized).inner);
        if (failed(size)) return std::get<Error>(size);
        request.VALUE_SIZE = std::get<uint64_t>(size);
        offset_text = std::get<Parenthesised>(sized).outer;
    }
    Or<uint64_t> offset = parse_number_hex_first(offset_text);
    if (failed(offset)) return std::get<Error>(offset);
    request.OFFSET = std::get<uint64_t>(offset);
    return request;
}

// ------------------------------------------------------- the request set

struct RequestSet {
    std::vector<Request> values;
    bool help = false;
    bool reboot = false;
    bool write_on_demand = false;
    bool dry_run = false;
    // Chosen: --every_boot stores an entry that repeats the command line at
    // every boot instead of running it; --no_every_boot removes such entries.
    bool every_boot = false;
    bool no_every_boot = false;
    // With every_boot: the words the entry repeats, in order: those behind
    // the program's name that are not empty and did not select every_boot.
    std::vector<Units> entry_words;
};

// --------------------------------------------------------- command line

// The load options as one text, or the message of why they are none.
struct OptionsText {
    std::optional<Units> text;
    Units error;
};

OptionsText load_options_text(const LoadOptions& options) {
    auto refused = [](const char* reason) { return OptionsText{std::nullopt, ascii(reason)}; };
    if (!options.present) return refused("NotSet");
    if (options.bytes.size() % 2 != 0 || options.odd_address) return refused("NotAligned");
    const size_t count = options.bytes.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        const char16_t unit =
            static_cast<char16_t>(options.bytes[2 * i] | (options.bytes[2 * i + 1] << 8));
        if (is_surrogate(unit))
            return OptionsText{std::nullopt,
                               ascii("InvalidString(InvalidChar(") + decimal(i) + ascii("))")};
        if (unit == 0) {
            if (i + 1 != count)
                return OptionsText{std::nullopt,
                                   ascii("InvalidString(InteriorNul(") + decimal(i) + ascii("))")};
            Units text;
            for (size_t j = 0; j < i; ++j)
                text +=
                    static_cast<char16_t>(options.bytes[2 * j] | (options.bytes[2 * j + 1] << 8));
            // A boot entry's data made from a UTF-16LE file starts with its
            // byte-order mark; one there is dropped. The positions above
            // count it all the same.
            if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
            return OptionsText{text, Units()};
        }
    }
    return refused("InvalidString(NotNulTerminated)");
}

bool ends_with_efi(const Units& word) {
    const Units suffix = ascii(".efi");
    return word.size() >= suffix.size() &&
           word.compare(word.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// SwitchesOnly: words that set switches and nothing else, no help among
// them; such a command line reads a script when one is pending.
enum class CommandLine { Requests, NoArguments, ProgramNameOnly, SwitchesOnly };

struct CommandLineIntake {
    CommandLine kind = CommandLine::Requests;
    Or<RequestSet> set = RequestSet{};
};

// The size check of the command line, in list order. Chosen: a VALUE_SIZE
// above 8 is refused first, for reads as well as writes.
std::optional<Error> check_value_sizes(const std::vector<Request>& values) {
    for (const Request& request : values) {
        if (request.VALUE_SIZE > 8) return value_size_too_large(request.VALUE_SIZE);
        if (request.VALUE && request.VALUE_SIZE < 8 &&
            (*request.VALUE >> (8 * request.VALUE_SIZE)) != 0)
            return value_too_large(*request.VALUE, request.VALUE_SIZE);
    }
    return std::nullopt;
}

// Chosen: the command lines that can store or remove no entry for every
// boot, refused in this order.
std::optional<Error> check_every_boot(const RequestSet& set) {
    if (set.every_boot && set.no_every_boot)
        return Error{ascii("Options --every_boot and --no_every_boot cannot be given together")};
    if (set.no_every_boot &&
        (!set.values.empty() || set.reboot || set.write_on_demand || set.dry_run))
        return Error{ascii("Option --no_every_boot takes no VALUE_ARG and no other option")};
    if (!set.every_boot) return std::nullopt;
    // The boot manager hands an entry no standard input.
    if (set.values.empty())
        return Error{
            ascii("Option --every_boot requires at least one VALUE_ARG to run at every boot")};
    // Writing at every boot wears the flash, and resetting at every boot
    // never gets past the tool.
    if (!set.write_on_demand)
        return Error{
            ascii("Option --every_boot requires --write_on_demand (writing at every boot wears the "
                  "flash, and with -r it would reset at every boot)")};
    if (set.dry_run)
        return Error{
            ascii("Option --every_boot cannot be given with --dry_run (the entry would change "
                  "nothing at any boot)")};
    // Chosen: two writes that give one byte of one name (whatever their
    // ids) different values would undo each other at every boot; the first
    // such pair in list order, and its lowest such byte, is named.
    for (size_t i = 0; i < set.values.size(); ++i) {
        for (size_t j = i + 1; j < set.values.size(); ++j) {
            const Request& a = set.values[i];
            const Request& b = set.values[j];
            if (!a.VALUE || !b.VALUE || a.VAR_NAME != b.VAR_NAME) continue;
            for (uint64_t at = std::max(a.OFFSET, b.OFFSET);
                 at < a.OFFSET + a.VALUE_SIZE && at < b.OFFSET + b.VALUE_SIZE; ++at) {
                const uint64_t byte_a = (*a.VALUE >> (8 * (at - a.OFFSET))) & 0xFF;
                const uint64_t byte_b = (*b.VALUE >> (8 * (at - b.OFFSET))) & 0xFF;
                if (byte_a != byte_b)
                    return Error{ascii("Option --every_boot refuses writes that undo each other "
                                       "(variable ") +
                                 a.VAR_NAME + ascii(" is given different values at offset 0x") +
                                 hex(at) +
                                 ascii("): every boot would write again, and with -r reset again")};
            }
        }
    }
    return std::nullopt;
}

CommandLineIntake parse_command_line(const LoadOptions& options) {
    OptionsText text = load_options_text(options);
    if (!text.text)
        return {CommandLine::Requests, Error{ascii("Error loading options: ") + text.error}};
    std::vector<Units> words = split_text(*text.text, u' ');
    if (words.empty()) return {CommandLine::NoArguments, RequestSet{}};
    size_t first = 0;
    if (ends_with_efi(words[0])) {
        // Chosen: the shell hands "pokenv.efi < script" over as the name
        // alone, so this asks for help only when no key stroke is pending.
        if (words.size() == 1) return {CommandLine::ProgramNameOnly, RequestSet{}};
        first = 1;
    }
    RequestSet set;
    // --dry_run, --every_boot and --no_every_boot come last, in that order,
    // so every word that selected a switch before them still selects the
    // same one ("--" is help).
    static const struct {
        const char* keyword;
        int flag;  // 0 help, 1 reboot, 2 write_on_demand, 3 dry_run, 4 every_boot, 5 no_every_boot
    } switches[] = {{"-h", 0},
                    {"--help", 0},
                    {"-r", 1},
                    {"--reboot", 1},
                    {"--write_on_demand", 2},
                    {"--dry_run", 3},
                    {"--every_boot", 4},
                    {"--no_every_boot", 5}};
    for (size_t i = first; i < words.size(); ++i) {
        const Units& word = words[i];
        if (word.empty()) continue;
        int flag = -1;
        for (const auto& entry : switches) {
            if (keyword_matches(word, entry.keyword)) {
                flag = entry.flag;
                break;
            }
        }
        if (flag != 4) set.entry_words.push_back(word);
        if (flag == 0) set.help = true;
        if (flag == 1) set.reboot = true;
        if (flag == 2) set.write_on_demand = true;
        if (flag == 3) set.dry_run = true;
        if (flag == 4) set.every_boot = true;
        if (flag == 5) set.no_every_boot = true;
        if (flag >= 0) continue;
        Or<Request> request = value_arg(word);
        if (failed(request))
            return {CommandLine::Requests, Error{ascii("Unexpected value: ") + message_text(word) +
                                                 ascii(": ") + std::get<Error>(request).message}};
        set.values.push_back(std::get<Request>(request));
    }
    if (!set.help) {
        if (std::optional<Error> refused = check_value_sizes(set.values))
            return {CommandLine::Requests, *refused};
        if (std::optional<Error> refused = check_every_boot(set))
            return {CommandLine::Requests, *refused};
    }
    // Chosen: "only switches" takes at least one switch; words that are all
    // empty (two spaces) read no script. Neither every_boot switch reads
    // one: a boot entry has no standard input.
    if (!set.help && set.values.empty() && (set.reboot || set.write_on_demand || set.dry_run))
        return {CommandLine::SwitchesOnly, set};
    return {CommandLine::Requests, set};
}

// --------------------------------------------------------------- script

bool is_blank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

Units trim_blanks(const Units& text) {
    size_t first = 0;
    while (first < text.size() && is_blank(text[first])) ++first;
    if (first == text.size()) return text;
    size_t end = text.size();
    while (is_blank(text[end - 1])) --end;
    return text.substr(first, end - first);
}

struct Halves {
    Units left;
    Units right;
};

std::optional<Halves> split_once(const Units& text, char16_t separator) {
    const size_t at = text.find(separator);
    if (at == Units::npos) return std::nullopt;
    return Halves{text.substr(0, at), text.substr(at + 1)};
}

// none: a comment line.
std::optional<Units> prepare_line(const Units& line) {
    Units text = trim_blanks(line);
    if (!text.empty() && text[0] == u'#') return std::nullopt;
    if (std::optional<Units> without_return = strip_last_char(text, u'\r')) return *without_return;
    return text;
}

Units strip_comment(const Units& text) {
    const size_t at = text.find(u'#');
    return at == Units::npos ? text : trim_blanks(text.substr(0, at));
}

struct ScriptLine {
    enum class Kind { Keyword, AddressDefinition, Request, ValueAssignment };
    Kind kind;
    int flag = 0;  // Keyword: 1 reboot, 2 write_on_demand, 3 dry_run
    Units name;
    Request address;
    uint64_t value = 0;
};

Or<ScriptLine> parse_keyword(const Units& text) {
    if (text.empty() || text[0] != u'@') return unexpected_value(text);
    const Units rest = text.substr(1);
    if (keyword_matches(rest, "reboot")) return ScriptLine{ScriptLine::Kind::Keyword, 1};
    if (keyword_matches(rest, "write_on_demand")) return ScriptLine{ScriptLine::Kind::Keyword, 2};
    // Last, so that a bare '@' still means reboot.
    if (keyword_matches(rest, "dry_run")) return ScriptLine{ScriptLine::Kind::Keyword, 3};
    return unexpected_value(text);
}

Or<ScriptLine> parse_address_definition(const Units& text) {
    std::optional<Halves> halves = split_once(text, u'=');
    if (!halves) return unexpected_value(text);
    std::optional<Units> name = strip_last_char(halves->left, u':');
    if (!name) return unexpected_value(text);
    Or<Request> address = value_arg(halves->right);
    if (failed(address)) return std::get<Error>(address);
    if (std::get<Request>(address).VALUE) return definition_with_value(halves->right);
    ScriptLine line{ScriptLine::Kind::AddressDefinition};
    line.name = *name;
    line.address = std::get<Request>(address);
    return line;
}

Or<ScriptLine> parse_value_assignment(const Units& text) {
    std::optional<Halves> halves = split_once(text, u'=');
    if (!halves) return unexpected_value(text);
    if (halves->left.empty() || halves->left[0] != u'$') return unexpected_value(halves->left);
    Or<AddressAndValue> split = split_value(text);
    if (failed(split)) return std::get<Error>(split);
    ScriptLine line{ScriptLine::Kind::ValueAssignment};
    line.name = halves->left.substr(1);
    line.value = *std::get<AddressAndValue>(split).value;
    return line;
}

// The forms in their order; only the last form's error is ever shown.
Or<ScriptLine> parse_script_line(const Units& prepared) {
    const Units text = strip_comment(prepared);
    if (Or<ScriptLine> line = parse_keyword(text); !failed(line)) return line;
    if (Or<ScriptLine> line = parse_address_definition(text); !failed(line)) return line;
    if (Or<Request> request = value_arg(text); !failed(request)) {
        ScriptLine line{ScriptLine::Kind::Request};
        line.address = std::get<Request>(request);
        return line;
    }
    return parse_value_assignment(text);
}

// One character of the script text, and whether it stands for something
// that cannot be a character of a text: a zero or surrogate unit, bytes that
// are no UTF-8, or a character beyond U+FFFF. Such a one is kept as U+FFFD.
struct ScriptChar {
    char16_t unit;
    bool broken;
};

// A UTF-16LE script goes in unit for unit. Chosen: a byte-order mark as the
// very first unit is dropped (the shell's '>' writes one).
std::vector<ScriptChar> from_utf16(const Units& units) {
    std::vector<ScriptChar> text;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (i == 0 && unit == 0xFEFF) continue;
        if (unit == 0 || is_surrogate(unit)) {
            text.push_back({0xFFFD, true});
        } else {
            text.push_back({unit, false});
        }
    }
    return text;
}

// The shell's '<' hands a file over two bytes per key stroke, low byte
// first. A file from an ordinary editor holds no zero byte, so every unit is
// U+0100 or above but the last of an odd-length file, whose partner is the
// key stroke's zero high byte; a UTF-16LE script that does anything holds
// units below U+0100 (':', '=', '#', blanks, line ends). Chosen: a first
// unit U+FEFF makes it UTF-16LE, and so does a single unit below U+0100,
// which reads the same either way for ASCII.
bool is_byte_file(const Units& units) {
    if (units.empty() || units[0] == 0xFEFF) return false;
    for (size_t i = 0; i + 1 < units.size(); ++i)
        if (units[i] < 0x100) return false;
    return units.size() > 1 || units[0] >= 0x100;
}

// The bytes of a byte file: a last unit below U+0100 is one byte, the last
// of an odd-length file.
std::vector<uint8_t> file_bytes(const Units& units) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < units.size(); ++i) {
        bytes.push_back(static_cast<uint8_t>(units[i]));
        if (i + 1 < units.size() || units[i] >= 0x100)
            bytes.push_back(static_cast<uint8_t>(units[i] >> 8));
    }
    return bytes;
}

// UTF-8 into UCS-2, a leading byte-order mark EF BB BF dropped; a second
// one stays a character. Chosen: bytes that cannot be completed to a
// character give one broken U+FFFD per maximal part (a lead byte with the
// continuation bytes that still fit it), and so does a whole character
// beyond U+FFFF; a zero byte is a broken unit too.
std::vector<ScriptChar> from_utf8(const std::vector<uint8_t>& bytes) {
    std::vector<ScriptChar> text;
    size_t i = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            text.push_back(lead == 0 ? ScriptChar{0xFFFD, true} : ScriptChar{lead, false});
            ++i;
            continue;
        }
        size_t continuations = 0;
        uint32_t point = 0;
        uint8_t low = 0x80, high = 0xBF;  // of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            point = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            point = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            text.push_back({0xFFFD, true});
            ++i;
            continue;
        }
        size_t taken = 1;
        while (taken <= continuations && i + taken < bytes.size()) {
            const uint8_t next = bytes[i + taken];
            if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
            point = (point << 6) | (next & 0x3F);
            ++taken;
        }
        i += taken;
        if (taken <= continuations || point > 0xFFFF) {
            text.push_back({0xFFFD, true});
        } else {
            text.push_back({static_cast<char16_t>(point), false});
        }
    }
    return text;
}

// One line of standard input: its units, and whether a broken character
// came in front of the line's first '#'.
struct InputLine {
    Units text;
    bool broken = false;
};

// Chosen: a broken character fails its line as a whole, with the line's
// comment-stripped text, unless a '#' came before it on its line (then it is
// part of a comment, dropped anyway).
std::vector<InputLine> cut_lines(const Units& input) {
    const std::vector<ScriptChar> text =
        is_byte_file(input) ? from_utf8(file_bytes(input)) : from_utf16(input);
    std::vector<InputLine> lines;
    InputLine line;
    bool in_comment = false;
    for (const ScriptChar& c : text) {
        if (c.unit == u'\n') {
            lines.push_back(line);
            line = InputLine{};
            in_comment = false;
            continue;
        }
        if (c.unit == u'#') in_comment = true;
        if (c.broken && !in_comment) line.broken = true;
        line.text += c.unit;
    }
    // What follows the last line feed is a line only when it holds something.
    if (!line.text.empty()) lines.push_back(line);
    return lines;
}

Or<RequestSet> parse_script(const Units& input) {
    std::vector<ScriptLine> lines;
    for (const InputLine& line : cut_lines(input)) {
        std::optional<Units> prepared = prepare_line(line.text);
        if (!prepared) continue;
        if (line.broken) return unexpected_value(strip_comment(*prepared));
        Or<ScriptLine> parsed = parse_script_line(*prepared);
        if (failed(parsed)) return std::get<Error>(parsed);
        lines.push_back(std::get<ScriptLine>(parsed));
    }

    RequestSet set;
    std::vector<Request> writes;
    for (const ScriptLine& line : lines) {
        if (line.kind != ScriptLine::Kind::ValueAssignment) continue;
        const ScriptLine* definition = nullptr;
        for (const ScriptLine& candidate : lines) {
            if (candidate.kind == ScriptLine::Kind::AddressDefinition &&
                candidate.name == line.name) {
                definition = &candidate;
                break;
            }
        }
        if (definition == nullptr) return unexpected_value(line.name);
        Request write = definition->address;
        write.VALUE = line.value;
        writes.push_back(write);
    }
    for (const ScriptLine& line : lines) {
        if (line.kind == ScriptLine::Kind::Request) set.values.push_back(line.address);
        if (line.kind == ScriptLine::Kind::Keyword && line.flag == 1) set.reboot = true;
        if (line.kind == ScriptLine::Kind::Keyword && line.flag == 2) set.write_on_demand = true;
        if (line.kind == ScriptLine::Kind::Keyword && line.flag == 3) set.dry_run = true;
    }
    set.values.insert(set.values.end(), writes.begin(), writes.end());
    // A value must fit its VALUE_SIZE here as on the command line, checked
    // once every line parsed and every name resolved, over the list in run
    // order. Chosen: in the same pass, and by the same rule per request, as
    // the refusal of sizes above 8.
    if (std::optional<Error> refused = check_value_sizes(set.values)) return *refused;
    return set;
}

// ------------------------------------------------------------- firmware

Units status_text(uint64_t code) {
    static const char* const warnings[] = {nullptr,
                                           "WARN_UNKNOWN_GLYPH",
                                           "WARN_DELETE_FAILURE",
                                           "WARN_WRITE_FAILURE",
                                           "WARN_BUFFER_TOO_SMALL",
                                           "WARN_STALE_DATA",
                                           "WARN_FILE_SYSTEM",
                                           "WARN_RESET_REQUIRED"};
    static const char* const errors[] = {nullptr,
                                         "LOAD_ERROR",
                                         "INVALID_PARAMETER",
                                         "UNSUPPORTED",
                                         "BAD_BUFFER_SIZE",
                                         "BUFFER_TOO_SMALL",
                                         "NOT_READY",
                                         "DEVICE_ERROR",
                                         "WRITE_PROTECTED",
                                         "OUT_OF_RESOURCES",
                                         "VOLUME_CORRUPTED",
                                         "VOLUME_FULL",
                                         "NO_MEDIA",
                                         "MEDIA_CHANGED",
                                         "NOT_FOUND",
                                         "ACCESS_DENIED",
                                         "NO_RESPONSE",
                                         "NO_MAPPING",
                                         "TIMEOUT",
                                         "NOT_STARTED",
                                         "ALREADY_STARTED",
                                         "ABORTED",
                                         "ICMP_ERROR",
                                         "TFTP_ERROR",
                                         "PROTOCOL_ERROR",
                                         "INCOMPATIBLE_VERSION",
                                         "SECURITY_VIOLATION",
                                         "CRC_ERROR",
                                         "END_OF_MEDIA",
                                         nullptr,
                                         nullptr,
                                         "END_OF_FILE",
                                         "INVALID_LANGUAGE",
                                         "COMPROMISED_DATA",
                                         "IP_ADDRESS_CONFLICT",
                                         "HTTP_ERROR"};
    const char* name = nullptr;
    if (code == 0) {
        name = "SUCCESS";
    } else if (code & error_bit) {
        const uint64_t number = code & ~error_bit;
        if (number < std::size(errors)) name = errors[number];
    } else if (code < std::size(warnings)) {
        name = warnings[code];
    }
    if (name != nullptr) return ascii(name);
    return ascii("Status(") + decimal(code) + ascii(")");
}

// What the fake firmware answers, as tests/host/fake/fake_firmware.cpp
// documents it, with the one forced answer of the world. An injected answer
// does nothing else: no size, no content, no key.
class Firmware {
public:
    explicit Firmware(const World& world)
        : store_(world.store),
          keys_(world.keys.begin(), world.keys.end()),
          injection_(world.injection) {}

    const std::vector<fake::Variable>& store() const { return store_; }

    struct KeyAnswer {
        uint64_t status;
        Key key;
    };
    KeyAnswer read_key_stroke() {
        if (std::optional<uint64_t> forced =
                forced_answer(Injection::Service::ReadKeyStroke, key_calls_))
            return {*forced, Key{}};
        if (keys_.empty()) return {NOT_READY, Key{}};
        Key key = keys_.front();
        keys_.pop_front();
        return {SUCCESS, key};
    }

    // The walk in firmware order, or the status that every call answers.
    std::optional<uint64_t> walk_failure() const {
        if (injection_ && injection_->service == Injection::Service::EveryGetNextVariableName)
            return injection_->status;
        return std::nullopt;
    }

    // GetVariable without a buffer.
    struct SizeAnswer {
        uint64_t status;
        uint64_t size;
    };
    // `variable` is null for a name the store does not hold.
    SizeAnswer query_size(const fake::Variable* variable) {
        if (std::optional<uint64_t> forced =
                forced_answer(Injection::Service::GetVariable, get_calls_))
            return {*forced, 0};
        // An empty variable fits any buffer, but there is none to fill.
        SizeAnswer answer = variable == nullptr ? SizeAnswer{NOT_FOUND, 0}
                            : variable->data.empty()
                                ? SizeAnswer{INVALID_PARAMETER, 0}
                                : SizeAnswer{BUFFER_TOO_SMALL, variable->data.size()};
        // The size query passes no Attributes, so only the size can be lied about.
        if (const Injection* broken = broken_answer()) {
            answer.status = broken->status;
            if (broken->size) answer.size = *broken->size;
        }
        return answer;
    }

    // GetVariable into a buffer: its status, and the DataSize it reports.
    struct ContentAnswer {
        uint64_t status;
        uint64_t data_size;
    };
    // The worlds never ask for an empty variable's content into an empty
    // buffer, the one answer that would depend on the tool's buffer address.
    ContentAnswer read_content(const fake::Variable* variable, std::vector<uint8_t>& buffer,
                               uint32_t& attributes) {
        if (std::optional<uint64_t> forced =
                forced_answer(Injection::Service::GetVariable, get_calls_))
            return {*forced, buffer.size()};
        ContentAnswer answer{NOT_FOUND, buffer.size()};
        if (variable != nullptr) {
            attributes = variable->attributes;
            answer = {BUFFER_TOO_SMALL, variable->data.size()};
            if (buffer.size() >= variable->data.size()) {
                std::copy(variable->data.begin(), variable->data.end(), buffer.begin());
                answer.status = SUCCESS;
            }
        }
        if (const Injection* broken = broken_answer()) {
            answer.status = broken->status;
            if (broken->size) answer.data_size = *broken->size;
            if (broken->attributes) attributes = *broken->attributes;
        }
        return answer;
    }

    uint64_t set_variable(const Units& name, const uefi::Guid& vendor, uint32_t attributes,
                          const std::vector<uint8_t>& data) {
        if (std::optional<uint64_t> forced =
                forced_answer(Injection::Service::SetVariable, set_calls_))
            return *forced;
        constexpr uint32_t bootservice_access = 0x2, runtime_access = 0x4, authenticated = 0x30;
        if (name.empty()) return INVALID_PARAMETER;
        if ((attributes & runtime_access) && !(attributes & bootservice_access))
            return INVALID_PARAMETER;
        if (attributes & authenticated) return SECURITY_VIOLATION;
        auto existing = std::find_if(store_.begin(), store_.end(), [&](const fake::Variable& v) {
            return v.name == name && v.vendor == vendor;
        });
        if (data.empty() || (attributes & (bootservice_access | runtime_access)) == 0) {
            if (existing == store_.end()) return NOT_FOUND;
            store_.erase(existing);
            return SUCCESS;
        }
        if (existing == store_.end()) {
            store_.push_back(fake::Variable{name, vendor, attributes, data});
            return SUCCESS;
        }
        if (existing->attributes != attributes) return INVALID_PARAMETER;
        existing->data = data;
        return SUCCESS;
    }

    const fake::Variable* find(const Units& name, const uefi::Guid& vendor) const {
        for (const fake::Variable& variable : store_)
            if (variable.name == name && variable.vendor == vendor) return &variable;
        return nullptr;
    }

private:
    std::optional<uint64_t> forced_answer(Injection::Service service, size_t& calls) {
        ++calls;
        if (injection_ && injection_->service == service && injection_->nth == calls)
            return injection_->status;
        return std::nullopt;
    }

    // Counted with the GetVariable call that forced_answer has just counted.
    const Injection* broken_answer() const {
        if (injection_ && injection_->service == Injection::Service::BrokenGetVariable &&
            injection_->nth == get_calls_)
            return &*injection_;
        return nullptr;
    }

    std::vector<fake::Variable> store_;
    std::deque<Key> keys_;
    std::optional<Injection> injection_;
    size_t key_calls_ = 0, get_calls_ = 0, set_calls_ = 0;
};

// ------------------------------------------------------ variable access

bool guid_less(const uefi::Guid& a, const uefi::Guid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    return std::lexicographical_compare(a.data4, a.data4 + 8, b.data4, b.data4 + 8);
}

Units with_status(const char* lead, const Units& name, uint64_t status) {
    return ascii(lead) + name + ascii(" with code ") + status_text(status);
}

struct Loaded {
    Units name;
    uefi::Guid vendor;
    uint32_t attributes = 0;
    std::vector<uint8_t> content;
};

// The lookup of a request: the variable, or the message of its error.
// Table rows go to `console` as they are printed.
Or<Loaded> find_variable(Firmware& firmware, const Request& request, Units& console) {
    if (std::optional<uint64_t> status = firmware.walk_failure()) {
        // A store that ends at once holds nothing.
        if (*status != NOT_FOUND)
            return Error{ascii("Error while enumerating UEFI variables with code ") +
                         status_text(*status)};
    }
    std::vector<fake::Variable> candidates;
    if (!firmware.walk_failure())
        for (const fake::Variable& variable : firmware.store())
            if (variable.name == request.VAR_NAME &&
                std::none_of(variable.name.begin(), variable.name.end(), is_surrogate))
                candidates.push_back(variable);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const fake::Variable& a, const fake::Variable& b) {
                         return guid_less(a.vendor, b.vendor);
                     });

    if (candidates.empty()) return Error{ascii("No variable with specified name found")};
    size_t chosen = 0;
    if (candidates.size() > 1) {
        if (!request.VAR_ID) {
            console += ascii("Multiple variables with same name detected:\n");
            console += ascii("ID\tVarName\t\t\t\tSize\t\n");
            console += ascii("\n");
            for (size_t id = 0; id < candidates.size(); ++id) {
                const fake::Variable& row = candidates[id];
                Firmware::SizeAnswer size = firmware.query_size(&row);
                if (size.status != BUFFER_TOO_SMALL)
                    return Error{with_status("Error while getting size of variable ", row.name,
                                             size.status)};
                const size_t n = row.name.size();
                const char* tabs = n < 8 ? "\t\t\t\t" : n < 16 ? "\t\t\t" : n < 24 ? "\t\t" : "\t";
                console += ascii("0x") + hex(id) + ascii("\t") + row.name + ascii(tabs) +
                           ascii("0x") + hex(size.size) + ascii("\t\n");
            }
            return Error{ascii("Please re-run with variable id as shown in the above table")};
        }
        // Chosen: an id beyond the table has an error of its own, naming
        // the ids that exist.
        if (*request.VAR_ID >= candidates.size())
            return Error{ascii("Variable id 0x") + hex(*request.VAR_ID) +
                         ascii(" not found: the variables with specified name have ids 0x0 to 0x") +
                         hex(candidates.size() - 1)};
        chosen = static_cast<size_t>(*request.VAR_ID);
    }

    const fake::Variable& variable = candidates[chosen];
    Firmware::SizeAnswer size = firmware.query_size(&variable);
    // Chosen: only BUFFER_TOO_SMALL answers a size query; SUCCESS is refused
    // like any other status.
    if (size.status != BUFFER_TOO_SMALL)
        return Error{
            with_status("Error while getting size of variable ", variable.name, size.status)};
    Loaded loaded{variable.name, variable.vendor, 0, std::vector<uint8_t>(size.size, 0)};
    Firmware::ContentAnswer read =
        firmware.read_content(&variable, loaded.content, loaded.attributes);
    if (read.status != SUCCESS)
        return Error{
            with_status("Error while getting content of variable ", variable.name, read.status)};
    // Chosen: a content read must report the size the query gave; either
    // way the buffer would not be the variable's content.
    if (read.data_size != size.size)
        return Error{ascii("Variable ") + variable.name + ascii(" was reported as 0x") +
                     hex(size.size) + ascii(" bytes but read as 0x") + hex(read.data_size) +
                     ascii(" bytes")};
    return loaded;
}

std::optional<Error> check_range(uint64_t var_size, uint64_t offset, uint64_t value_size) {
    if (offset <= var_size && value_size <= var_size - offset) return std::nullopt;
    return Error{ascii("Specified offset 0x") + hex(offset) + ascii(" and value size 0x") +
                 hex(value_size) + ascii(" exceeds variable size 0x") + hex(var_size)};
}

Or<std::vector<uint8_t>> read_value(Firmware& firmware, const Request& request, Units& console) {
    Or<Loaded> found = find_variable(firmware, request, console);
    if (failed(found)) return std::get<Error>(found);
    const Loaded& variable = std::get<Loaded>(found);
    if (std::optional<Error> outside =
            check_range(variable.content.size(), request.OFFSET, request.VALUE_SIZE))
        return *outside;
    return std::vector<uint8_t>(variable.content.begin() + request.OFFSET,
                                variable.content.begin() + request.OFFSET + request.VALUE_SIZE);
}

struct Written {
    enum class How { Stored, Skipped, WouldStore } how;
    std::vector<uint8_t> found;  // WouldStore: the bytes the variable holds there
};

Or<Written> write_value(Firmware& firmware, const Request& request,
                        const std::vector<uint8_t>& bytes, const RequestSet& set, Units& console) {
    Or<Loaded> found = find_variable(firmware, request, console);
    if (failed(found)) return std::get<Error>(found);
    Loaded& variable = std::get<Loaded>(found);
    if (std::optional<Error> outside =
            check_range(variable.content.size(), request.OFFSET, request.VALUE_SIZE))
        return *outside;
    const auto at = variable.content.begin() + static_cast<std::ptrdiff_t>(request.OFFSET);
    if (set.write_on_demand && std::equal(bytes.begin(), bytes.end(), at))
        return Written{Written::How::Skipped, {}};
    // Chosen: a reported size of 0 is never stored back (a SetVariable with
    // no data deletes); only a write of no bytes gets this far.
    if (variable.content.empty()) return Written{Written::How::Skipped, {}};
    // SetVariable takes attributes without boot-service and runtime access
    // as a deletion. Chosen: a firmware that reads back such attributes gets
    // no write at all, and this message.
    constexpr uint32_t access_bits = 0x2 | 0x4;
    if ((variable.attributes & access_bits) == 0)
        return Error{ascii("Variable ") + variable.name + ascii(" was read with attributes 0x") +
                     hex(variable.attributes) +
                     ascii(", which grant no access: writing it back would delete it")};
    // A dry run answers as the real run would, short of the one call that
    // changes the store.
    if (set.dry_run)
        return Written{Written::How::WouldStore,
                       std::vector<uint8_t>(at, at + static_cast<std::ptrdiff_t>(bytes.size()))};
    std::copy(bytes.begin(), bytes.end(), at);
    const uint64_t answer = firmware.set_variable(variable.name, variable.vendor,
                                                  variable.attributes, variable.content);
    if (answer != SUCCESS)
        return Error{
            with_status("Error while setting content of variable ", variable.name, answer)};
    return Written{Written::How::Stored, {}};
}

// --------------------------------------------------------- the requests

struct RequestsRun {
    bool all_succeeded = true;
    bool stored_a_write = false;
};

// Every request in order, up to the first failure, whose message is always
// shown; `result_lines` says whether the others show theirs.
RequestsRun run_requests(Firmware& firmware, const RequestSet& set, bool result_lines,
                         Units& console, std::vector<Request>& writes) {
    RequestsRun ran;
    for (const Request& request : set.values) {
        if (request.VALUE) {
            writes.push_back(request);
            const std::vector<uint8_t> bytes = value_to_bytes(*request.VALUE, request.VALUE_SIZE);
            Or<Written> written = write_value(firmware, request, bytes, set, console);
            if (failed(written)) {
                console +=
                    ascii("Error writing variable:\n") + std::get<Error>(written).message + u"\n";
                ran.all_succeeded = false;
                return ran;
            }
            const Written& how = std::get<Written>(written);
            if (how.how == Written::How::Stored) ran.stored_a_write = true;
            if (!result_lines) continue;
            console += result_line(request, bytes);
            switch (how.how) {
                case Written::How::Stored:
                    break;
                case Written::How::Skipped:
                    console += ascii(" # Writing skipped");
                    break;
                case Written::How::WouldStore: {
                    // The value found, padded as the result line pads it.
                    uint64_t value = 0;
                    for (size_t i = how.found.size(); i > 0; --i)
                        value = (value << 8) | how.found[i - 1];
                    console += ascii(" # Dry run, now 0x") + hex(value, 2 * how.found.size());
                    break;
                }
            }
            console += u"\n";
        } else {
            Or<std::vector<uint8_t>> read = read_value(firmware, request, console);
            if (failed(read)) {
                console +=
                    ascii("Error reading variable:\n") + std::get<Error>(read).message + u"\n";
                ran.all_succeeded = false;
                return ran;
            }
            if (result_lines)
                console += result_line(request, std::get<std::vector<uint8_t>>(read)) + u"\n";
        }
    }
    return ran;
}

// ------------------------------------------------- entries for every boot
//
// Chosen, all of it: an entry is a SysPrep#### load option of the global
// GUID listed in SysPrepOrder, which the boot manager starts at every boot.
// Its first device path is this image's: the path of the device it was
// loaded from without its end node, then its file path.

using Bytes = std::vector<uint8_t>;

const uefi::Guid global_guid = fake::global_variable_guid;
constexpr uint32_t entry_attributes = 0x7;  // non-volatile, boot-service and runtime access

// The fake's image: shell_disk_path() and file_path_of(u"\\pokenv.efi").
Bytes this_image_path() {
    Bytes path = fake::shell_disk_path();
    path.resize(path.size() - 4);  // its end node
    const Bytes file = fake::file_path_of(u"\\pokenv.efi");
    path.insert(path.end(), file.begin(), file.end());
    return path;
}

Units entry_name(uint16_t number) { return ascii("SysPrep") + hex(number, 4); }

// "SysPrep" and exactly four digits 0-9 or A-F: the only names the boot
// manager looks entries up by.
std::optional<uint16_t> entry_number(const Units& name) {
    const Units prefix = ascii("SysPrep");
    if (name.size() != prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    uint16_t number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char16_t unit = name[i];
        int digit;
        if (unit >= u'0' && unit <= u'9') {
            digit = unit - u'0';
        } else if (unit >= u'A' && unit <= u'F') {
            digit = unit - u'A' + 10;
        } else {
            return std::nullopt;
        }
        number = static_cast<uint16_t>(number * 16 + digit);
    }
    return number;
}

uint16_t le16(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void put_units(Bytes& bytes, const Units& text) {
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
}

// The length of the device path that starts at `start`, its end-entire
// node included; none when a node is shorter than its header or runs past
// `end`, or no end comes.
std::optional<size_t> path_length(const Bytes& bytes, size_t start, size_t end) {
    size_t at = start;
    for (;;) {
        if (end - at < 4) return std::nullopt;
        const size_t length = le16(bytes, at + 2);
        if (length < 4 || length > end - at) return std::nullopt;
        const bool end_entire = bytes[at] == 0x7F && bytes[at + 1] == 0xFF;
        at += length;
        if (end_entire) return at - start;
    }
}

struct StoredOption {
    Units description;
    Bytes first_path;
    Bytes optional_data;
};

// An EFI_LOAD_OPTION: UINT32 attributes, UINT16 length of the path list, the
// description up to its zero unit, the path list (whole paths back to back,
// at least one), then the optional data. None when anything does not fit.
std::optional<StoredOption> parse_option(const Bytes& bytes) {
    if (bytes.size() < 6) return std::nullopt;
    const size_t list_length = le16(bytes, 4);
    StoredOption option;
    size_t at = 6;
    for (;;) {
        if (bytes.size() - at < 2) return std::nullopt;
        const char16_t unit = le16(bytes, at);
        at += 2;
        if (unit == 0) break;
        option.description += unit;
    }
    if (list_length == 0 || list_length > bytes.size() - at) return std::nullopt;
    const size_t list_end = at + list_length;
    std::optional<size_t> first = path_length(bytes, at, list_end);
    if (!first) return std::nullopt;
    for (size_t path = at; path < list_end;) {
        std::optional<size_t> length = path_length(bytes, path, list_end);
        if (!length) return std::nullopt;
        path += *length;
    }
    option.first_path.assign(bytes.begin() + at, bytes.begin() + at + *first);
    option.optional_data.assign(bytes.begin() + list_end, bytes.end());
    return option;
}

// Optional data as a line shows it: the units up to the first zero unit
// (an odd last byte is none), surrogates as U+FFFD.
Units shown_options(const Bytes& data) {
    Units text;
    for (size_t at = 0; at + 1 < data.size(); at += 2) {
        const char16_t unit = le16(data, at);
        if (unit == 0) break;
        text += unit;
    }
    return message_text(text);
}

// A whole global variable, none when the store has no such name, or the
// message of the read that failed.
Or<std::optional<Bytes>> read_whole(Firmware& firmware, const Units& name) {
    const fake::Variable* variable = firmware.find(name, global_guid);
    const Firmware::SizeAnswer size = firmware.query_size(variable);
    if (size.status == NOT_FOUND) return std::optional<Bytes>();
    if (size.status != BUFFER_TOO_SMALL)
        return Error{with_status("Error while getting size of variable ", name, size.status)};
    Bytes content(size.size, 0);
    uint32_t attributes = 0;
    const Firmware::ContentAnswer read = firmware.read_content(variable, content, attributes);
    if (read.status != SUCCESS)
        return Error{with_status("Error while getting content of variable ", name, read.status)};
    if (read.data_size != size.size)
        return Error{ascii("Variable ") + name + ascii(" was reported as 0x") + hex(size.size) +
                     ascii(" bytes but read as 0x") + hex(read.data_size) + ascii(" bytes")};
    return std::optional<Bytes>(content);
}

// The numbers of the entries in the store, in firmware order.
Or<std::vector<uint16_t>> stored_entry_numbers(const Firmware& firmware) {
    if (std::optional<uint64_t> status = firmware.walk_failure()) {
        if (*status == NOT_FOUND) return std::vector<uint16_t>();
        return Error{ascii("Error while enumerating UEFI variables with code ") +
                     status_text(*status)};
    }
    std::vector<uint16_t> numbers;
    for (const fake::Variable& variable : firmware.store())
        if (variable.vendor == global_guid)
            if (std::optional<uint16_t> number = entry_number(variable.name))
                numbers.push_back(*number);
    return numbers;
}

// SysPrepOrder as its numbers; empty when there is none.
Or<std::vector<uint16_t>> read_order(Firmware& firmware) {
    Or<std::optional<Bytes>> stored = read_whole(firmware, ascii("SysPrepOrder"));
    if (failed(stored)) return std::get<Error>(stored);
    std::vector<uint16_t> numbers;
    const std::optional<Bytes>& bytes = std::get<std::optional<Bytes>>(stored);
    if (!bytes) return numbers;
    if (bytes->size() % 2 != 0)
        return Error{
            ascii("Variable SysPrepOrder cannot be read: Load order has an odd size: it is not a "
                  "list of 2-byte entry numbers")};
    for (size_t at = 0; at < bytes->size(); at += 2) numbers.push_back(le16(*bytes, at));
    return numbers;
}

Bytes order_bytes(const std::vector<uint16_t>& numbers) {
    Bytes bytes;
    for (uint16_t number : numbers) {
        bytes.push_back(static_cast<uint8_t>(number));
        bytes.push_back(static_cast<uint8_t>(number >> 8));
    }
    return bytes;
}

// --every_boot: the requests run as a dry run and show nothing but a
// failure; only when all pass is the entry stored, then listed.
uint64_t add_entry(Firmware& firmware, const RequestSet& set, Units& console,
                   std::vector<Request>& writes) {
    auto refuse = [&](const Units& message) {
        console += ascii("Error adding SysPrep entry:\n") + message + u"\n";
        return ABORTED;
    };
    Units options;
    for (const Units& word : set.entry_words) options += (options.empty() ? Units() : u" ") + word;
    // The command line would take such a first word for the program's name.
    if (!set.entry_words.empty() && ends_with_efi(set.entry_words[0]))
        return refuse(
            ascii("The first option word ends in .efi and would be taken for the program's name"));

    Or<std::optional<Bytes>> support = read_whole(firmware, ascii("BootOptionSupport"));
    if (failed(support)) return refuse(std::get<Error>(support).message);
    const std::optional<Bytes>& bits = std::get<std::optional<Bytes>>(support);
    if (!bits)
        return refuse(
            ascii("Firmware does not support system-preparation entries (it has no "
                  "BootOptionSupport variable)"));
    if (bits->empty() || ((*bits)[0] & 0x10) == 0)
        return refuse(
            ascii("Firmware does not support system-preparation entries (BootOptionSupport lacks "
                  "bit 0x10)"));

    RequestSet dry = set;
    dry.dry_run = true;
    if (!run_requests(firmware, dry, false, console, writes).all_succeeded) return ABORTED;

    const Bytes image = this_image_path();
    Or<std::vector<uint16_t>> numbers = stored_entry_numbers(firmware);
    if (failed(numbers)) return refuse(std::get<Error>(numbers).message);
    std::vector<bool> taken(0x10000, false);
    for (uint16_t number : std::get<std::vector<uint16_t>>(numbers)) {
        taken[number] = true;
        Or<std::optional<Bytes>> stored = read_whole(firmware, entry_name(number));
        if (failed(stored)) return refuse(std::get<Error>(stored).message);
        const std::optional<Bytes>& bytes = std::get<std::optional<Bytes>>(stored);
        if (!bytes) continue;
        std::optional<StoredOption> option = parse_option(*bytes);
        if (option && option->first_path == image)
            return refuse(entry_name(number) + ascii(" already starts this image at every boot; "
                                                     "remove it first with --no_every_boot"));
    }
    Or<std::vector<uint16_t>> order = read_order(firmware);
    if (failed(order)) return refuse(std::get<Error>(order).message);
    std::vector<uint16_t> listed = std::get<std::vector<uint16_t>>(order);
    for (uint16_t number : listed) taken[number] = true;
    const auto lowest = std::find(taken.begin(), taken.end(), false);
    if (lowest == taken.end())
        return refuse(ascii("Every SysPrep entry number from 0000 to FFFF is taken"));
    const uint16_t number = static_cast<uint16_t>(lowest - taken.begin());
    listed.push_back(number);

    Bytes option = {0x01,
                    0x00,
                    0x00,
                    0x00,
                    static_cast<uint8_t>(image.size()),
                    static_cast<uint8_t>(image.size() >> 8)};
    put_units(option, ascii("pokenv") + Units(1, u'\0'));
    option.insert(option.end(), image.begin(), image.end());
    put_units(option, options + Units(1, u'\0'));

    const Units name = entry_name(number);
    const uint64_t stored = firmware.set_variable(name, global_guid, entry_attributes, option);
    if (stored != SUCCESS)
        return refuse(with_status("Error while setting content of variable ", name, stored));
    const uint64_t listing = firmware.set_variable(ascii("SysPrepOrder"), global_guid,
                                                   entry_attributes, order_bytes(listed));
    if (listing != SUCCESS) {
        // Unlisted, the entry would never run but keep its number.
        const Units lead =
            with_status("Error while setting content of variable ", ascii("SysPrepOrder"), listing);
        const uint64_t deleted = firmware.set_variable(name, global_guid, 0, {});
        if (deleted == SUCCESS)
            return refuse(lead + ascii("; ") + name + ascii(" was deleted again"));
        return refuse(lead + ascii(", and deleting ") + name + ascii(" again failed with code ") +
                      status_text(deleted) +
                      ascii(": it stays, listed in no order, so it never runs"));
    }
    console += ascii("Added ") + name + ascii(" \"pokenv\" to SysPrepOrder with options: ") +
               options + u"\n";
    return SUCCESS;
}

// --no_every_boot: every entry whose first path is this image's leaves
// SysPrepOrder first, so that one whose deletion fails no longer runs.
uint64_t remove_entries(Firmware& firmware, Units& console) {
    auto refuse = [&](const Units& message) {
        console += ascii("Error removing SysPrep entries:\n") + message + u"\n";
        return ABORTED;
    };
    struct Found {
        uint16_t number;
        Units description, options;
    };
    const Bytes image = this_image_path();
    Or<std::vector<uint16_t>> numbers = stored_entry_numbers(firmware);
    if (failed(numbers)) return refuse(std::get<Error>(numbers).message);
    std::vector<Found> ours;
    for (uint16_t number : std::get<std::vector<uint16_t>>(numbers)) {
        Or<std::optional<Bytes>> stored = read_whole(firmware, entry_name(number));
        if (failed(stored)) return refuse(std::get<Error>(stored).message);
        const std::optional<Bytes>& bytes = std::get<std::optional<Bytes>>(stored);
        if (!bytes) continue;
        std::optional<StoredOption> option = parse_option(*bytes);
        if (option && option->first_path == image)
            ours.push_back(
                {number, message_text(option->description), shown_options(option->optional_data)});
    }
    if (ours.empty()) return SUCCESS;
    Or<std::vector<uint16_t>> order = read_order(firmware);
    if (failed(order)) return refuse(std::get<Error>(order).message);
    std::vector<uint16_t> kept;
    for (uint16_t listed : std::get<std::vector<uint16_t>>(order))
        if (std::none_of(ours.begin(), ours.end(),
                         [&](const Found& found) { return found.number == listed; }))
            kept.push_back(listed);
    if (kept.size() != std::get<std::vector<uint16_t>>(order).size()) {
        const Units name = ascii("SysPrepOrder");
        if (kept.empty()) {
            const uint64_t deleted = firmware.set_variable(name, global_guid, 0, {});
            if (deleted != SUCCESS)
                return refuse(with_status("Error while deleting variable ", name, deleted));
        } else {
            const uint64_t stored =
                firmware.set_variable(name, global_guid, entry_attributes, order_bytes(kept));
            if (stored != SUCCESS)
                return refuse(
                    with_status("Error while setting content of variable ", name, stored));
        }
    }
    for (const Found& found : ours) {
        const Units name = entry_name(found.number);
        const uint64_t deleted = firmware.set_variable(name, global_guid, 0, {});
        if (deleted != SUCCESS)
            return refuse(with_status("Error while deleting variable ", name, deleted));
        console += ascii("Removed ") + name + ascii(" \"") + found.description +
                   ascii("\" with options: ") + found.options + u"\n";
    }
    return SUCCESS;
}

// ---------------------------------------------------------------- output

const char usage_text[] =
    "Usage:\n"
    "pokenv.efi [-h/--help] [-r/--reboot] [--write_on_demand] VALUE_ARG...\n"
    "\n"
    "-r or --reboot: Reboot (warm reset) the computer after the program successfully finishes.\n"
    "--write_on_demand: If the value desired to be written is the same with storage, skip the "
    "unnecessary write.\n"
    "\n"
    "VALUE_ARG represents the value needs to be read/written, and can be specified multiple "
    "times.\n"
    "The format of VALUE_ARG is: <VAR_NAME>[(VAR_ID)]:<OFFSET>[(VALUE_SIZE)][=VALUE]\n"
    "\n"
    "VAR_NAME: The name of UEFI variable to be altered, defaults to \"Setup\".\n"
    "VAR_ID: Unique id for distinguishing variables with same name, which will be provided by "
    "pokenv.efi (when required).\n"
    "OFFSET: The offset of value to be altered in the UEFI variable.\n"
    "VALUE: The new value to write, capped at 64-bit. If not specified, the value at OFFSET will "
    "be read and shown.\n"
    "VALUE_SIZE: Bytes of value to write, must be equal or larger than the size of <VALUE>, "
    "defaults to 1.\n"
    "\n"
    "OFFSET, VALUE, VALUE_SIZE and VAR_ID are numbers, and can be specified in hexadecimal with "
    "prefix \"0x\", or decimal with no prefixes.\n"
    "\n"
    "The program defaults to little endian for values ONLY while operating UEFI variables,\n"
    "though it's recommended to only operate on one byte if you are not sure what this is or "
    "means.\n"
    "\n"
    "Example: .\\pokenv.efi -r CpuSetup:0x10E=0x1A";

// The console turns every line feed into CR LF.
Units on_console(const Units& text) {
    Units shown;
    for (char16_t unit : text) {
        if (unit == u'\n') shown += u'\r';
        shown += unit;
    }
    return shown;
}

// Reads standard input to its end; a failed read drops it all.
Or<Units> read_input(Firmware& firmware, std::optional<Key> first_key) {
    Units text;
    if (first_key && first_key->scan_code == 0) text += first_key->unicode_char;
    for (;;) {
        Firmware::KeyAnswer answer = firmware.read_key_stroke();
        if (answer.status == NOT_READY) return text;
        if (answer.status != SUCCESS) return stdin_read_failed();
        if (answer.key.scan_code == 0) text += answer.key.unicode_char;
    }
}

}  // namespace

ParsedRequest parse_value_arg(const Units& text) {
    Or<Request> parsed = value_arg(text);
    if (failed(parsed)) return {std::nullopt, std::get<Error>(parsed).message};
    return {std::get<Request>(parsed), Units()};
}

Units result_line(const Request& request, const std::vector<uint8_t>& bytes) {
    Units line = request.VAR_NAME;
    if (request.VAR_ID) line += u"(" + decimal(*request.VAR_ID) + u")";
    line += u":0x" + hex(request.OFFSET);
    if (request.VALUE_SIZE != 1) line += u"(" + decimal(request.VALUE_SIZE) + u")";
    uint64_t value = 0;
    for (size_t i = bytes.size(); i > 0; --i) value = (value << 8) | bytes[i - 1];
    line += u"=0x" + hex(value, 2 * bytes.size());
    return line;
}

std::vector<uint8_t> value_to_bytes(uint64_t value, uint64_t size) {
    std::vector<uint8_t> bytes;
    for (uint64_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

Outcome expected_run(const World& world) {
    Firmware firmware(world);
    Outcome outcome;
    Units console;
    auto refuse = [&](const char* heading, const Units& message) {
        console += ascii(heading) + message + u"\n";
        outcome.intake_refused = true;
        outcome.status = INVALID_PARAMETER;
    };

    CommandLineIntake command_line = parse_command_line(world.options);
    std::optional<RequestSet> set;
    bool script = command_line.kind == CommandLine::NoArguments;
    std::optional<Key> first_key;
    // The command line's own switches; a script run with them adds them to
    // its keywords.
    RequestSet switches;
    if (command_line.kind == CommandLine::ProgramNameOnly ||
        command_line.kind == CommandLine::SwitchesOnly) {
        // Chosen: the shell hands "pokenv.efi < script" over as the name
        // alone, and "pokenv.efi -r < script" as the switches alone: one poll
        // of standard input tells whether a script is pending. Only then is
        // it read; without one the command line stands as it is.
        if (command_line.kind == CommandLine::SwitchesOnly)
            switches = std::get<RequestSet>(command_line.set);
        Firmware::KeyAnswer poll = firmware.read_key_stroke();
        if (poll.status == SUCCESS) {
            script = true;
            first_key = poll.key;
        } else if (poll.status != NOT_READY) {
            refuse("Error parsing input file:\n", stdin_read_failed().message);
        } else if (command_line.kind == CommandLine::SwitchesOnly) {
            set = switches;
        } else {
            console += ascii(usage_text) + u"\n";
            outcome.intake_refused = true;
            outcome.status = INVALID_PARAMETER;
        }
    } else if (!script) {
        if (failed(command_line.set)) {
            refuse("Error parsing arguments:\n", std::get<Error>(command_line.set).message);
        } else if (std::get<RequestSet>(command_line.set).help) {
            console += ascii(usage_text) + u"\n";
            outcome.intake_refused = true;
            outcome.status = INVALID_PARAMETER;
        } else {
            set = std::get<RequestSet>(command_line.set);
        }
    }
    if (script) {
        Or<Units> input = read_input(firmware, first_key);
        Or<RequestSet> parsed = failed(input) ? Or<RequestSet>(std::get<Error>(input))
                                              : parse_script(std::get<Units>(input));
        if (failed(parsed)) {
            refuse("Error parsing input file:\n", std::get<Error>(parsed).message);
        } else {
            set = std::get<RequestSet>(parsed);
            set->reboot |= switches.reboot;
            set->write_on_demand |= switches.write_on_demand;
            set->dry_run |= switches.dry_run;
        }
    }

    if (set && (set->every_boot || set->no_every_boot)) {
        // Nothing resets: the entry's own runs at later boots may.
        outcome.entries = true;
        outcome.status = set->every_boot ? add_entry(firmware, *set, console, outcome.writes)
                                         : remove_entries(firmware, console);
    } else if (set) {
        outcome.dry_run = set->dry_run;
        const RequestsRun ran = run_requests(firmware, *set, true, console, outcome.writes);
        outcome.status = ran.all_succeeded ? SUCCESS : ABORTED;
        // With write_on_demand, a run that stored nothing has nothing to
        // reset for; a dry run never resets.
        outcome.warm_reset = ran.all_succeeded && set->reboot && !set->dry_run &&
                             (!set->write_on_demand || ran.stored_a_write);
    }
    outcome.console = on_console(console);
    outcome.store = firmware.store();
    return outcome;
}

std::vector<uint8_t> command_line_bytes(const Units& text) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::vector<Key> keys_of(const Units& text) {
    std::vector<Key> keys;
    for (char16_t unit : text) keys.push_back(Key{0, unit});
    return keys;
}

std::vector<Key> keys_of_file(const std::vector<uint8_t>& bytes) {
    std::vector<Key> keys;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint16_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        keys.push_back(Key{0, static_cast<char16_t>(bytes[i] | (high << 8))});
    }
    return keys;
}

std::vector<uint8_t> utf8_bytes(const Units& text, bool mark) {
    std::vector<uint8_t> bytes;
    if (mark) bytes = {0xEF, 0xBB, 0xBF};
    for (char16_t unit : text) {
        if (unit < 0x80) {
            bytes.push_back(static_cast<uint8_t>(unit));
        } else if (unit < 0x800) {
            bytes.push_back(static_cast<uint8_t>(0xC0 | (unit >> 6)));
            bytes.push_back(static_cast<uint8_t>(0x80 | (unit & 0x3F)));
        } else {
            bytes.push_back(static_cast<uint8_t>(0xE0 | (unit >> 12)));
            bytes.push_back(static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F)));
            bytes.push_back(static_cast<uint8_t>(0x80 | (unit & 0x3F)));
        }
    }
    return bytes;
}

}  // namespace pk::model
