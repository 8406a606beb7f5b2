// Raw key strokes as a script through a whole run. The first byte picks the
// command line and whether one ReadKeyStroke call is answered with a forced
// status; the rest are UTF-16LE units, each one key stroke with ScanCode 0,
// except units U+F800 to U+F8FF, which stand for special keys.
//   bits 0-1: the command line: empty, "pokenv.efi", "fs0:\pokenv.efi" or
//             "pokenv.efi " (a name alone, so the script is polled for)
//   bit 2:    a forced answer: the next two bytes give the call (1 to 256)
//             and the status
//   bit 3:    the rest are the bytes of a file, delivered two bytes per key
//             stroke as the shell's '<' does (no special keys)
//   bits 4-5: switches behind the command line: none, " -r",
//             " --write_on_demand -r" or " --dry_run" (switches alone poll
//             for a script too)

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "harness/whole_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char16_t* const command_lines[] = {u"", u"pokenv.efi", u"fs0:\\pokenv.efi",
                                                    u"pokenv.efi "};
    static const char16_t* const switches[] = {u"", u" -r", u" --write_on_demand -r",
                                               u" --dry_run"};
    static const uint64_t statuses[] = {
        0x8000000000000007ull,  // DEVICE_ERROR
        0x8000000000000006ull,  // NOT_READY: the input ends early
        0,                      // SUCCESS without a key: a key stroke of zeros
        0x8000000000000040ull,  // a code without a name
    };
    pk::model::World world;
    world.options.bytes = pk::model::command_line_bytes(std::u16string(command_lines[data[0] & 3]) +
                                                        switches[(data[0] >> 4) & 3]);
    size_t at = 1;
    if ((data[0] & 4) && size >= 3) {
        world.injection = pk::model::Injection{pk::model::Injection::Service::ReadKeyStroke,
                                               static_cast<size_t>(data[1]) + 1,
                                               statuses[data[2] % std::size(statuses)]};
        at = 3;
    }
    if (data[0] & 8) {
        world.keys = pk::model::keys_of_file(std::vector<uint8_t>(data + at, data + size));
    } else {
        for (; at + 1 < size; at += 2) {
            const char16_t unit = static_cast<char16_t>(data[at] | (data[at + 1] << 8));
            if ((unit & 0xFF00) == 0xF800) {
                // Cursor keys, function keys, Escape; some carry a character.
                world.keys.push_back(
                    {static_cast<uint16_t>((unit & 0x7F) + 1), (unit & 0x80) ? u'\n' : u'\0'});
            } else {
                world.keys.push_back({0, unit});
            }
        }
    }
    world.store = pk::fuzz::sample_store();
    pk::fuzz::check_whole_run(world);
    return 0;
}
