#pragma once
// Finding a variable by name (and, among several of that name, by id) in the
// firmware's variable store, and loading it.

#include "firmware/services.hpp"
#include "freestanding/optional.hpp"
#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"
#include "freestanding/vector.hpp"
#include "variables/var_error.hpp"

namespace pk {

// A name's units where the walk stored them, in the list's name storage.
struct EntryName {
    const char16_t* units;
    size_t count;

    const char16_t* data() const { return units; }
    size_t size() const { return count; }
    char16_t operator[](size_t index) const { return units[index]; }
    bool empty() const { return count == 0; }
    char16_t back() const { return units[count - 1]; }
};

// One variable as GetNextVariableName reported it.
struct VarEntry {
    // The units as returned, up to and including the first zero unit. When
    // the size the firmware reported back ends on a zero unit, that many
    // units are kept; a zero unit earlier among them still ends the name.
    // A name that filled the buffer without a zero unit is kept without
    // one, which no requested name can equal.
    EntryName name;
    Guid vendor;
};

// The store in the firmware's order: one record of fixed size per variable
// (GUID, size of the name, units), in blocks the list owns and never moves
// while it grows. A name longer than a record holds lives in storage of its
// own, the record pointing there.
class VarList {
    // The units a record holds itself, zero unit included.
    static constexpr size_t record_units = 32;

    struct Record {
        Guid vendor;
        uint64_t bytes;  // of the units kept: twice their count
        // The name, or for a longer one where its units are.
        char16_t units[record_units];
    };
    static_assert(sizeof(Record) == 88, "records are packed without padding");
    // A block's records follow its header. The first is not listed: it
    // repeats the entry before the block (the walk's start for the first
    // block), so that every record has the one before it right behind it.
    struct Block {
        Block* next;
        Record* end;  // behind its last record
    };
    // Storage of a long name; its units follow.
    struct LongName {
        LongName* next;
    };
    static Record* first_record(Block* block) { return reinterpret_cast<Record*>(block + 1) + 1; }
    static VarEntry entry_of(const Record& record) {
        const char16_t* units = record.units;
        if (record.bytes > sizeof record.units)
            __builtin_memcpy(&units, record.units, sizeof units);
        return VarEntry{EntryName{units, static_cast<size_t>(record.bytes / sizeof(char16_t))},
                        record.vendor};
    }

public:
    class Iterator {
    public:
        VarEntry operator*() const { return entry_of(*at_); }
        Iterator& operator++() {
            if (++at_ == block_->end) {
                block_ = block_->next;
                at_ = block_ == nullptr ? nullptr : first_record(block_);
            }
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        friend class VarList;
        Iterator(Block* block, const Record* at) : block_(block), at_(at) {}
        Block* block_;
        const Record* at_;
    };

    VarList() = default;
    VarList(VarList&& other) noexcept;
    VarList(const VarList&) = delete;
    VarList& operator=(const VarList&) = delete;
    VarList& operator=(VarList&&) = delete;
    ~VarList();

    size_t size() const { return count_; }
    Iterator begin() const;
    Iterator end() const { return Iterator(nullptr, nullptr); }

    // The walk that fills a list; defined with the lookup.
    class Walk;

    // The first block's records, its start record included; each next block
    // holds as many as all blocks before it. The first two stay below 4 KiB
    // and hold the 60 or so variables of OVMF's store: OVMF gives larger pool
    // blocks pages of their own, and its walks measured slower with them.
    static constexpr size_t first_block_records = 40;
    // Room for the first block where the list's owner keeps it, in its own
    // frame.
    struct FirstBlock {
        alignas(Block) unsigned char bytes[sizeof(Block) + first_block_records * sizeof(Record)];
    };

private:
    Block* first_ = nullptr;
    // The first block when it lives in the caller's frame: not released.
    Block* borrowed_ = nullptr;
    LongName* long_names_ = nullptr;
    size_t count_ = 0;
};

// The name buffer of the walk first offers this many units; the firmware
// asks for more only for a longer name.
constexpr size_t first_name_units = 256;

// The variable a lookup settled on, loaded where the caller keeps it,
// together with the walk's list, in whose storage its name stays.
struct LoadedVar {
    // The name as the store reported it, with the zero unit behind it that
    // the firmware takes.
    Text16View name;
    // Exactly as long as the size query reported and the content read
    // confirmed: the variable size.
    Bytes content;
    Guid vendor;
    // As the content read returned them, to be stored back untouched. Set,
    // as the vendor is, only by a lookup that found the variable.
    uint32_t attributes;

    VarList::FirstBlock first_block;
    VarList list;
};

// The whole store in the firmware's order, or the status that ended the walk
// early: SUCCESS when the firmware gave a name and GUID already listed, or
// the ones it was given, which would never let the walk end.
Result<VarList, Status> list_variables(RuntimeServiceCalls runtime);

// True when `entry` is a valid name (zero-terminated, no surrogate units)
// equal to `name` unit for unit; a `name` holding a zero unit equals none.
bool name_matches(const VarEntry& entry, Text16View name);

// Data1, Data2 and Data3 as numbers, then the Data4 bytes: the order of the
// GUIDs' canonical texts.
bool guid_less(const Guid& a, const Guid& b);

// Walks the store, keeps the variables named `name`, orders them by GUID and
// loads the only one or the one at position `var_id` into `into`. With several and no
// id, prints the table of them and fails with IdRequired.
// Errors name the variable by `name`.
Result<void, VarError> find_variable(RuntimeServiceCalls runtime, const Text16View& name,
                                     Optional<uint64_t> var_id, LoadedVar& into);

// The same, but its errors are left for the caller to name (name_failure),
// which then names all of its own failures in one place.
Result<void, VarError> look_up_variable(RuntimeServiceCalls runtime, const Text16View& name,
                                        Optional<uint64_t> var_id, LoadedVar& into);

}  // namespace pk
