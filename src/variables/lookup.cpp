#include "variables/lookup.hpp"

#include "char16/cut_and_compare.hpp"
#include "firmware/console.hpp"
#include "freestanding/packed_text.hpp"

namespace pk {
namespace {

// Beyond this many units the name buffer's size in bytes, guard unit
// included, no longer fits a size_t.
constexpr uint64_t max_name_units = static_cast<uint64_t>(SIZE_MAX) / sizeof(char16_t) - 1;

// How many units of the walk buffer an entry keeps: the size the firmware
// reported, when it ends on a zero unit inside the offered units (this
// spares a search); otherwise up to and including the first zero unit, or
// all offered units when there is none.
size_t kept_units(const char16_t* buffer, size_t usable, uint64_t reported_bytes) {
    const uint64_t reported = reported_bytes / sizeof(char16_t);
    if (reported - 1 < usable && buffer[reported - 1] == 0) return static_cast<size_t>(reported);
    for (size_t i = 0; i < usable; ++i)
        if (buffer[i] == 0) return i + 1;
    return usable;
}

// Data1, Data2 and Data3 as numbers, then the Data4 bytes.
inline __attribute__((always_inline)) bool vendor_less(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    // The Data4 bytes in their order: the bytes of a big-endian number.
    uint64_t x, y;
    __builtin_memcpy(&x, a.data4, sizeof x);
    __builtin_memcpy(&y, b.data4, sizeof y);
    return __builtin_bswap64(x) < __builtin_bswap64(y);
}

}  // namespace

VarList::VarList(VarList&& other) noexcept
    : first_(other.first_),
      borrowed_(other.borrowed_),
      long_names_(other.long_names_),
      count_(other.count_) {
    other.first_ = nullptr;
    other.borrowed_ = nullptr;
    other.long_names_ = nullptr;
    other.count_ = 0;
}

namespace {

// Releases every node of a chain whose nodes begin with the next one.
void release_chain(void* node) {
    while (node != nullptr) {
        void* next = *static_cast<void**>(node);
        release(node);
        node = next;
    }
}

}  // namespace

VarList::~VarList() {
    // A borrowed block is always the first.
    release_chain(borrowed_ != nullptr ? borrowed_->next : first_);
    release_chain(long_names_);
}

VarList::Iterator VarList::begin() const {
    if (count_ == 0) return end();
    return Iterator(first_, first_record(first_));
}

// The one walk of a request: each name the firmware reports is copied into
// the list's next record, and compared with the requested name, if any,
// while it is at hand.
class VarList::Walk {
public:
    // The records of the requested name, in GUID order.
    // Most names have one: a few slots in the lookup's own frame spare it
    // pool memory, which in firmware costs a call each way.
    class Candidates {
    public:
        Candidates() = default;
        Candidates(const Candidates&) = delete;
        Candidates& operator=(const Candidates&) = delete;
        ~Candidates() {
            if (records_ != slots_) release(records_);
        }

        size_t size() const { return size_; }
        // Its units, the requested name's with a zero unit behind them, and
        // its GUID.
        VarEntry operator[](size_t index) const { return entry_of(*records_[index]); }

        // In GUID order as they come, after the ones of an equal GUID: an
        // insertion sort, stable, and the candidates of one name are few.
        void insert(const Record* record) {
            if (size_ == capacity_) grow();
            size_t at = size_++;
            for (; at > 0 && vendor_less(record->vendor, records_[at - 1]->vendor); --at)
                records_[at] = records_[at - 1];
            records_[at] = record;
        }

    private:
        static constexpr size_t slot_count = 4;

        // A name shared by more than a few is shared by many (a table of
        // them): pool memory for 64 at once, then doubled.
        void grow() {
            const size_t wanted = capacity_ == slot_count ? 64 : 2 * capacity_;
            auto* more = static_cast<const Record**>(allocate(wanted * sizeof(const Record*)));
            __builtin_memcpy(more, records_, size_ * sizeof(const Record*));
            if (records_ != slots_) release(records_);
            records_ = more;
            capacity_ = wanted;
        }

        const Record* slots_[slot_count];
        const Record** records_ = slots_;
        size_t size_ = 0;
        size_t capacity_ = slot_count;
    };

    // Fills `list`, which is empty, and answers NOT_FOUND, the firmware's
    // own answer to the last name, when the walk got to the end; any other
    // status ended it early. (A plain status comes back in a register.)
    // `match` null: no candidates are picked. `first` null: the first block
    // comes from the pool as the others do.
    [[nodiscard]] static Status run(RuntimeServiceCalls runtime, const Text16View* match,
                                    Candidates* candidates, FirstBlock* first, VarList& list);

private:
    // Where the walk looks for a name's end when no name can match.
    static constexpr char16_t never_zero = 1;

    struct Buffer {
        char16_t* units;
        size_t usable;
    };

