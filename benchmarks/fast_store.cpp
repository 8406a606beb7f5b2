/*
 * Answers UEFI calls in the host process from plain memory. The constructor points a system table
 * at the functions of the service namespace, whose signatures carry no store pointer, so they find
 * the state through the global live. Variables sit in a vector in the order they were added,
 * beside an open-addressing index that add_variable keeps in step; updates change contents but not
 * positions. A caller builds the store, adds variables, keys and a command line, hands
 * system_table and image_handle to the program, and reads console afterwards.
 */
#include "fast_store.hpp"

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace uefi = pk::uefi;
namespace status = pk::uefi::status;

namespace {

// The services call nothing of the System V calling convention on their
// usual path: such a call makes a UEFI-convention function save and restore
// ten vector registers around it, which would inflate the store's share.
#define STORE_INLINE inline __attribute__((always_inline))

// Eight bytes read or written at once, at any alignment.
using Word = uint64_t __attribute__((may_alias, aligned(1)));

// Compares the sixteen bytes of a GUID as two words.
STORE_INLINE bool same_guid(const Guid& a, const Guid& b) {
    const auto* x = reinterpret_cast<const Word*>(&a);
    const auto* y = reinterpret_cast<const Word*>(&b);
    return x[0] == y[0] && x[1] == y[1];
}

STORE_INLINE bool same_units(const char16_t* a, const char16_t* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Copies eight bytes a step; the byte loop of a 0x200-byte variable would
// be most of a read's cost.
STORE_INLINE void copy_bytes(void* to, const void* from, size_t count) {
    // Whole words go first, then the remainder by byte: 20 bytes take two words, and i goes on
    // from 16 for the last four. Nothing past count is touched, which matters where a buffer is
    // exactly as large as its content.
    auto* to_words = static_cast<Word*>(to);
    const auto* from_words = static_cast<const Word*>(from);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) *to_words++ = *from_words++;
    for (; i < count; ++i) static_cast<uint8_t*>(to)[i] = static_cast<const uint8_t*>(from)[i];
}

// Name and GUID go into one hash, since variables may share a name and differ only in vendor. Each
// UTF-16 unit is mixed in whole, the GUID byte by byte.
STORE_INLINE uint64_t hash_of(const char16_t* name, size_t length, const Guid& vendor) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (size_t i = 0; i < length; ++i) hash = (hash ^ name[i]) * 0x100000001b3ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&vendor);
    for (size_t i = 0; i < sizeof(Guid); ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

STORE_INLINE size_t length_of(const char16_t* name) {
    size_t length = 0;
    while (name[length] != 0) ++length;
    return length;
}

// Slow paths are UEFI-convention functions themselves, so calling them
// costs the services nothing extra.
#define STORE_SLOW_PATH __attribute__((ms_abi, noinline))

// _Exit runs no destructors and no exit handlers, so the message is flushed by hand. Because this
// never returns, callers may go on as if the condition they tested were false.
[[noreturn]] STORE_SLOW_PATH void unexpected(const char* what) {
    std::fprintf(stderr, "fast store: %s\n", what);
    std::fflush(stderr);
    std::_Exit(70);
}

}  // namespace

// A pool of a few instructions per call: blocks in power-of-two classes,
// each class a free list, carved from large chunks that live as long as the
// store. Blocks are 16-byte aligned, as AllocatePool's are at least 8.
class Pool {
public:
    STORE_INLINE void* allocate(uint64_t size) {
        // The class is the base-two logarithm of the block size, rounded up: 17 to 32 bytes give
        // 5, 33 gives 6. Sizes up to 16 share class 4, which also keeps size 1 from reaching
        // __builtin_clzll(0), whose result is undefined.
        unsigned size_class = size <= 16 ? 4 : 64 - __builtin_clzll(size - 1);
        Block* block = free_[size_class];
        if (block != nullptr) {
            free_[size_class] = block->next;
        } else {
            // The header precedes the payload in the same block, so class 4 takes 16 + 16 bytes.
            // Carved sizes are multiples of 16, which keeps the following blocks aligned too.
            block = carve((uint64_t(1) << size_class) + sizeof(Block));
            if (block == nullptr) return nullptr;
        }
        block->size_class = size_class;
        return block + 1;
    }

