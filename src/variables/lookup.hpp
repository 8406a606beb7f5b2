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

// The store in the firmware's order: one record per variable (GUID, unit
// count, units) packed behind the one before, in blocks the list owns and
// never moves while it grows.
class VarList {
    struct Block {
        Block* next;
        uint8_t* end;  // behind its last record
        size_t bytes;  // the header included
    };
    // A record's header; its units follow, padded to a multiple of sixteen
    // bytes.
    struct Record {
        Guid vendor;
        uint64_t count;
    };
    static size_t record_bytes(size_t count) {
        return sizeof(Record) + padded_units(count) * sizeof(char16_t);
    }

public:
    // What add may read and write of a name of `count` units.
    static size_t padded_units(size_t count) { return count <= 16 ? 16 : (count + 7) & ~size_t{7}; }

    class Iterator {
    public:
        VarEntry operator*() const {
            const auto* record = reinterpret_cast<const Record*>(at_);
            return VarEntry{EntryName{reinterpret_cast<const char16_t*>(record + 1),
                                      static_cast<size_t>(record->count)},
                            record->vendor};
        }
        Iterator& operator++() {
            at_ += record_bytes(static_cast<size_t>(reinterpret_cast<const Record*>(at_)->count));
            if (at_ == block_->end) {
                block_ = block_->next;
                at_ = block_ == nullptr ? nullptr : reinterpret_cast<const uint8_t*>(block_ + 1);
            }
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        friend class VarList;
        Iterator(const Block* block, const uint8_t* at) : block_(block), at_(at) {}
        const Block* block_;
        const uint8_t* at_;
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

    // Keeps `count` units from `units` and `vendor` as the next entry, and
    // answers it. It may read `units` as far as padded_units(count).
    VarEntry add(const char16_t* units, size_t count, const Guid& vendor);

private:
    Block* first_ = nullptr;
    Block* last_ = nullptr;
    uint8_t* room_ = nullptr;
    uint8_t* room_end_ = nullptr;
    size_t count_ = 0;
};

// The variable a lookup settled on; the caller owns it.
struct LoadedVar {
    Text16 name;
    // Exactly as long as the size query reported and the content read
    // confirmed: the variable size.
    Bytes content;
    Guid vendor;
    // As the content read returned them, to be stored back untouched.
    uint32_t attributes;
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
// loads the only one or the one at position `var_id`. With several and no
// id, prints the table of them and fails with IdRequired.
Result<LoadedVar, VarError> find_variable(RuntimeServiceCalls runtime, Text16View name,
                                          Optional<uint64_t> var_id);

}  // namespace pk
