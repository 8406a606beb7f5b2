// A structured whole run: the input bytes choose a small store and a set of
// requests, which go in as a command line or as a script, and at most one
// firmware call that answers with a forced status. Every byte is read in
// order and an input that ends early reads as zeros, so any input is a
// valid run and short seeds stay meaningful.
//
// The store: same-named variables under GUIDs that differ only in byte
// order, names at the lengths where the table's tab runs change, long and
// non-ASCII names, a name with a surrogate unit, sizes 0 to 300, attributes
// the firmware refuses on a write back, and attributes without an access bit,
// which a write must never store back (SetVariable would delete).
//
// The intake: a command line (with a leading byte-order mark at times, and
// at times a script pending that only a command line of switches alone may
// read), or a script behind the program's name, an empty command line or
// switches alone, sent as UTF-16LE key strokes or as a UTF-8 file delivered
// two bytes per key stroke, as the shell's '<' does; --dry_run and @dry_run
// among the switches and keywords.
//
// The forced answers: a call that fails with a status (GetVariable with
// SUCCESS too, which leaves the attributes at 0), or a GetVariable that is
// served and then reports another status, DataSize or attributes: a size
// query that over- or under-reports, a content read of another size or
// without access bits.

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "harness/whole_run.hpp"

namespace pk {
namespace {

using model::Injection;
using Units = std::u16string;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint64_t u64() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(byte()) << (8 * i);
        return value;
    }
    template <typename T, size_t N>
    const T& pick(const T (&choices)[N]) {
        return choices[byte() % N];
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const char16_t* const names[] = {
    u"Setup",
    u"Setup",
    u"CpuSetup",
    u"setup",
    u"Seven_7",                   // 7 units: four tabs
    u"Eight__8",                  // 8: three
    u"Fifteen________",           // 15: three
    u"Sixteen_________",          // 16: two
    u"TwentyThree____________",   // 23: two
    u"TwentyFour______________",  // 24: one
    u"Gr\u00FC\u00DFe\u4E2D",
    u"Se)t=up",
    u"Attempt 1",
    u"Bad\xD800",
    // Names of the entries for every boot: under the global GUID, with
    // whatever bytes the store gives them, they are entries that do not
    // parse, or an order of any size.
    u"SysPrep0001",
    u"SysPrepOrder",
};

constexpr uefi::Guid vendor = {
    0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}};
// The same sixteen bytes read with Data1, Data2 and Data3 in the other byte
// order, and variants that differ in one field only.
const uefi::Guid vendors[] = {
    vendor,
    {0x44332211, 0x6655, 0x8877, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}},
    {0x11223344, 0x5566, 0x7788, {0x01, 0xF0, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99}},
    // Data2 and Data3 alone in the other byte order: the two fields sort
    // these two in opposite directions.
    {0x11223344, 0x6655, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}},
    {0x11223344, 0x5566, 0x8877, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}},
    {0x000000FF, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}},
    {0x00000100, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}},
    fake::global_variable_guid,
};

// NV+BS+RT, NV+BS, BS+RT, BS; RT without BS and the authenticated ones,
// which the firmware refuses to store; NV alone and none, which grant no
// access.
const uint32_t attribute_sets[] = {0x7, 0x7, 0x3, 0x6, 0x2, 0x4, 0x5, 0x27, 0x17, 0x1, 0x0};

constexpr uint64_t error = 0x8000000000000000ull;
const uint64_t get_variable_answers[] = {error | 7, error | 14, error | 5, error | 0x63, 4, 0};
const uint64_t set_variable_answers[] = {0, error | 8, error | 9, error | 26, 8};
const uint64_t key_answers[] = {error | 7, error | 6, 0};
const uint64_t walk_answers[] = {error | 7, error | 14, error | 29};
// Attributes a broken content read reports: none of them grants access.
const uint32_t no_access_attributes[] = {0x0, 0x1, 0x80000001, 0xFFFFFFF9, 0x30};