    STORE_INLINE void release(void* buffer) {
        // Steps back from the payload to the header, where allocate left the class, since FreePool
        // is given no size. The block goes to the head of its list and is the next one handed out
        // for that class.
        Block* block = static_cast<Block*>(buffer) - 1;
        block->next = free_[block->size_class];
        free_[block->size_class] = block;
    }

    ~Pool() {
        for (void* chunk : chunks_) std::free(chunk);
    }

private:
    struct alignas(16) Block {
        Block* next;
        uint64_t size_class;
    };

    // Takes the next block from the current chunk; a new chunk comes from
    // malloc once per 4 MiB.
    STORE_SLOW_PATH Block* carve(uint64_t bytes) {
        // A request that does not fit leaves the rest of the current chunk unused and starts a new
        // one; a block above 4 MiB gets a chunk of exactly its own size. next_ and left_ change
        // only after malloc succeeds, so a failure leaves the old chunk usable.
        if (bytes > left_) {
            const uint64_t chunk = bytes > (4u << 20) ? bytes : (4u << 20);
            void* memory = std::malloc(chunk);
            if (memory == nullptr) return nullptr;
            chunks_.push_back(memory);
            next_ = static_cast<uint8_t*>(memory);
            left_ = chunk;
        }
        auto* block = reinterpret_cast<Block*>(next_);
        next_ += bytes;
        left_ -= bytes;
        return block;
    }

    Block* free_[64] = {};
    uint8_t* next_ = nullptr;
    uint64_t left_ = 0;
    std::vector<void*> chunks_;
};

struct FastStore::State {
    uefi::SystemTable table{};
    uefi::BootServices boot{};
    uefi::RuntimeServices runtime{};
    uefi::SimpleTextInputProtocol con_in{};
    uefi::SimpleTextOutputProtocol con_out{};
    uefi::LoadedImageProtocol loaded_image{};
    // Only the addresses of these serve, as distinct opaque handles; their values are not read.
    char image_tag = 0, con_in_tag = 0, con_out_tag = 0;

    std::vector<Variable> store;
    // Open addressing: position + 1 of a variable, 0 for a free slot. Kept
    // at most half full.
    std::vector<uint32_t> slots;
    // The position GetNextVariableName answered last.
    size_t walk_position = 0;

    std::vector<char16_t> load_options;
    std::u16string keys;
    size_t next_key = 0;
    std::vector<char16_t> console;  // sized ahead; console_used units hold output
    size_t console_used = 0;
    Pool pool;

    // Linear probing that yields either the slot of the variable or the free slot where it would
    // go, so lookups and insertions share it. The mask needs a power-of-two table, and a search
    // for an absent name ends only because some slot is free.
    STORE_INLINE size_t slot_of(const char16_t* name, size_t length, const Guid& vendor) const {
        const size_t mask = slots.size() - 1;
        for (size_t slot = hash_of(name, length, vendor) & mask;; slot = (slot + 1) & mask) {
            uint32_t entry = slots[slot];
            if (entry == 0) return slot;
            const Variable& variable = store[entry - 1];
            if (same_guid(variable.vendor, vendor) && variable.name.size() == length &&
                same_units(variable.name.data(), name, length))
                return slot;
        }
    }

    // The name must be zero-terminated. The result points into store, so it holds only until
    // add_variable appends.
    STORE_INLINE Variable* find(const char16_t* name, const Guid& vendor) {
        uint32_t entry = slots[slot_of(name, length_of(name), vendor)];
        return entry == 0 ? nullptr : &store[entry - 1];
    }

    void rebuild_index() {
        // Doubling from 16 keeps the size a power of two: 9 variables need 18 slots and get 32.
        size_t size = 16;
        while (size < 2 * store.size()) size *= 2;
        slots.assign(size, 0);
        for (size_t i = 0; i < store.size(); ++i) {
            const Variable& variable = store[i];
            slots[slot_of(variable.name.data(), variable.name.size(), variable.vendor)] =
                static_cast<uint32_t>(i + 1);
        }
    }
};

namespace {

FastStore::State* live = nullptr;

STORE_SLOW_PATH void resize(Variable& variable, uint64_t size) { variable.data.resize(size); }

STORE_SLOW_PATH void grow_console(FastStore::State& s) { s.console.resize(2 * s.console.size()); }

}  // namespace