    static uint64_t high_word(const Guid& guid) {
        uint64_t word;
        __builtin_memcpy(&word, reinterpret_cast<const uint8_t*>(&guid) + 8, sizeof word);
        return word;
    }
    static Block* new_block(size_t records) {
        auto* block = static_cast<Block*>(allocate(sizeof(Block) + records * sizeof(Record)));
        *block = Block{nullptr, nullptr};
        return block;
    }
    static const char16_t* probe_for(Buffer buffer, const Text16View* match);
    static void keep_unusual_name(VarList& list, Record& record, Buffer buffer,
                                  uint64_t reported_bytes);
    static bool same_entry(const Record& a, const Record& b);
    static void pick(Candidates& candidates, const Record& record, Text16View match);
    static Buffer grown(Vector<char16_t>& storage, const Record& previous, uint64_t asked_bytes,
                        size_t usable);
};

// The unit of the buffer at which a name equal to `match` ends, which the
// walk tests for zero first: most names of the store differ there.
const char16_t* VarList::Walk::probe_for(Buffer buffer, const Text16View* match) {
    if (match == nullptr || match->size >= buffer.usable) return &never_zero;
    // A name holding a zero or surrogate unit equals no valid name.
    // (The surrogate test written out: a call would keep more registers.)
    for (size_t i = 0; i < match->size; ++i)
        if ((*match)[i] == 0 || ((*match)[i] & 0xF800) == 0xD800) return &never_zero;
    return buffer.units + match->size;
}

// A name the quick test of the walk did not settle: the units to keep by
// the rules of kept_units, the ones beyond a record in storage of their own.
void VarList::Walk::keep_unusual_name(VarList& list, Record& record, Buffer buffer,
                                      uint64_t reported_bytes) {
    const size_t count = kept_units(buffer.units, buffer.usable, reported_bytes);
    record.bytes = count * sizeof(char16_t);
    if (count <= record_units) return;
    auto* name = static_cast<LongName*>(allocate(sizeof(LongName) + count * sizeof(char16_t)));
    name->next = list.long_names_;
    list.long_names_ = name;
    auto* units = reinterpret_cast<char16_t*>(name + 1);
    for (size_t i = 0; i < count; ++i) units[i] = buffer.units[i];
    __builtin_memcpy(record.units, &units, sizeof units);
}

// The same name and GUID; a name ends at its first zero unit, or with its
// units when it has none.
bool VarList::Walk::same_entry(const Record& a, const Record& b) {
    if (!(a.vendor == b.vendor)) return false;
    const EntryName x = entry_of(a).name;
    const EntryName y = entry_of(b).name;
    const size_t common = min(x.count, y.count);
    size_t i = 0;
    while (i < common && x[i] == y[i] && x[i] != 0) ++i;
    // At a zero unit both hold, at a difference, or where one of them ends.
    return i < common ? x[i] == y[i] : x.count == y.count;
}

// The record has a zero unit where `match` would end; the units before it
// decide. Out of line: inlined into the walk, it made the image larger.
[[gnu::noinline]] void VarList::Walk::pick(Candidates& candidates, const Record& record,
                                           Text16View match) {
    const EntryName name = entry_of(record).name;
    if (name.count <= match.size) return;
    for (size_t i = 0; i < match.size; ++i)
        if (name[i] != match[i]) return;
    candidates.insert(&record);
}

// A buffer for the `asked_bytes` the firmware asked for, holding the
// previous name in front of zero units, or no units when the size would
// repeat forever or not fit.
VarList::Walk::Buffer VarList::Walk::grown(Vector<char16_t>& storage, const Record& previous,
                                           uint64_t asked_bytes, size_t usable) {
    const uint64_t wanted = asked_bytes / 2 + asked_bytes % 2;
    if (wanted <= usable || wanted > max_name_units) return Buffer{nullptr, 0};
    // Grown in place: the old units go back to the pool once the new ones
    // are there, as with a vector made and moved in, but without one.
    const size_t units = static_cast<size_t>(wanted) + 1;
    storage.reserve(units);
    storage.resize_for_overwrite(units);
    __builtin_memset(storage.data(), 0, units * sizeof(char16_t));
    const EntryName name = entry_of(previous).name;
    for (size_t i = 0; i < name.count; ++i) {
        storage[i] = name[i];
        if (name[i] == 0) break;
    }
    return Buffer{storage.data(), static_cast<size_t>(wanted)};
}

Status VarList::Walk::run(RuntimeServiceCalls runtime, const Text16View* match,
                          Candidates* candidates, FirstBlock* first, VarList& list) {
    // The units offered to the firmware, plus one zero unit behind them that
    // it is not told about: a returned name that fills the buffer without a
    // zero unit still ends inside our memory when the next call reads it.
    // The walk starts from the empty name and the zero GUID.
    char16_t first_units[first_name_units + 1] = {};
    Vector<char16_t> grown_units;
    Buffer buffer{first_units, first_name_units};
    Guid vendor{};
    const char16_t* probe = probe_for(buffer, match);

    size_t allocated_records = first_block_records;
    Block* block;
    if (first != nullptr) {
        block = reinterpret_cast<Block*>(first->bytes);
        *block = Block{nullptr, nullptr};
        list.borrowed_ = block;
    } else {
        block = new_block(first_block_records);
    }
    Block* previous_block = nullptr;
    list.first_ = block;
    Record* at = reinterpret_cast<Record*>(block + 1);
    *at = Record{Guid{}, sizeof(char16_t), {}};  // the start: the empty name
    ++at;
    Record* block_end = at - 1 + first_block_records;
    // A store holds each name and GUID once. An answer that repeats the name
    // and GUID the call was given did not move on; one that repeats an
    // earlier entry went round in a circle; either walk would never end. Each
    // new entry is compared with the one before it and with a checkpoint that
    // moves on to the entries 0, 1, 3, 7, 15 and so on as they come, which
    // finds any circle within a few rounds at two comparisons per name. The
    // comparisons look at the GUIDs' last eight bytes first.
    const Record* checkpoint = at - 1;
    uint64_t checkpoint_word = 0;
    size_t next_move = 0;
    // The walk stops at the next record to fill only for a checkpoint's move
    // or a block's end, when the list holds listed_at_stop entries.
    Record* stop = at + 1;
    size_t listed_at_stop = 1;
    uint64_t offered_bytes = buffer.usable * sizeof(char16_t);
    for (;;) {
        auto step = runtime.next_variable_name(buffer.units, offered_bytes, vendor);
        if (__builtin_expect(step.is_error() || step.value().kind != NameStep::Kind::Name, 0)) {
            if (step.is_error()) return step.error();
            if (step.value().kind == NameStep::Kind::End) break;
            // The call is repeated from the previous name and GUID, put back
            // in front of zero units: a firmware that wrote the next name
            // although it asked for more room would otherwise make the walk
            // skip that name. Asking for no more than it was given would
            // repeat forever; the walk ends with the firmware's own answer.
            buffer = grown(grown_units, at[-1], step.value().asked_bytes, buffer.usable);
            if (buffer.units == nullptr) return status::BUFFER_TOO_SMALL;
            offered_bytes = buffer.usable * sizeof(char16_t);
            vendor = at[-1].vendor;
            probe = probe_for(buffer, match);
            continue;
        }
        at->vendor = vendor;
        __builtin_memcpy(at->units, buffer.units, sizeof at->units);
        // The size reported ends on a zero unit within a record's units: the
        // usual answer, kept without a search. (An even size of 2 to 64.)
        const uint64_t reported = step.value().reported_bytes;
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.units);
        if (__builtin_expect(((reported - 2) & ~uint64_t{2 * record_units - 2}) == 0, 1) &&
            __builtin_expect(*reinterpret_cast<const char16_t*>(bytes + reported - 2) == 0, 1))
            at->bytes = reported;
        else
            keep_unusual_name(list, *at, buffer, reported);

        const uint64_t word = high_word(vendor);
        if (__builtin_expect(word == high_word(at[-1].vendor) || word == checkpoint_word, 0) &&
            (same_entry(at[0], at[-1]) || same_entry(at[0], *checkpoint)))
            return status::SUCCESS;
        if (__builtin_expect(*probe == 0, 0)) pick(*candidates, *at, *match);

        ++at;
        // Keeps the compiler from following the record in several registers.
        __asm__("" : "+r"(at));
        if (__builtin_expect(at != stop, 1)) continue;
        const size_t listed = listed_at_stop;
        if (listed == next_move + 1) {
            checkpoint = at - 1;
            checkpoint_word = high_word(checkpoint->vendor);
            next_move = 2 * next_move + 1;
        }
        if (at == block_end) {
            const size_t records = allocated_records;
            allocated_records += records;
            Block* next = new_block(records);
            block->end = at;
            block->next = next;
            previous_block = block;
            block = next;
            Record* start = reinterpret_cast<Record*>(block + 1);
            *start = at[-1];
            at = start + 1;
            block_end = start + records;
        }
        const size_t ahead = min(next_move + 1 - listed, static_cast<size_t>(block_end - at));
        stop = at + ahead;
        listed_at_stop = listed + ahead;
    }
    block->end = at;
    // A block is opened when the one before is full; the walk may end there.
    if (at == first_record(block) && previous_block != nullptr) {
        release(block);
        previous_block->next = nullptr;
    }
    for (Block* counted = list.first_; counted != nullptr; counted = counted->next)
        list.count_ += static_cast<size_t>(counted->end - first_record(counted));
    return status::NOT_FOUND;
}

