#include "variables/lookup.hpp"

#include "char16/cut_and_compare.hpp"
#include "firmware/console.hpp"

// The walk's hot path is compiled into one loop.
#define POKENV_HOT inline __attribute__((always_inline))

namespace pk {
namespace {

// Beyond this many units the name buffer's size in bytes, guard unit
// included, no longer fits a size_t.
constexpr uint64_t max_name_units = static_cast<uint64_t>(SIZE_MAX) / sizeof(char16_t) - 1;

// How many units of the walk buffer an entry keeps: the size the firmware
// reported, when it ends on a zero unit inside the offered units (this
// spares a search); otherwise up to and including the first zero unit, or
// all offered units when there is none.
POKENV_HOT size_t kept_units(const char16_t* buffer, size_t usable, uint64_t reported_bytes) {
    const uint64_t reported = reported_bytes / sizeof(char16_t);
    if (reported - 1 < usable && buffer[reported - 1] == 0) return static_cast<size_t>(reported);
    for (size_t i = 0; i < usable; ++i)
        if (buffer[i] == 0) return i + 1;
    return usable;
}

// name_matches, inlined into the filter.
POKENV_HOT bool matches(const VarEntry& entry, Text16View name) {
    // The unit behind the name first: most names of the store fail there.
    if (entry.name.size() <= name.size || entry.name[name.size] != 0) return false;
    for (size_t i = 0; i < name.size; ++i) {
        char16_t unit = entry.name[i];
        if (unit != name[i] || unit == 0 || is_surrogate(unit)) return false;
    }
    return true;
}

// A candidate's name without its zero unit.
Text16View shown_name(const VarEntry& entry) {
    return Text16View{entry.name.data(), entry.name.size() - 1};
}

VarError with_status(VarError::Kind kind, Status code, const VarEntry& entry) {
    return VarError{.kind = kind, .status = code, .name = Text16(shown_name(entry))};
}

// Insertion sort: stable, and the candidates of one name are few.
void sort_by_vendor(Vector<VarEntry>& entries) {
    for (size_t i = 1; i < entries.size(); ++i) {
        VarEntry moving = move(entries[i]);
        size_t at = i;
        for (; at > 0 && guid_less(moving.vendor, entries[at - 1].vendor); --at)
            entries[at] = move(entries[at - 1]);
        entries[at] = move(moving);
    }
}

// Refused answers, SUCCESS among them, are named in the message.
Result<uint64_t, VarError> query_size(RuntimeServiceCalls runtime, const VarEntry& entry) {
    auto size = runtime.query_variable_size(entry.name.data(), entry.vendor);
    if (size.is_error())
        return fail(with_status(VarError::Kind::SizeQueryFailed, size.error(), entry));
    return size.value();
}

const char* tab_run(size_t name_units) {
    if (name_units < 8) return "\t\t\t\t";
    if (name_units < 16) return "\t\t\t";
    if (name_units < 24) return "\t\t";
    return "\t";
}

// The rows are numbered by position, the ids that a re-run then passes as
// VAR_ID. A failing size query ends the table where it stands.
Result<void, VarError> print_table(RuntimeServiceCalls runtime,
                                   const Vector<VarEntry>& candidates) {
    console::print("Multiple variables with same name detected:\n");
    console::print("ID\tVarName\t\t\t\tSize\t\n");
    console::print("\n");
    for (size_t id = 0; id < candidates.size(); ++id) {
        uint64_t size = TRY(query_size(runtime, candidates[id]));
        Text16View name = shown_name(candidates[id]);
        Text16 row = Text16::from_ascii("0x");
        row.append_hex(id).append("\t").append(name).append(tab_run(name.size));
        row.append("0x").append_hex(size).append("\t\n");
        console::print(row);
    }
    return {};
}

Result<LoadedVar, VarError> load(RuntimeServiceCalls runtime, const VarEntry& entry) {
    uint64_t size = TRY(query_size(runtime, entry));
    Bytes content = Bytes::zero_filled(static_cast<size_t>(size));
    auto read = runtime.get_variable(entry.name.data(), entry.vendor, content.data(), size);
    if (read.is_error())
        return fail(with_status(VarError::Kind::ContentReadFailed, read.error(), entry));
    // A smaller DataSize leaves bytes of the buffer that the variable does not
    // hold, a larger one claims bytes that did not fit: either content, shown
    // or stored back, would not be the variable's.
    if (read.value().data_size != size)
        return fail(VarError{.kind = VarError::Kind::ReadSizeDiffers,
                             .name = Text16(shown_name(entry)),
                             .var_size = size,
                             .read_size = read.value().data_size});
    return LoadedVar{Text16(shown_name(entry)), move(content), entry.vendor,
                     read.value().attributes};
}

// The units of an entry's name up to and including its first zero unit, or
// all of them when it has none.
size_t name_length(const EntryName& name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == 0) return i + 1;
    return name.size();
}

// The GUID first, as two eight-byte words: it tells most entries apart at
// once.
POKENV_HOT bool same_entry(const VarEntry& a, const VarEntry& b) {
    static_assert(sizeof(Guid) == 16, "a GUID is its 16 bytes");
    uint64_t x[2], y[2];
    __builtin_memcpy(x, &a.vendor, 16);
    __builtin_memcpy(y, &b.vendor, 16);
    if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0) return false;
    const size_t length = name_length(a.name);
    if (length != name_length(b.name)) return false;
    for (size_t i = 0; i < length; ++i)
        if (a.name[i] != b.name[i]) return false;
    return true;
}

}  // namespace

