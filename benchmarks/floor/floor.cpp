// The floor: the least a program must do to answer pokenv's benchmark
// requests with the same firmware calls and the same output. It reads the
// load options once (or, with no request on them, every key stroke of
// standard input), and for each request walks the whole store with
// GetNextVariableName, keeps the variables of the requested name, sorts
// them by GUID, queries the size, reads the content into a zero-filled
// buffer of that size, writes it back with SetVariable for a write, and
// prints the result line with one OutputString.
//
// It understands only the inputs the benchmark gives: well-formed requests
// (NAME[(ID)]:OFFSET[(SIZE)][=VALUE]), script lines that are comments,
// definitions, assignments, @ keywords or requests, and stores where the
// requested variable exists and the offset lies inside it. It checks
// nothing else and has no error messages but the duplicate table's.

#include "firmware/uefi.hpp"

namespace uefi = pk::uefi;

namespace {

// Set first in efi_main; allocate, release and Line::send all go through it.
uefi::SystemTable* firmware;

// A size of 0 asks for one byte, so the caller gets a block it can release like the others. The
// memory is not cleared; callers fill it themselves.
void* allocate(uint64_t size) {
    void* block = nullptr;
    firmware->boot_services->allocate_pool(uefi::loader_data, size == 0 ? 1 : size, &block);
    return block;
}

void release(void* block) { firmware->boot_services->free_pool(block); }

// A growing array of plain values in pool memory.
template <typename T>
struct Array {
    T* data = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;

