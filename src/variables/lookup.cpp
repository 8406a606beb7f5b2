#include "variables/lookup.hpp"

#include "char16/cut_and_compare.hpp"
#include "firmware/console.hpp"

namespace pk {
namespace {

// Beyond this many units the name buffer's size in bytes, guard unit
// included, no longer fits a size_t.
constexpr uint64_t max_name_units = static_cast<uint64_t>(SIZE_MAX) / sizeof(char16_t) - 1;

VarEntry entry_from(const Vector<char16_t>& buffer, size_t usable, const Guid& vendor) {
    VarEntry entry{Vector<char16_t>(), vendor};
    for (size_t i = 0; i < usable; ++i) {
        entry.name.push_back(buffer[i]);
        if (buffer[i] == 0) break;
    }
    return entry;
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
    Bytes content = Bytes::filled(static_cast<size_t>(size), 0);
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

bool same_entry(const VarEntry& a, const VarEntry& b) {
    return a.vendor == b.vendor && a.name == b.name;
}

}  // namespace

Result<Vector<VarEntry>, Status> list_variables(RuntimeServiceCalls runtime) {
    Vector<VarEntry> entries;
    // The units offered to the firmware, plus one zero unit behind them that
    // it is not told about: a returned name that fills the buffer without a
    // zero unit still ends inside our memory when the next call reads it.
    // The walk starts from the empty name and the zero GUID.
    const VarEntry start{Vector<char16_t>::filled(1, 0), Guid{}};
    Vector<char16_t> buffer = Vector<char16_t>::filled(2, 0);
    Guid vendor{};
    // A store holds each name and GUID once. An answer that repeats the name
    // and GUID the call was given did not move on; one that repeats an
    // earlier entry went round in a circle; either walk would never end. Each
    // new entry is compared with the one before it and with a checkpoint that
    // moves on each time the list has doubled, which finds any circle within
    // a few rounds at two comparisons per name.
    size_t checkpoint = 0;
    size_t checkpoint_span = 1;
    for (;;) {
        size_t usable = buffer.size() - 1;
        NameStep step = TRY(runtime.next_variable_name(
            buffer.data(), static_cast<uint64_t>(usable) * sizeof(char16_t), vendor));
        switch (step.kind) {
            case NameStep::Kind::Name: {
                VarEntry entry = entry_from(buffer, usable, vendor);
                const size_t at = entries.size();
                const VarEntry& given = at == 0 ? start : entries[at - 1];
                if (same_entry(entry, given) || (at > 0 && same_entry(entry, entries[checkpoint])))
                    return fail(status::SUCCESS);
                entries.push_back(move(entry));
                if (at - checkpoint == checkpoint_span) {
                    checkpoint = at;
                    checkpoint_span *= 2;
                }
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
                const VarEntry& given = entries.empty() ? start : entries.back();
                Vector<char16_t> grown = Vector<char16_t>::filled(static_cast<size_t>(wanted) + 1, 0);
                for (size_t i = 0; i < given.name.size(); ++i) grown[i] = given.name[i];
                buffer = move(grown);
                vendor = given.vendor;
                break;
            }
            case NameStep::Kind::End:
                return entries;
        }
    }
}

bool name_matches(const VarEntry& entry, Text16View name) {
    if (entry.name.size() != name.size + 1 || entry.name.back() != 0) return false;
    for (size_t i = 0; i < name.size; ++i)
        if (is_surrogate(entry.name[i]) || entry.name[i] != name[i]) return false;
    return true;
}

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
    Vector<VarEntry> candidates;
    {
        auto store = list_variables(runtime);
        if (store.is_error())
            return fail(VarError{.kind = VarError::Kind::EnumerationFailed, .status = store.error()});
        for (VarEntry& entry : store.value())
            if (name_matches(entry, name)) candidates.push_back(move(entry));
    }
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
