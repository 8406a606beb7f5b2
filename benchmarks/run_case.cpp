// One benchmark case: fills the fast store, hands the program its command
// line or standard input, calls the program's entry point once and writes
// what it printed and returned. Built once with the tool and once with the
// floor program; callgrind counts only the call of efi_main.
//
//   run_case --variables N [--same-named K] [--command-line FILE]
//            [--script FILE] [--output FILE]
//
// The store holds N variables. K of them (1 by default) are named Setup,
// each with its own GUID, spread over the store; the first Setup in firmware
// order holds 0x200 bytes, byte i being (7 i + 3) mod 256. The others have
// names of 4 to 25 units and 16 bytes each. FILE texts are ASCII. The output
// is the line "status 0x..." followed by the console text (units above
// 0x7F as '?').

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fast_store.hpp"

extern "C" pk::uefi::Status EFIAPI efi_main(pk::uefi::Handle image, pk::uefi::SystemTable* table);

namespace {

using bench::Guid;
using bench::Variable;

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "run_case: %s\nusage: run_case --variables N [--same-named K] "
                 "[--command-line FILE] [--script FILE] [--output FILE]\n",
                 problem);
    std::exit(2);
}

std::u16string read_ascii(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) usage("cannot read an input file");
    std::stringstream content;
    content << file.rdbuf();
    std::string bytes = content.str();
    return std::u16string(bytes.begin(), bytes.end());
}

std::u16string ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Names of the lengths real stores show, from four units to twenty-five.
std::u16string filler_name(size_t index) {
    static const char* const prefixes[] = {"Boot", "PlatformLang", "ConOutDevice",
                                           "MemoryTypeInformation"};
    return ascii16(prefixes[index % 4] + std::to_string(index));
}

void fill_store(bench::FastStore& store, size_t variables, size_t same_named) {
    if (same_named == 0 || same_named > variables) usage("--same-named must be 1 to N");
    size_t next_setup = 0;
    for (size_t i = 0; i < variables; ++i) {
        Variable variable;
        variable.attributes = 0x7;  // NV+BS+RT
        // Setup number j stands at position j N / K + N / (2 K).
        const bool setup = next_setup < same_named &&
                           i == next_setup * variables / same_named + variables / (2 * same_named);
        if (setup) {
            variable.name = u"Setup";
            // Data1 scrambled, so the firmware order is not the sorted one.
            variable.vendor = {static_cast<uint32_t>((next_setup + 1) * 2654435761u),
                               0xEC87,
                               0x4BB5,
                               {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
            const size_t size = next_setup == 0 ? 0x200 : 0x20 + next_setup;
            variable.data.resize(size);
            for (size_t b = 0; b < size; ++b) variable.data[b] = static_cast<uint8_t>(7 * b + 3);
            ++next_setup;
        } else {
            variable.name = filler_name(i);
            variable.vendor = {0x5A5A0000u + static_cast<uint32_t>(i % 5),
                               0x1234,
                               0x4000,
                               {0x80, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(i)}};
            variable.data.assign(16, static_cast<uint8_t>(i));
        }
        store.add_variable(std::move(variable));
    }
}

}  // namespace

int main(int argc, char** argv) {
    size_t variables = 0;
    size_t same_named = 1;
    const char* command_line = nullptr;
    const char* script = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc) usage("every option takes a value");
        const char* value = argv[++i];
        if (std::strcmp(argv[i - 1], "--variables") == 0) {
            variables = std::strtoull(value, nullptr, 10);
        } else if (std::strcmp(argv[i - 1], "--same-named") == 0) {
            same_named = std::strtoull(value, nullptr, 10);
        } else if (std::strcmp(argv[i - 1], "--command-line") == 0) {
            command_line = value;
        } else if (std::strcmp(argv[i - 1], "--script") == 0) {
            script = value;
        } else if (std::strcmp(argv[i - 1], "--output") == 0) {
            output = value;
        } else {
            usage("unknown option");
        }
    }
    if (variables == 0) usage("--variables N is needed");

    bench::FastStore store;
    fill_store(store, variables, same_named);
    if (command_line != nullptr) store.set_command_line(read_ascii(command_line));
    if (script != nullptr) store.set_keys(read_ascii(script));

    const pk::uefi::Status result = efi_main(store.image_handle(), store.system_table());

    std::string text = "status 0x";
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(result));
    text += digits;
    text += '\n';
    for (char16_t unit : store.console()) text += unit < 0x80 ? static_cast<char>(unit) : '?';
    if (output != nullptr) {
        std::ofstream file(output, std::ios::binary);
        file << text;
        if (!file) usage("cannot write the output file");
    }
    return 0;
}