    // Capacity goes 64, 128, 256 and so on, so the copying stays small per element. The value is
    // read after the old block is released, so it must not refer to an element of this same array.
    void push(const T& value) {
        if (size == capacity) {
            capacity = capacity == 0 ? 64 : capacity * 2;
            T* bigger = static_cast<T*>(allocate(capacity * sizeof(T)));
            for (uint64_t i = 0; i < size; ++i) bigger[i] = data[i];
            if (data != nullptr) release(data);
            data = bigger;
        }
        data[size++] = value;
    }
    // There is no destructor, so the owner calls this once, last: data and size are left as they
    // were. An array that never grew has no block to release.
    void free() {
        if (data != nullptr) release(data);
    }
};

// A piece of the input text.
struct Text {
    // Borrowed, not owned, and not zero-terminated. The pieces point into the copied load options
    // or the script, which therefore have to outlive every Request made from them.
    const char16_t* start;
    uint64_t length;
};

bool same(Text a, Text b) {
    if (a.length != b.length) return false;
    for (uint64_t i = 0; i < a.length; ++i)
        if (a.start[i] != b.start[i]) return false;
    return true;
}

// Returns the index of the first match, or -1, which is why the result is signed.
int64_t find(Text text, char16_t unit) {
    for (uint64_t i = 0; i < text.length; ++i)
        if (text.start[i] == unit) return static_cast<int64_t>(i);
    return -1;
}

Text trim(Text text) {
    while (text.length > 0 && (text.start[0] == u' ' || text.start[0] == u'\t')) {
        ++text.start;
        --text.length;
    }
    while (text.length > 0 &&
           (text.start[text.length - 1] == u' ' || text.start[text.length - 1] == u'\t'))
        --text.length;
    return text;
}

// Reads hexadecimal after 0x or 0X and decimal otherwise; an empty text gives 0.
uint64_t number(Text text) {
    uint64_t value = 0;
    bool hex = text.length >= 2 && text.start[0] == u'0' &&
               (text.start[1] == u'x' || text.start[1] == u'X');
    if (hex) {
        for (uint64_t i = 2; i < text.length; ++i) {
            char16_t c = text.start[i];
            // Digits sort before letters, so the first test separates them; setting bit 0x20 then
            // maps upper case to lower. For 0x1F, F becomes f and 15, and the value is 1 * 16 + 15
            // = 31.
            uint64_t digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
            value = value * 16 + digit;
        }
    } else {
        for (uint64_t i = 0; i < text.length; ++i) value = value * 10 + (text.start[i] - u'0');
    }
    return value;
}

// The id is an index into the variables of this name in GUID order, and the size counts bytes.
struct Request {
    Text name;
    bool has_id;
    uint64_t id;
    uint64_t offset;
    uint64_t size;
    bool has_value;
    uint64_t value;
};

// NAME[(ID)]:OFFSET[(SIZE)][=VALUE]
Request parse_request(Text text) {
    // Take Setup(1):0x10(2)=0x3. The colon is at 8, so the name part is Setup(1); its parenthesis
    // at 5 leaves 8 - 5 - 2 = 1 unit for the id. The address part 0x10(2)=0x3 gives the value 3,
    // then the size 2, then the offset 16.
    Request request{};
    int64_t colon = find(text, u':');
    Text name{text.start, static_cast<uint64_t>(colon)};
    Text address{text.start + colon + 1, text.length - colon - 1};
    int64_t open = find(name, u'(');
    if (open >= 0) {
        request.has_id = true;
        request.id = number({name.start + open + 1, name.length - open - 2});
        name.length = static_cast<uint64_t>(open);
    }
    request.name = name;
    // The value is cut off before the parenthesis is looked at, because the length of the size,
    // address.length - open - 2, counts on the closing parenthesis being the last unit.
    int64_t equals = find(address, u'=');
    if (equals >= 0) {
        request.has_value = true;
        request.value = number({address.start + equals + 1, address.length - equals - 1});
        address.length = static_cast<uint64_t>(equals);
    }
    request.size = 1;
    open = find(address, u'(');
    if (open >= 0) {
        request.size = number({address.start + open + 1, address.length - open - 2});
        address.length = static_cast<uint64_t>(open);
    }
    request.offset = number(address);
    return request;
}

struct Definition {
    Text name;
    Request address;
};

struct Assignment {
    Text name;
    uint64_t value;
};

// Only places names in the table of parse_script; equality is still decided by same.
uint64_t hash(Text text) {
    uint64_t value = 0xcbf29ce484222325ull;
    for (uint64_t i = 0; i < text.length; ++i) value = (value ^ text.start[i]) * 0x100000001b3ull;
    return value;
}

struct Requests {
    Array<Request> list;
    bool write_on_demand = false;
};

// Comments, @keywords, NAME:=ADDRESS, $NAME=VALUE and requests; requests
// run first, then the assignments, each through the first definition of
// its name.
void parse_script(Text script, Requests& requests) {
    Array<Definition> definitions;
    Array<Assignment> assignments;
    uint64_t line_start = 0;
    while (line_start < script.length) {
        uint64_t end = line_start;
        while (end < script.length && script.start[end] != u'\n') ++end;
        Text line = trim({script.start + line_start, end - line_start});
        line_start = end + 1;
        // trim stops at a carriage return, so the one left by a CR LF ending is dropped here. A
        // line holding nothing else becomes empty and is skipped by the next test.
        if (line.length > 0 && line.start[line.length - 1] == u'\r') --line.length;
        if (line.length == 0 || line.start[0] == u'#') continue;
        int64_t comment = find(line, u'#');
        // The first unit is neither blank nor #, so at least one unit remains and line.start[0]
        // below is valid.
        if (comment >= 0) line = trim({line.start, static_cast<uint64_t>(comment)});
        if (line.start[0] == u'@') {
            // The letter after @ decides alone; other keywords have no effect.
            if (line.length > 1 && line.start[1] == u'w') requests.write_on_demand = true;
            continue;
        }
        // The first equals sign tells the line kinds apart. After $ it ends the name: $Foo=0x2 has
        // it at 4, so the name takes 3 units. Right after a colon, as in Foo:=Setup:0x10, it marks
        // a definition. In a write request such as Setup:0x10=1 it follows the address, so that
        // line falls through to parse_request.
        int64_t equals = find(line, u'=');
        if (line.start[0] == u'$') {
            assignments.push({{line.start + 1, static_cast<uint64_t>(equals - 1)},
                              number({line.start + equals + 1, line.length - equals - 1})});
        } else if (equals > 0 && line.start[equals - 1] == u':') {
            definitions.push({{line.start, static_cast<uint64_t>(equals - 1)},
                              parse_request({line.start + equals + 1, line.length - equals - 1})});
        } else {
            requests.list.push(parse_request(line));
        }
    }
    if (assignments.size > 0) {
        // The first definition of each name, found through a hash table.
        uint64_t slots = 16;
        while (slots < 2 * definitions.size) slots *= 2;
        // Each entry is a definition's index plus one, with 0 for a free slot, hence the clearing
        // loop. With at least twice as many slots as definitions, the probing below finds a free
        // one.
        auto* table = static_cast<uint64_t*>(allocate(slots * sizeof(uint64_t)));
        for (uint64_t i = 0; i < slots; ++i) table[i] = 0;
        for (uint64_t d = 0; d < definitions.size; ++d) {
            uint64_t slot = hash(definitions.data[d].name) & (slots - 1);
            while (table[slot] != 0 &&
                   !same(definitions.data[table[slot] - 1].name, definitions.data[d].name))
                slot = (slot + 1) & (slots - 1);
            // A repeated name stops at the slot of its earlier definition and is not entered,
            // which is how the first one wins.
            if (table[slot] == 0) table[slot] = d + 1;
        }
        for (uint64_t a = 0; a < assignments.size; ++a) {
            uint64_t slot = hash(assignments.data[a].name) & (slots - 1);
            // This probe has no test for a free slot; it relies on the script defining each name
            // it assigns.
            while (!same(definitions.data[table[slot] - 1].name, assignments.data[a].name))
                slot = (slot + 1) & (slots - 1);
            // Works on a copy, so several assignments can go through one definition. Pushing here,
            // after the whole script is read, puts these writes behind the plain requests.
            Request write = definitions.data[table[slot] - 1].address;
            write.has_value = true;
            write.value = assignments.data[a].value;
            requests.list.push(write);
        }
        release(table);
    }
    // The requests hold copies whose texts point into the script, not into these arrays, so both
    // can go now.
    definitions.free();
    assignments.free();
}

// The output line, built in one buffer and sent with one OutputString.
struct Line {
    // Nothing here checks bounds; efi_main sizes the buffer for the longest name and the fixed
    // text around it.
    char16_t* units;
    uint64_t length;