// The services. callgrind counts their inclusive cost as the store's own
// share, found by this namespace in the function names.
namespace service {

Status EFIAPI get_next_variable_name(uint64_t* name_size, char16_t* name, Guid* vendor) {
    FastStore::State& s = *live;
    size_t next;
    // An empty name starts the walk, and the GUID passed in is then ignored.
    if (name[0] == 0) {
        next = 0;
    } else {
        const size_t length = length_of(name);
        const Variable* last =
            s.walk_position < s.store.size() ? &s.store[s.walk_position] : nullptr;
        // A caller that passes back the last answer, as a walk does, is recognised by comparing it
        // with the variable at walk_position, without hashing the name. Other names go through the
        // index.
        const bool at_last = last != nullptr && same_guid(last->vendor, *vendor) &&
                             last->name.size() == length &&
                             same_units(last->name.data(), name, length);
        if (at_last) {
            next = s.walk_position + 1;
        } else {
            uint32_t entry = s.slots[s.slot_of(name, length, *vendor)];
            if (entry == 0) return status::INVALID_PARAMETER;
            next = entry;  // the position after the one found
        }
    }
    if (next >= s.store.size()) return status::NOT_FOUND;
    const Variable& variable = s.store[next];
    // Sizes are in bytes and include the terminating zero: a name of 4 units needs 10.
    const uint64_t needed = (variable.name.size() + 1) * 2;
    // When the buffer is too small, the name, the GUID and walk_position stay as they were, so the
    // caller can repeat the call with a larger buffer.
    if (*name_size < needed) {
        *name_size = needed;
        return status::BUFFER_TOO_SMALL;
    }
    copy_bytes(name, variable.name.data(), needed - 2);
    name[variable.name.size()] = 0;
    *vendor = variable.vendor;
    *name_size = needed;
    s.walk_position = next;
    return status::SUCCESS;
}

Status EFIAPI get_variable(const char16_t* name, const Guid* vendor, uint32_t* attributes,
                           uint64_t* data_size, void* data) {
    Variable* variable = live->find(name, *vendor);
    if (variable == nullptr) return status::NOT_FOUND;
    // A size of 0 serves as the size query: for a variable with content it returns before data or
    // attributes is touched. A variable without content passes this test and succeeds with nothing
    // copied.
    if (*data_size < variable->data.size()) {
        *data_size = variable->data.size();
        return status::BUFFER_TOO_SMALL;
    }
    copy_bytes(data, variable->data.data(), variable->data.size());
    *data_size = variable->data.size();
    if (attributes != nullptr) *attributes = variable->attributes;
    return status::SUCCESS;
}

Status EFIAPI set_variable(const char16_t* name, const Guid* vendor, uint32_t attributes,
                           uint64_t data_size, const void* data) {
    Variable* variable = live->find(name, *vendor);
    // Past this check the variable exists, and its name, GUID and position stay fixed, so the
    // index needs no update.
    if (variable == nullptr || data_size == 0)
        unexpected("SetVariable creates or deletes a variable, which no benchmark does");
    if (data_size != variable->data.size()) resize(*variable, data_size);
    copy_bytes(variable->data.data(), data, data_size);
    variable->attributes = attributes;
    return status::SUCCESS;
}

Status EFIAPI allocate_pool(uefi::MemoryType, uint64_t size, void** buffer) {
    *buffer = live->pool.allocate(size);
    return *buffer == nullptr ? status::OUT_OF_RESOURCES : status::SUCCESS;
}

Status EFIAPI free_pool(void* buffer) {
    live->pool.release(buffer);
    return status::SUCCESS;
}

Status EFIAPI open_protocol(uefi::Handle handle, const Guid* protocol, void** interface,
                            uefi::Handle, uefi::Handle, uint32_t) {
    // The handle is compared by address with the tag that image_handle gives out.
    if (handle != &live->image_tag || !(*protocol == uefi::loaded_image_protocol_guid))
        return status::UNSUPPORTED;
    *interface = &live->loaded_image;
    return status::SUCCESS;
}

Status EFIAPI close_protocol(uefi::Handle, const Guid*, uefi::Handle, uefi::Handle) {
    return status::SUCCESS;
}

Status EFIAPI read_key_stroke(uefi::SimpleTextInputProtocol*, uefi::InputKey* key) {
    FastStore::State& s = *live;
    // NOT_READY marks the end of the input, so a reader loops until a call does not succeed.
    if (s.next_key >= s.keys.size()) return status::NOT_READY;
    key->scan_code = 0;
    key->unicode_char = s.keys[s.next_key++];
    return status::SUCCESS;
}

Status EFIAPI output_string(uefi::SimpleTextOutputProtocol*, const char16_t* text) {
    FastStore::State& s = *live;
    for (; *text != 0; ++text) {
        // The size of the vector is its capacity here; console_used is the length of the output.
        // The terminating zero is not stored, so successive strings join without a gap.
        if (s.console_used == s.console.size()) grow_console(s);
        s.console[s.console_used++] = *text;
    }
    return status::SUCCESS;
}

Status EFIAPI stall(uint64_t) { unexpected("Stall: the program took its fatal path"); }

void EFIAPI reset_system(uefi::ResetType, Status, uint64_t, const void*) {
    unexpected("ResetSystem: no benchmark resets");
}

}  // namespace service