Units ascii(const std::string& text) { return Units(text.begin(), text.end()); }

// A number as the notation allows it: hexadecimal in either case behind
// "0x" or "0X", with leading zeros (sometimes too many), or decimal.
Units number(Reader& in, uint64_t value) {
    const uint8_t style = in.byte();
    char digits[24];
    switch (style % 8) {
        case 0:
            std::snprintf(digits, sizeof(digits), "0x%llx", static_cast<unsigned long long>(value));
            break;
        case 1:
            std::snprintf(digits, sizeof(digits), "0x%llX", static_cast<unsigned long long>(value));
            break;
        case 2:
            std::snprintf(digits, sizeof(digits), "0X%0*llX", 1 + (style >> 3) % 18,
                          static_cast<unsigned long long>(value));
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            std::snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(value));
            break;
        default:
            std::snprintf(digits, sizeof(digits), "%0*llu", 1 + (style >> 3) % 21,
                          static_cast<unsigned long long>(value));
            break;
    }
    return ascii(digits);
}

// Units that often break a text in interesting places; rare, so that most
// requests get through the intake.
void damage(Reader& in, Units& text) {
    if (in.byte() % 32 != 7) return;
    static const char16_t strays[] = {u':', u'(', u')',  u'=', u' ', u'#',   u'\t',
                                      u'x', u'0', u'\r', u'$', u'@', 0xFEFF, 0x00E9};
    const size_t at = text.empty() ? 0 : in.byte() % (text.size() + 1);
    const uint8_t what = in.byte();
    if (what < 64 && at < text.size()) {
        text.erase(at, 1);
    } else {
        text.insert(at, 1, strays[what % std::size(strays)]);
    }
}

struct RequestText {
    Units address;  // without the value
    Units value;    // "=VALUE" or empty
};

// Mostly a variable of the store, at offsets around its end; sometimes a
// name from the pool or one that no variable has.
RequestText request(Reader& in, bool write, const std::vector<fake::Variable>& store) {
    const uint8_t which = in.byte();
    Units name = u"Missing";
    uint64_t var_size = in.byte() % 40;
    if (which < 192 && !store.empty()) {
        name = store[which % store.size()].name;
        var_size = store[which % store.size()].data.size();
    } else if (which < 248) {
        name = names[which % std::size(names)];
    }
    RequestText text{name, Units()};
    const uint8_t id = in.byte();
    if (id >= 160) {
        static const uint64_t ids[] = {0, 1, 2, 0, 1, 5, UINT64_MAX};
        text.address += u"(" + number(in, ids[id % std::size(ids)]) + u")";
    }

    const uint8_t size = in.byte();
    uint64_t width = 1;
    bool shown = true;
    if (size % 64 == 37) {
        static const uint64_t too_wide[] = {9, 16, 0x100000000ull, UINT64_MAX};
        width = too_wide[(size >> 6) % std::size(too_wide)];
    } else if (size < 120) {
        shown = false;
    } else {
        width = size % 9;
    }

    uint64_t offset = 0;
    const uint8_t where = in.byte();
    switch (where % 8) {
        case 0:
        case 1:
        case 2:
            offset = in.byte() % (var_size < 16 ? var_size + 1 : 16);
            break;
        case 3:
            offset = var_size - width;
            break;  // the last value inside
        case 4:
            offset = var_size;
            break;  // inside only with no bytes
        case 5:
            offset = var_size - width + 1;
            break;
        case 6:
            offset = in.u16() % 310;
            break;
        default: {
            static const uint64_t extremes[] = {UINT64_MAX, 0x8000000000000000ull, 0xFFFFFFFFull,
                                                UINT64_MAX - 1};
            offset = extremes[in.byte() % std::size(extremes)];
            break;
        }
    }
    text.address += u":" + number(in, offset);
    if (shown) text.address += u"(" + number(in, width) + u")";
    if (write) {
        uint64_t value = in.u64();
        // Mostly values that fit their size, so that writes get through.
        if (in.byte() % 16 != 5 && width < 8) value &= (1ull << (8 * width)) - 1;
        text.value = u"=" + number(in, value);
    }
    damage(in, text.address);
    return text;
}