Result<VarList, Status> list_variables(RuntimeServiceCalls runtime) {
    VarList list;
    const Status ended = VarList::Walk::run(runtime, nullptr, nullptr, nullptr, list);
    if (ended != status::NOT_FOUND) return fail(ended);
    return move(list);
}

namespace {

// The content of `entry`, whose size query answered `size`.
Result<void, VarError> load(RuntimeServiceCalls runtime, const VarEntry& entry,
                            const Text16View& name, uint64_t size, LoadedVar& into) {
    // Sized in place, zero-filled in one pass: no vector to move and end.
    into.content.reserve(static_cast<size_t>(size));
    into.content.resize_for_overwrite(static_cast<size_t>(size));
    __builtin_memset(into.content.data(), 0, static_cast<size_t>(size));
    auto read = runtime.get_variable(entry.name.data(), entry.vendor, into.content.data(), size);
    if (read.is_error()) return var_failure(VarError::Kind::ContentReadFailed, read.error());
    // A smaller DataSize leaves bytes of the buffer that the variable does not
    // hold, a larger one claims bytes that did not fit: either content, shown
    // or stored back, would not be the variable's.
    if (read.value().data_size != size)
        return var_failure(VarError::Kind::ReadSizeDiffers, size, read.value().data_size);
    into.name = Text16View{entry.name.data(), name.size};
    into.vendor = entry.vendor;
    into.attributes = read.value().attributes;
    return {};
}

}  // namespace

