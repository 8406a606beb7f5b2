// Raw load options through a whole run: the first byte says how they are
// handed over, the rest are the bytes themselves, any size.
//   bit 0: LoadOptions is a null pointer
//   bit 1: the bytes start at an odd address
//   bit 2: a script waits on standard input (read when the options hold no
//          words, only the program's name or only switches)

#include <cstdint>

#include "harness/whole_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    pk::model::World world;
    world.options.present = (data[0] & 1) == 0;
    world.options.odd_address = (data[0] & 2) != 0;
    world.options.bytes.assign(data + 1, data + size);
    if (data[0] & 4) world.keys = pk::model::keys_of(u"Setup:0x1\r\nTwice(1):0x0=0x5\r\n");
    world.store = pk::fuzz::sample_store();
    pk::fuzz::check_whole_run(world);
    return 0;
}