std::vector<fake::Variable> store(Reader& in) {
    std::vector<fake::Variable> variables;
    const size_t count = in.byte() % 8;
    for (size_t i = 0; i < count; ++i) {
        fake::Variable variable;
        variable.name = in.pick(names);
        variable.vendor = in.pick(vendors);
        variable.attributes = in.pick(attribute_sets);
        const size_t size = in.u16() % 301;
        const uint8_t seed = in.byte();
        for (size_t k = 0; k < size; ++k)
            variable.data.push_back(static_cast<uint8_t>(seed + k * 37));
        bool taken = false;
        for (const fake::Variable& other : variables)
            taken |= other.name == variable.name && other.vendor == variable.vendor;
        if (!taken) variables.push_back(variable);
    }
    return variables;
}

// A load option: attributes, the length of the path list (`list_delta`
// off the paths' own), the description with its zero unit, the paths, the
// optional data.
std::vector<uint8_t> load_option(const Units& description, const std::vector<uint8_t>& paths,
                                 const std::vector<uint8_t>& data, int list_delta = 0) {
    const size_t length = paths.size() + list_delta;
    std::vector<uint8_t> option = {
        0x01, 0x00, 0x00, 0x00, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    for (char16_t unit : description + Units(1, u'\0'))
        option.insert(option.end(), {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)});
    option.insert(option.end(), paths.begin(), paths.end());
    option.insert(option.end(), data.begin(), data.end());
    return option;
}

std::vector<uint8_t> utf16_bytes(const Units& text) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : text)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)});
    return bytes;
}