namespace {

// Sixteen bytes a step: names are short, and a memcpy call would cost more
// than these few steps. no_builtin keeps the loop from becoming that call.
[[clang::no_builtin]] POKENV_HOT void copy_units(char16_t* to, const char16_t* from, size_t count) {
    // Most names fit the first two steps, taken without a test.
    __builtin_memcpy(to, from, 32);
    for (size_t i = 16; i < count; i += 8) __builtin_memcpy(to + i, from + i, 16);
}

}  // namespace

VarList::VarList(VarList&& other) noexcept
    : first_(other.first_),
      last_(other.last_),
      room_(other.room_),
      room_end_(other.room_end_),
      count_(other.count_) {
    other.first_ = other.last_ = nullptr;
    other.room_ = other.room_end_ = nullptr;
    other.count_ = 0;
}

VarList::~VarList() {
    while (first_ != nullptr) {
        Block* next = first_->next;
        release(first_);
        first_ = next;
    }
}

VarList::Iterator VarList::begin() const {
    if (count_ == 0) return end();
    return Iterator(first_, reinterpret_cast<const uint8_t*>(first_ + 1));
}

[[clang::no_builtin]] POKENV_HOT VarEntry VarList::add(const char16_t* units, size_t count,
                                                       const Guid& vendor) {
    const size_t bytes = record_bytes(count);
    if (static_cast<size_t>(room_end_ - room_) < bytes) {
        // Each block twice the last, so a walk takes few allocations.
        size_t block_bytes = last_ == nullptr ? 4096 : 2 * last_->bytes;
        if (block_bytes < sizeof(Block) + bytes) block_bytes = sizeof(Block) + bytes;
        auto* block = static_cast<Block*>(allocate(block_bytes));
        *block = Block{nullptr, nullptr, block_bytes};
        if (last_ == nullptr)
            first_ = block;
        else
            last_->next = block;
        last_ = block;
        room_ = reinterpret_cast<uint8_t*>(block + 1);
        room_end_ = reinterpret_cast<uint8_t*>(block) + block_bytes;
    }
    auto* record = reinterpret_cast<Record*>(room_);
    record->vendor = vendor;
    record->count = count;
    copy_units(reinterpret_cast<char16_t*>(record + 1), units, count);
    room_ += bytes;
    last_->end = room_;
    ++count_;
    return VarEntry{EntryName{reinterpret_cast<const char16_t*>(record + 1), count}, vendor};
}