    void put(char16_t unit) { units[length++] = unit; }
    void put(const char* ascii) {
        while (*ascii != 0) put(static_cast<char16_t>(*ascii++));
    }
    void put(Text text) {
        for (uint64_t i = 0; i < text.length; ++i) put(text.start[i]);
    }
    // Writes at least the given number of digits and more if the value needs them. Digits come out
    // lowest first, so they are collected and then put in reverse; sixteen hold a 64-bit value.
    void hex(uint64_t value, uint64_t digits) {
        char16_t reversed[16];
        uint64_t count = 0;
        do {
            uint64_t digit = value & 0xF;
            reversed[count++] =
                static_cast<char16_t>(digit < 10 ? u'0' + digit : u'A' + digit - 10);
            value >>= 4;
        } while (value != 0);
        // Counts digits down to count, one zero each: the value 3 with 4 digits gives three zeros
        // and then 3.
        for (; count < digits; --digits) put(u'0');
        while (count > 0) put(reversed[--count]);
    }
    void decimal(uint64_t value) {
        // The largest 64-bit value has 20 decimal digits.
        char16_t reversed[20];
        uint64_t count = 0;
        do {
            reversed[count++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(reversed[--count]);
    }
    // The zero takes one unit beyond length, so the buffer needs room for it. Resetting the length
    // lets the next line reuse the buffer.
    void send() {
        units[length] = 0;
        firmware->con_out->output_string(firmware->con_out, units);
        length = 0;
    }
};

// Compares the fields as numbers, not the bytes in memory: on a little-endian machine a data1 of
// 0x100 starts with the byte 0 and 0x1 with the byte 1, yet 0x1 comes first here. The ids users
// pass depend on this order.
bool guid_less(const uefi::Guid& a, const uefi::Guid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return a.data4[i] < b.data4[i];
    return false;
}

// Kept across requests, so the name buffer and the candidate array grow once and are reused. units
// is the capacity of the name buffer.
struct Walk {
    char16_t* name;
    uint64_t units;
    Array<uefi::Guid> candidates;
};

// Returns false when the request ends in the duplicate table.
bool run_request(const Request& request, bool write_on_demand, Walk& walk, Line& line) {
    uefi::RuntimeServices* runtime = firmware->runtime_services;
    // Only the count is reset; the array keeps its block. The empty name below makes the firmware
    // start from the first variable.
    walk.candidates.size = 0;
    walk.name[0] = 0;
    uefi::Guid vendor{};
    for (;;) {
        // The call overwrites this with the size of the name, so the full capacity has to be given
        // again each time.
        uint64_t bytes = walk.units * 2;
        uefi::Status result = runtime->get_next_variable_name(&bytes, walk.name, &vendor);
        if (result == uefi::status::BUFFER_TOO_SMALL) {
            auto* bigger = static_cast<char16_t*>(allocate(bytes));
            // The old name has to survive the move, because the repeated call continues from it
            // and the unchanged GUID.
            for (uint64_t i = 0; i < walk.units; ++i) bigger[i] = walk.name[i];
            for (uint64_t i = walk.units; i < bytes / 2; ++i) bigger[i] = 0;
            release(walk.name);
            walk.name = bigger;
            walk.units = bytes / 2;
            continue;
        }
        // NOT_FOUND is the normal end of the walk; other failures end it in the same way.
        if (result != uefi::status::SUCCESS) break;
        uint64_t i = 0;
        while (i < request.name.length && walk.name[i] == request.name.start[i]) ++i;
        // The second test rejects names that merely begin with the request: for Boot against
        // BootOrder, i reaches 4 but the unit there is O, not zero.
        if (i == request.name.length && walk.name[i] == 0) walk.candidates.push(vendor);
    }
    // Stable insertion sort by GUID.
    uefi::Guid* found = walk.candidates.data;
    for (uint64_t i = 1; i < walk.candidates.size; ++i) {
        uefi::Guid moving = found[i];
        uint64_t j = i;
        // Only strictly greater elements shift, so equal ones keep their order.
        for (; j > 0 && guid_less(moving, found[j - 1]); --j) found[j] = found[j - 1];
        found[j] = moving;
    }
    // The name as the firmware wants it, zero-terminated.
    for (uint64_t i = 0; i < request.name.length; ++i) walk.name[i] = request.name.start[i];
    // Fits because efi_main gives the buffer at least one unit more than the longest request name.
    // The walk is over, so its last name may be overwritten.
    walk.name[request.name.length] = 0;

    if (walk.candidates.size > 1 && !request.has_id) {
        line.put("Multiple variables with same name detected:\r\n");
        line.put("ID\tVarName\t\t\t\tSize\t\r\n\r\n");
        line.send();
        for (uint64_t i = 0; i < walk.candidates.size; ++i) {
            uint64_t size = 0;
            // With a size of 0 this call only asks for the size; its status is not needed.
            runtime->get_variable(walk.name, &found[i], nullptr, &size, nullptr);
            line.put("0x");
            line.hex(i, 1);
            line.put(u'\t');
            line.put(request.name);
            uint64_t n = request.name.length;
            // Pads to a common column, assuming tab stops of 8: a name of 5 units takes four tabs
            // and one of 10 takes three, and both end at the same stop.
            line.put(n < 8 ? "\t\t\t\t" : n < 16 ? "\t\t\t" : n < 24 ? "\t\t" : "\t");
            line.put("0x");
            line.hex(size, 1);
            line.put("\t\r\n");
            line.send();
        }
        line.put(request.has_value ? "Error writing variable:\r\n" : "Error reading variable:\r\n");
        line.put("Please re-run with variable id as shown in the above table\r\n");
        line.send();
        return false;
    }
    // With a single candidate the id does not matter; with several, it is the index shown in the
    // table and must be below their number.
    const uefi::Guid& chosen = found[walk.candidates.size > 1 ? request.id : 0];

    uint64_t size = 0;
    runtime->get_variable(walk.name, &chosen, nullptr, &size, nullptr);
    auto* content = static_cast<uint8_t*>(allocate(size));
    __builtin_memset(content, 0, size);
    uint32_t attributes = 0;
    // The second read also fetches the attributes, which a write has to hand back along with the
    // content.
    runtime->get_variable(walk.name, &chosen, &attributes, &size, content);

    uint8_t* bytes = content + request.offset;
    uint64_t value = 0;
    bool skipped = false;
    if (request.has_value) {
        value = request.value;
        // Cuts the value to the bytes written: 0x12345 with size 2 becomes 0x2345. Size 8 is left
        // out because shifting a 64-bit value by 64 is undefined.
        if (request.size < 8) value &= (uint64_t(1) << (8 * request.size)) - 1;
        // Starts true only in write-on-demand mode, and one differing byte clears it, so the write
        // is skipped exactly when it would change nothing.
        skipped = write_on_demand;
        for (uint64_t i = 0; i < request.size; ++i) {
            // Lowest byte first: 0x2345 is stored as 0x45, 0x23.
            uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
            if (bytes[i] != byte) skipped = false;
            bytes[i] = byte;
        }
        // Goes out with the whole content and its old size, not just the changed bytes, since
        // SetVariable replaces the variable.
        if (!skipped) runtime->set_variable(walk.name, &chosen, attributes, size, content);
    } else {
        // Goes from the last byte down, undoing the little-endian order: 0x45, 0x23 gives 0x2345.
        for (uint64_t i = request.size; i > 0; --i) value = value << 8 | bytes[i - 1];
    }
    release(content);

    line.put(request.name);
    if (request.has_id) {
        line.put(u'(');
        line.decimal(request.id);
        line.put(u')');
    }
    line.put(":0x");
    line.hex(request.offset, 1);
    if (request.size != 1) {
        line.put(u'(');
        line.decimal(request.size);
        line.put(u')');
    }
    line.put("=0x");
    // Pads to two digits per byte, so the value 3 with size 2 prints as 0x0003. For a write this
    // is the value after masking.
    line.hex(value, 2 * request.size);
    if (skipped) line.put(" # Writing skipped");
    line.put("\r\n");
    line.send();
    return true;
}

}  // namespace

extern "C" uefi::Status EFIAPI efi_main(uefi::Handle image, uefi::SystemTable* table) {
    // Has to come before the first allocate, which goes through this pointer.
    firmware = table;
    uefi::BootServices* boot = table->boot_services;

    // The load options, copied before the protocol is closed.
    void* interface = nullptr;
    boot->open_protocol(image, &uefi::loaded_image_protocol_guid, &interface, image, nullptr,
                        uefi::open_protocol_exclusive);
    auto* loaded = static_cast<uefi::LoadedImageProtocol*>(interface);
    uint64_t option_units = loaded->load_options_size / 2;
    auto* options = static_cast<char16_t*>(allocate(option_units * 2));
    const auto* given = static_cast<const char16_t*>(loaded->load_options);
    for (uint64_t i = 0; i < option_units; ++i) options[i] = given[i];
    boot->close_protocol(image, &uefi::loaded_image_protocol_guid, image, nullptr);

    Requests requests;
    uint64_t longest_name = 0;
    // Leaves out the terminating zero; the test keeps an empty option block from wrapping the
    // length around.
    Text words{options, option_units > 0 ? option_units - 1 : 0};
    uint64_t start = 0;
    // Runs one step past the last unit, so the final word is closed without a space after it.
    for (uint64_t i = 0; i <= words.length; ++i) {
        if (i < words.length && words.start[i] != u' ') continue;
        Text word{words.start + start, i - start};
        // Only a word at the very start can be the program's own name, recognised by its .efi
        // ending.
        bool program = start == 0 && word.length >= 4 && word.start[word.length - 4] == u'.' &&
                       word.start[word.length - 3] == u'e' && word.start[word.length - 2] == u'f' &&
                       word.start[word.length - 1] == u'i';
        start = i + 1;
        if (program || word.length == 0) continue;
        if (word.start[0] == u'-') {
            // The third unit decides, so an option such as --write switches this on and other
            // options are ignored.
            if (word.length > 2 && word.start[2] == u'w') requests.write_on_demand = true;
            continue;
        }
        requests.list.push(parse_request(word));
    }

    Array<char16_t> script;
    if (requests.list.size == 0) {
        uefi::SimpleTextInputProtocol* input = table->con_in;
        uefi::InputKey key{};
        // Ends at the first call that does not succeed, so the whole script has to be waiting
        // already.
        while (input->read_key_stroke(input, &key) == uefi::status::SUCCESS)
            if (key.scan_code == 0) script.push(key.unicode_char);
        Text text{script.data, script.size};
        // Drops a leading byte order mark, which would otherwise become part of the first line.
        if (text.length > 0 && text.start[0] == 0xFEFF) {
            ++text.start;
            --text.length;
        }
        parse_script(text, requests);
    }

    for (uint64_t i = 0; i < requests.list.size; ++i)
        if (requests.list.data[i].name.length > longest_name)
            longest_name = requests.list.data[i].name.length;
    // The 128 units cover the text around the name and the zero. The closing lines of the
    // duplicate table, sent as one string, take 25 + 60 units.
    Line line{static_cast<char16_t*>(allocate((longest_name + 128) * 2)), 0};
    Walk walk{nullptr, 256, {}};
    if (walk.units < longest_name + 1) walk.units = longest_name + 1;
    walk.name = static_cast<char16_t*>(allocate(walk.units * 2));

    uefi::Status result = uefi::status::SUCCESS;
    for (uint64_t i = 0; i < requests.list.size; ++i) {
        // The first ambiguous request ends the run; the requests after it are not carried out.
        if (!run_request(requests.list.data[i], requests.write_on_demand, walk, line)) {
            result = uefi::status::ABORTED;
            break;
        }
    }
    // run_request may have replaced the name buffer, so it is released through walk. The script
    // and the options go last, after the requests whose texts point into them.
    release(walk.name);
    walk.candidates.free();
    release(line.units);
    requests.list.free();
    script.free();
    release(options);
    return result;
}