// What the boot manager and the tool's entries leave in a store, added
// behind the variables: BootOptionSupport with or without the
// system-preparation bit, or none; SysPrep#### entries of this image (at
// times with a second path behind it), of another image, that do not parse,
// under names that are no entry's or another GUID; a SysPrepOrder that lists
// some numbers, has an odd size, or attributes the tool's write back does not
// give. Nothing is empty, so the forced answers below need no more care.
void add_boot_variables(Reader& in, std::vector<fake::Variable>& variables) {
    auto add = [&](fake::Variable variable) {
        for (const fake::Variable& other : variables)
            if (other.name == variable.name && other.vendor == variable.vendor) return;
        variables.push_back(std::move(variable));
    };
    const uefi::Guid global = fake::global_variable_guid;
    static const std::vector<uint8_t> supports[] = {{0x13, 0x03, 0x00, 0x00},
                                                    {0x10},
                                                    {0x03, 0x03, 0x00, 0x00},
                                                    {0xEF, 0xFF, 0xFF, 0xFF},
                                                    {0x13, 0x03, 0x00, 0x00}};
    const uint8_t support = in.byte();
    if (support % 8 < std::size(supports))
        add({u"BootOptionSupport", global, support >= 128 ? 0x7u : 0x6u, supports[support % 8]});

    std::vector<uint8_t> ours = fake::shell_disk_path();
    ours.resize(ours.size() - 4);
    const std::vector<uint8_t> file = fake::file_path_of(u"\\pokenv.efi");
    ours.insert(ours.end(), file.begin(), file.end());
    std::vector<uint8_t> theirs = ours;
    theirs[theirs.size() - 8] ^= 0x20;  // another file: a letter's case
    static const Units options[] = {
        u"--w Setup:0x1=0x5", u"-r --w Setup:0x2=0x6", u"", Units(u"a\0b", 3),
        u"x\xD800y",          u"Gr\u00FC\u00DFe"};
    const size_t count = in.byte() % 5;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t which = in.byte();
        char name[16];
        const unsigned number =
            which % 4 == 3 ? (which >> 2) % 2 == 0 ? 0xFFFF : 0x000A : which % 4;
        switch ((which >> 5) % 8) {
            case 6:
                std::snprintf(name, sizeof(name), "SysPrep%04x", number);
                break;  // no entry's name
            case 7:
                std::snprintf(name, sizeof(name), "SysPrep%05X", number);
                break;
            default:
                std::snprintf(name, sizeof(name), "SysPrep%04X", number);
                break;
        }
        const uint8_t how = in.byte();
        std::vector<uint8_t> data = utf16_bytes(options[in.byte() % std::size(options)]);
        if (how & 0x40) data.push_back(0x00);  // an odd last byte
        if (how & 0x80) data.insert(data.end(), {0x00, 0x00});
        std::vector<uint8_t> option;
        switch (how % 8) {
            case 0:
            case 1:
                option = load_option(u"pokenv", ours, data);
                break;
            case 2: {
                std::vector<uint8_t> two = ours;
                two.insert(two.end(), theirs.begin(), theirs.end());
                option = load_option(u"pokenv2", two, data);
                break;
            }
            case 3:
                option = load_option(u"other", theirs, data);
                break;
            case 4:
                option = {0x01, 0x00};
                break;
            case 5:
                option = load_option(u"pokenv", ours, data, (how >> 3) % 2 == 0 ? -1 : 2);
                break;
            case 6:
                option = load_option(u"p\u00F6k\xDC00", ours, data);
                break;
            default:
                option = load_option(u"", ours, {});
                option.resize(8);
                break;  // cut in the path
        }
        const uefi::Guid vendor = (which >> 5) == 5 ? vendors[1] : global;
        add({ascii(name), vendor, (how >> 4) % 4 == 3 ? 0x3u : 0x7u, option});
    }

    const uint8_t order = in.byte();
    if (order % 4 != 0) {
        std::vector<uint8_t> listed;
        const size_t numbers = order % 4 == 3 ? 1 : 1 + in.byte() % 4;
        for (size_t i = 0; i < numbers; ++i)
            listed.insert(listed.end(), {static_cast<uint8_t>(in.byte() % 5), 0x00});
        if (order % 4 == 3) listed.push_back(0x00);  // an odd size
        add({u"SysPrepOrder", global, (order >> 2) % 4 == 3 ? 0x3u : 0x7u, listed});
    }
}

std::optional<Injection> injection(Reader& in, const std::vector<fake::Variable>& variables) {
    const uint8_t kind = in.byte();
    if (kind % 4 != 3) return std::nullopt;
    Injection forced;
    forced.nth = in.byte() % 12 + 1;
    bool empty_variable = false;
    for (const fake::Variable& variable : variables) empty_variable |= variable.data.empty();
    if ((kind >> 2) % 8 >= 4) {
        // Served, then answered otherwise: mostly a size near one of the
        // store's, so that the call it hits reports a size one off its own.
        forced.service = Injection::Service::BrokenGetVariable;
        const uint8_t how = in.byte();
        forced.status = how % 2 == 0 ? 0 : error | 5;
        if (how & 2) {
            const uint64_t near =
                variables.empty() ? 16 : variables[in.byte() % variables.size()].data.size();
            static const int64_t deltas[] = {-1, 1, 0, 2, 0x100, -2};
            const int64_t delta = deltas[in.byte() % std::size(deltas)];
            forced.size =
                static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(near) + delta));
        }
        if (how & 4) forced.attributes = in.pick(no_access_attributes);
        // As below: no size of 0 to read into when a variable is empty.
        if (empty_variable && forced.status == (error | 5) && forced.size.value_or(0) == 0)
            forced.size = 1;
        return forced;
    }
    switch ((kind >> 2) % 4) {
        case 0: {
            forced.service = Injection::Service::GetVariable;
            forced.status = in.pick(get_variable_answers);
            // A size of 0 from a forced BUFFER_TOO_SMALL, read into a buffer
            // of no bytes, would depend on that buffer's address when the
            // variable is empty too.
            if (empty_variable && forced.status == (error | 5)) forced.status = error | 7;
            break;
        }
        case 1:
            forced.service = Injection::Service::SetVariable;
            forced.status = in.pick(set_variable_answers);
            break;
        case 2:
            // Also for a command line: switches alone poll standard input.
            forced.service = Injection::Service::ReadKeyStroke;
            forced.status = in.pick(key_answers);
            break;
        default:
            forced.service = Injection::Service::EveryGetNextVariableName;
            forced.status = in.pick(walk_answers);
            break;
    }
    return forced;
}