FastStore::FastStore() : state_(new State) {
    // The destructor clears live, so stores may follow one another but not overlap.
    if (live != nullptr) unexpected("a second store in one process");
    live = state_;
    State& s = *state_;
    s.table.header.signature = uefi::system_table_signature;
    s.table.header.header_size = sizeof(uefi::SystemTable);
    s.table.con_in = &s.con_in;
    s.table.console_in_handle = &s.con_in_tag;
    s.table.con_out = &s.con_out;
    s.table.console_out_handle = &s.con_out_tag;
    // Error output lands in the same console text as normal output, in the order it is sent.
    s.table.std_err = &s.con_out;
    s.table.boot_services = &s.boot;
    s.table.runtime_services = &s.runtime;
    s.boot.allocate_pool = service::allocate_pool;
    s.boot.free_pool = service::free_pool;
    s.boot.stall = service::stall;
    s.boot.open_protocol = service::open_protocol;
    s.boot.close_protocol = service::close_protocol;
    s.runtime.get_variable = service::get_variable;
    s.runtime.get_next_variable_name = service::get_next_variable_name;
    s.runtime.set_variable = service::set_variable;
    s.runtime.reset_system = service::reset_system;
    s.con_in.read_key_stroke = service::read_key_stroke;
    s.con_out.output_string = service::output_string;
    s.loaded_image.revision = 0x1000;
    s.loaded_image.system_table = &s.table;
    s.loaded_image.image_data_type = uefi::loader_data;
    // Room for 1048576 units; output up to that length never reaches grow_console.
    s.console.resize(1u << 20);
    // Creates the first 16 free slots. With an empty vector the mask in slot_of would wrap around,
    // so this has to precede the first find.
    s.rebuild_index();
    set_command_line(u"");
}

FastStore::~FastStore() {
    live = nullptr;
    delete state_;
}

uefi::SystemTable* FastStore::system_table() { return &state_->table; }

uefi::Handle FastStore::image_handle() { return &state_->image_tag; }

void FastStore::add_variable(Variable variable) {
    State& s = *state_;
    if (s.find((variable.name + u'\0').c_str(), variable.vendor) != nullptr)
        unexpected("a variable added twice");
    s.store.push_back(std::move(variable));
    // The variable is already appended, so the ninth one, with 18 > 16, triggers a rebuild that
    // indexes it too. Otherwise slot_of finds no match, as the name is new, and returns the free
    // slot to fill.
    if (2 * s.store.size() > s.slots.size()) {
        s.rebuild_index();
    } else {
        const Variable& added = s.store.back();
        s.slots[s.slot_of(added.name.data(), added.name.size(), added.vendor)] =
            static_cast<uint32_t>(s.store.size());
    }
}

void FastStore::set_command_line(const std::u16string& text) {
    State& s = *state_;
    s.load_options.assign(text.begin(), text.end());
    s.load_options.push_back(0);
    // Assigning may move the vector's storage, so pointer and size are published afresh each time.
    // The size is in bytes and counts the zero: two units of text give 6.
    s.loaded_image.load_options = s.load_options.data();
    s.loaded_image.load_options_size = static_cast<uint32_t>(s.load_options.size() * 2);
}

void FastStore::set_keys(std::u16string units) {
    state_->keys = std::move(units);
    state_->next_key = 0;
}

std::u16string FastStore::console() const {
    return std::u16string(state_->console.data(), state_->console_used);
}

}  // namespace bench