bool name_matches(const VarEntry& entry, Text16View name) {
    // The unit behind the name first: most names of the store fail there.
    if (entry.name.size() <= name.size || entry.name[name.size] != 0) return false;
    for (size_t i = 0; i < name.size; ++i) {
        char16_t unit = entry.name[i];
        if (unit != name[i] || unit == 0 || is_surrogate(unit)) return false;
    }
    return true;
}

bool guid_less(const Guid& a, const Guid& b) { return vendor_less(a, b); }

Result<void, VarError> find_variable(RuntimeServiceCalls runtime, const Text16View& name,
                                     Optional<uint64_t> var_id, LoadedVar& into) {
    auto found = look_up_variable(runtime, name, var_id, into);
    if (found.is_error()) name_failure(found, name);
    return found;
}

Result<void, VarError> look_up_variable(RuntimeServiceCalls runtime, const Text16View& name,
                                        Optional<uint64_t> var_id, LoadedVar& into) {
    // The candidates are picked, in GUID order, as the walk goes. Their units
    // stay in the list's storage, whose first block is the caller's.
    VarList::Walk::Candidates candidates;
    const Status ended =
        VarList::Walk::run(runtime, &name, &candidates, &into.first_block, into.list);
    if (ended != status::NOT_FOUND) return var_failure(VarError::Kind::EnumerationFailed, ended);

    const size_t count = candidates.size();
    if (count == 0) return var_failure(VarError::Kind::NoSuchVariable);
    // The candidates whose sizes are queried: the chosen one, whose content
    // is then read, or, with several and no id, all of them for the table of
    // their rows. With a single candidate the id is not looked at.
    size_t id = 0;
    const bool table = count > 1 && !var_id;
    if (count > 1 && var_id) {
        if (*var_id >= count) return var_failure(VarError::Kind::IdOutOfRange, *var_id, count - 1);
        id = static_cast<size_t>(*var_id);
    }
    // Tabs up to the size's column: four behind a name of up to 7 units, one
    // fewer for each further 8, one at least; then the size's "0x".
    static constexpr char four_tabs[] = "\t\t\t\t0x";
    const char* tabs = &four_tabs[min(name.size / 8, size_t{3})];
    if (table)
        console::print(PK_PACKED(
            "Multiple variables with same name detected:\nID\tVarName\t\t\t\tSize\t\n\n"));
    // Only the table gets past its last candidate: the chosen one is loaded.
    for (;; ++id) {
        // Whole, the table asks for an id.
        if (id == count) return var_failure(VarError::Kind::IdRequired);
        const VarEntry entry = candidates[id];
        // Refused answers, SUCCESS among them, are named in the message; in
        // the table, a refusal ends it where it stands.
        auto size = runtime.query_variable_size(entry.name.data(), entry.vendor);
        if (size.is_error()) return var_failure(VarError::Kind::SizeQueryFailed, size.error());
        if (!table) return load(runtime, entry, name, size.value(), into);
        // The rows are numbered by position, the ids that a re-run then
        // passes as VAR_ID. Every candidate's name is `name`.
        Text16 row;
        // Sixteen digits at most for the id and for the size.
        row.reserve(name.size + 44);
        row.append("0x").append_hex(id).append("\t").append(name).append(tabs);
        row.append_hex(size.value()).append("\t\n");
        console::print(row);
    }
}

}  // namespace pk