Units command_line(Reader& in, uint8_t header, const std::vector<fake::Variable>& variables) {
    static const char16_t* const programs[] = {u"", u"pokenv.efi", u"fs0:\\pokenv.efi",
                                               u"POKENV.EFI"};
    // Help, the last three, is rare, so that requests run.
    static const char16_t* const switches[] = {u"-r",
                                               u"--reboot",
                                               u"--write_on_demand",
                                               u"--w",
                                               u"-rx",
                                               u"--dry_run",
                                               u"--d",
                                               u"--every_boot",
                                               u"--e",
                                               u"--every_boot_x",
                                               u"--no_every_boot",
                                               u"--n",
                                               u"-r.efi",
                                               u"-h",
                                               u"--help",
                                               u"-"};
    const Units separator = (header & 0x40) ? u"  " : u" ";
    std::vector<Units> words;
    const size_t count = in.byte() % 9;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t kind = in.byte();
        if (kind % 8 == 7) {
            words.push_back(
                switches[in.byte() % (kind < 128 ? std::size(switches) - 3 : std::size(switches))]);
            continue;
        }
        RequestText text = request(in, kind % 2 == 1, variables);
        words.push_back(text.address + text.value);
    }
    Units line = programs[(header >> 1) & 3];
    for (const Units& word : words)
        line += (line.empty() && (header & 0x80) == 0 ? Units() : separator) + word;
    return line;
}

Units script(Reader& in, uint8_t header, const std::vector<fake::Variable>& variables) {
    const Units line_end = (header & 0x40) ? u"\r\n" : u"\n";
    Units text = (header & 0x80) ? u"\uFEFF" : u"";
    const size_t count = in.byte() % 9;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t kind = in.byte();
        Units line;
        switch (kind % 6) {
            case 0:
            case 1:
            case 2: {
                RequestText request_text = request(in, kind % 3 != 0, variables);
                line = request_text.address + request_text.value;
                if (kind >= 192) line += u" # Writing skipped";
                break;
            }
            case 3: {
                // A definition and an assignment, in either order, or an
                // assignment to a name nobody defined.
                const Units name = u"d" + Units(1, static_cast<char16_t>(u'0' + in.byte() % 3));
                RequestText address = request(in, false, variables);
                const Units definition = name + u":=" + address.address;
                const Units assignment =
                    u"$" + ((kind >> 4) != 9 ? name : u"nobody") + u"=" + number(in, in.byte());
                line = kind < 128 ? definition + line_end + assignment
                                  : assignment + line_end + definition;
                break;
            }
            case 4: {
                static const char16_t* const keywords[] = {
                    u"@reboot",     u"@w",      u"@",         u"@write_on_demand",
                    u"@re # later", u"@Reboot", u"@rebooted", u"@wr",
                    u"@dry_run",    u"@d",      u"@dx"};
                line = keywords[in.byte() % std::size(keywords)];
                break;
            }
            default: {
                // The last few fail the script.
                static const char16_t* const others[] = {u"# a comment", u"   # indented",
                                                         u"\t#x",        u"# \u00FC\uFEFF",
                                                         u"#",           u"# a=b:c",
                                                         u"  #",         u"",
                                                         u"  ",          u"=5",
                                                         u"$x"};
                line = others[in.byte() % std::size(others)];
                break;
            }
        }
        if (in.byte() < 32) line = u"  " + line + u" # note";
        text += line + line_end;
    }
    if (header & 0x20) {
        // Keywords go anywhere; these come last.
        if (header & 0x08) text += u"@reboot" + line_end;
        if (header & 0x10) text += u"@write_on_demand" + line_end;
    }
    return text;
}