namespace {

// The one walk of a request: every name the firmware reports is added to
// the list in its order, then shown to `look` while it is at hand.
template <typename Look>
[[clang::no_builtin]] POKENV_HOT Result<VarList, Status> walk_store(RuntimeServiceCalls runtime,
                                                                    Look look) {
    VarList entries;
    // The units offered to the firmware, plus one zero unit behind them that
    // it is not told about: a returned name that fills the buffer without a
    // zero unit still ends inside our memory when the next call reads it.
    // The walk starts from the empty name and the zero GUID. The allocation
    // reaches on to padded_units, which VarList::add may read.
    static constexpr char16_t empty_name = 0;
    const VarEntry start{EntryName{&empty_name, 1}, Guid{}};
    size_t usable = 1;
    Vector<char16_t> buffer = Vector<char16_t>::zero_filled(VarList::padded_units(usable + 1));
    Guid vendor{};
    // A store holds each name and GUID once. An answer that repeats the name
    // and GUID the call was given did not move on; one that repeats an
    // earlier entry went round in a circle; either walk would never end. Each
    // new entry is compared with the one before it and with a checkpoint that
    // moves on each time the list has doubled, which finds any circle within
    // a few rounds at two comparisons per name.
    size_t checkpoint = 0;
    size_t checkpoint_span = 1;
    VarEntry given = start;  // the name and GUID the next call is given
    VarEntry checkpoint_entry = start;
    for (;;) {
        NameStep step = TRY(runtime.next_variable_name(
            buffer.data(), static_cast<uint64_t>(usable) * sizeof(char16_t), vendor));
        switch (step.kind) {
            case NameStep::Kind::Name: {
                const VarEntry entry{EntryName{buffer.data(), kept_units(buffer.data(), usable,
                                                                         step.reported_bytes)},
                                     vendor};
                const size_t at = entries.size();
                if (same_entry(entry, given) || (at > 0 && same_entry(entry, checkpoint_entry)))
                    return fail(status::SUCCESS);
                given = entries.add(entry.name.data(), entry.name.size(), vendor);
                if (at == 0) checkpoint_entry = given;
                if (at - checkpoint == checkpoint_span) {
                    checkpoint = at;
                    checkpoint_entry = given;
                    checkpoint_span *= 2;
                }
                look(given);
                break;
            }
            case NameStep::Kind::SizeAsked: {
                uint64_t wanted = step.asked_bytes / 2 + step.asked_bytes % 2;
                // Asking for no more than it was given would repeat forever;
                // the walk ends with the firmware's own answer.
                if (wanted <= usable || wanted > max_name_units)
                    return fail(status::BUFFER_TOO_SMALL);
                // The call is repeated from the previous name and GUID, put
                // back in front of zero units: a firmware that wrote the next
                // name although it asked for more room would otherwise make
                // the walk skip that name.
                usable = static_cast<size_t>(wanted);
                Vector<char16_t> grown =
                    Vector<char16_t>::zero_filled(VarList::padded_units(usable + 1));
                const size_t length = name_length(given.name);
                for (size_t i = 0; i < length; ++i) grown[i] = given.name[i];
                buffer = move(grown);
                vendor = given.vendor;
                break;
            }
            case NameStep::Kind::End:
                return entries;
        }
    }
}

}  // namespace

Result<VarList, Status> list_variables(RuntimeServiceCalls runtime) {
    return walk_store(runtime, [](const VarEntry&) {});
}

bool name_matches(const VarEntry& entry, Text16View name) { return matches(entry, name); }

bool guid_less(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return a.data4[i] < b.data4[i];
    return false;
}

Result<LoadedVar, VarError> find_variable(RuntimeServiceCalls runtime, Text16View name,
                                          Optional<uint64_t> var_id) {
    // The candidates are picked as the walk goes: the list is whole and in
    // the firmware's order before they are sorted. Their units stay in the
    // list's storage.
    Vector<VarEntry> candidates;
    auto store = walk_store(runtime, [&](const VarEntry& entry) {
        if (matches(entry, name))
            candidates.push_back(
                VarEntry{EntryName{entry.name.units, name.size + 1}, entry.vendor});
    });
    if (store.is_error())
        return fail(VarError{.kind = VarError::Kind::EnumerationFailed, .status = store.error()});
    sort_by_vendor(candidates);

    if (candidates.empty()) return fail(VarError{.kind = VarError::Kind::NoSuchVariable});
    size_t chosen = 0;
    // With a single candidate the id is not looked at.
    if (candidates.size() > 1) {
        if (!var_id) {
            TRY(print_table(runtime, candidates));
            return fail(VarError{.kind = VarError::Kind::IdRequired});
        }
        if (*var_id >= candidates.size())
            return fail(VarError{.kind = VarError::Kind::IdOutOfRange,
                                 .id = *var_id,
                                 .candidates = candidates.size()});
        chosen = static_cast<size_t>(*var_id);
    }
    return load(runtime, candidates[chosen]);
}

}  // namespace pk