// The bytes of a script file as an ordinary editor writes it, at times with
// a byte that is no UTF-8 (or a zero byte) put in somewhere.
std::vector<uint8_t> script_file(Reader& in, const Units& text) {
    std::vector<uint8_t> bytes = model::utf8_bytes(text, false);
    const uint8_t stray = in.byte();
    if (stray % 4 == 1) {
        static const std::vector<uint8_t> strays[] = {{0xE9},
                                                      {0xC3},
                                                      {0x80},
                                                      {0x00},
                                                      {0xF0, 0x9F, 0x98, 0x80},
                                                      {0xEF, 0xBB, 0xBF},
                                                      {0xE2, 0x82},
                                                      {0xED, 0xA0, 0x80}};
        const std::vector<uint8_t>& piece = strays[(stray >> 2) % std::size(strays)];
        const size_t at = bytes.empty() ? 0 : in.byte() % (bytes.size() + 1);
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
    }
    return bytes;
}

}  // namespace
}  // namespace pk

// header: bit 0 a script, else a command line; the other bits shape both
// (see command_line and script) and add switches or keywords.
// intake, for a script: bits 0-2 the command line it stands behind, bit 3 a
// UTF-8 file delivered two bytes per key stroke instead of UTF-16LE keys,
// bit 4 an @dry_run line at the end; for a command line: bit 0 a leading
// byte-order mark, bit 1 --dry_run at the end, bit 2 a script pending on
// standard input, which only switches alone may read, bit 3 --every_boot
// (bit 6: as "--e"; bit 7: without the --write_on_demand it brings along)
// and bit 4 --no_every_boot behind the requests, bit 5 the requests dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pk;
    Reader in(data, size);
    const uint8_t header = in.byte();
    const uint8_t intake = in.byte();
    const bool as_script = header & 1;
    model::World world;
    world.store = store(in);
    add_boot_variables(in, world.store);
    world.injection = injection(in, world.store);
    if (as_script) {
        static const char16_t* const command_lines[] = {u"",
                                                        u"pokenv.efi",
                                                        u"pokenv.efi",
                                                        u"pokenv.efi -r",
                                                        u"-r --write_on_demand",
                                                        u"pokenv.efi --dry_run",
                                                        u"pokenv.efi --w --d",
                                                        u"\uFEFF--reboot"};
        world.options.bytes = model::command_line_bytes(command_lines[intake % 8]);
        Units text = script(in, header, world.store);
        if (intake & 0x10) text += (header & 0x40) ? u"@dry_run\r\n" : u"@dry_run\n";
        world.keys =
            (intake & 0x08) ? model::keys_of_file(script_file(in, text)) : model::keys_of(text);
    } else {
        Units line = command_line(in, header, world.store);
        // The program's name alone, for --no_every_boot.
        if (intake & 0x20) line = (header & 0x06) == 0 ? Units() : u"pokenv.efi";
        if (intake & 0x08) {
            line += (intake & 0x40) ? u" --e" : u" --every_boot";
            // Mostly with the --write_on_demand it needs.
            if ((intake & 0x80) == 0) line += u" --w";
        }
        if (intake & 0x10) line += u" --no_every_boot";
        if (header & 0x08) line += u" -r";
        if (header & 0x10) line += u" --write_on_demand";
        if (intake & 0x02) line += u" --dry_run";
        if (intake & 0x01) line = u"\uFEFF" + line;
        world.options.bytes = model::command_line_bytes(line);
        if (intake & 0x04) world.keys = model::keys_of(script(in, header, world.store));
    }
    fuzz::check_whole_run(world);
    return 0;
}
