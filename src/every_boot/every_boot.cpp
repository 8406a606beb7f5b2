#include "every_boot/every_boot.hpp"

#include "boot_options/device_path.hpp"
#include "boot_options/entry_options.hpp"
#include "boot_options/load_option.hpp"
#include "boot_options/load_order.hpp"
#include "boot_options/sysprep_number.hpp"
#include "char16/cut_and_compare.hpp"
#include "every_boot/every_boot_error.hpp"
#include "firmware/console.hpp"
#include "firmware/fatal.hpp"
#include "freestanding/packed_text.hpp"
#include "variables/lookup.hpp"

namespace pk {
namespace {

using Kind = EveryBootError::Kind;
using Variable = EveryBootError::Variable;

constexpr Guid global = uefi::global_variable_guid;
constexpr uint32_t entry_attributes =
    uefi::variable_non_volatile | uefi::variable_bootservice_access | uefi::variable_runtime_access;
// EFI_BOOT_OPTION_SUPPORT_SYSPREP, in the lowest byte of the UINT32.
constexpr uint8_t sysprep_support_bit = 0x10;
// A path that an entry can hold fits FilePathListLength, a UINT16; the walk
// through a path that the firmware hands over stops there.
constexpr size_t max_path_bytes = 0xFFFF;
// The description of every entry that --every_boot stores.
constexpr char16_t description[] = u"pokenv";
constexpr size_t description_units = sizeof description / 2 - 1;

constexpr auto& adding_heading = PK_PACKED("Error adding SysPrep entry:\n");
constexpr auto& removing_heading = PK_PACKED("Error removing SysPrep entries:\n");

// The whole content of a variable into `content`; false when there is no
// such variable.
Result<bool, EveryBootError> read_whole(RuntimeServiceCalls runtime, Variable variable,
                                        uint16_t number, Bytes& content) {
    const SysPrepName entry = sysprep_name(number);
    const char16_t* name = variable_name(variable, entry);
    // One refusal, filled in by whichever call fails.
    EveryBootError error =
        EveryBootError::failed(VarError::Kind::SizeQueryFailed, variable, number, status::SUCCESS);
    auto size = runtime.query_variable_size(name, global);
    if (size.is_error()) {
        if (size.error() == status::NOT_FOUND) return false;
        error.status = size.error();
        return fail(error);
    }
    content.clear();
    append_zeros(content, static_cast<size_t>(size.value()));
    auto read = runtime.get_variable(name, global, content.data(), size.value());
    if (read.is_error()) {
        error.variable_failure = VarError::Kind::ContentReadFailed;
        error.status = read.error();
    } else if (read.value().data_size != size.value()) {
        error.variable_failure = VarError::Kind::ReadSizeDiffers;
        error.var_size = size.value();
        error.read_size = read.value().data_size;
    } else {
        return true;
    }
    return fail(error);
}

// Stores `content` as the whole variable, or deletes the variable when
// there is none.
Result<void, EveryBootError> store_whole(RuntimeServiceCalls runtime, Variable variable,
                                         uint16_t number, const Bytes* content) {
    const SysPrepName entry = sysprep_name(number);
    const char16_t* name = variable_name(variable, entry);
    auto done = content != nullptr ? runtime.set_variable(name, global, entry_attributes,
                                                          content->size(), content->data())
                                   : runtime.delete_variable(name, global);
    if (done.is_ok()) return {};
    EveryBootError error =
        EveryBootError::failed(VarError::Kind::WriteFailed, variable, number, done.error());
    if (content == nullptr) error.kind = Kind::DeleteFailed;
    return fail(error);
}

// The order as stored; left empty when there is no SysPrepOrder.
Result<void, EveryBootError> read_order(RuntimeServiceCalls runtime, LoadOrder& order) {
    if (!TRY(read_whole(runtime, Variable::Order, 0, order.stored()))) return {};
    auto checked = order.check();
    if (checked.is_error())
        return fail(EveryBootError::from(Kind::OrderUnreadable, checked.error()));
    return {};
}

// Appends the UTF-16LE units up to the first zero unit or the end, as
// messages show text, then a zero unit; an odd last byte is no unit.
void append_shown(Text16& text, ByteSpan bytes) {
    for (size_t at = 0; at + 1 < bytes.size; at += 2) {
        const char16_t unit = read_le16(bytes.bytes + at);
        if (unit == 0) break;
        text.push_back(is_surrogate(unit) ? char16_t{0xFFFD} : unit);
    }
    text.push_back(0);
}

// The text that starts at `at` in `texts` and ends at a zero unit; `at`
// moves past that unit.
Text16View next_text(const Text16& texts, size_t& at) {
    const char16_t* start = texts.data() + at;
    size_t size = 0;
    while (start[size] != 0) ++size;
    at += size + 1;
    return Text16View{start, size};
}

// Walks the store, then reads every SysPrep#### of the global GUID in the
// walk's order; each whose first path is `image_path`, byte for byte, is
// this image's. An entry whose stored bytes do not parse is nobody's.
//
// To add an entry (`taken` given), every number goes into `taken`, and an
// entry of this image refuses the addition: a second entry would run it
// twice at every boot, with other settings each run undoing the other's
// writes and resetting. To remove them, each entry of this image goes into
// `found`: its number as one unit, then its description and its options as
// shown, each ended by a zero unit.
Result<void, EveryBootError> scan_entries(RuntimeServiceCalls runtime, ByteSpan image_path,
                                          TakenNumbers* taken, Text16& found) {
    auto store = list_variables(runtime);
    if (store.is_error())
        return fail(EveryBootError::failed(VarError::Kind::EnumerationFailed, Variable::Entry, 0,
                                           store.error()));
    Bytes stored;
    for (const VarEntry& entry : store.value()) {
        if (!(entry.vendor == global)) continue;
        // The name ends at its first zero unit: units the firmware left
        // behind it must not hide a number that is taken, or a new entry
        // would overwrite another one.
        size_t length = 0;
        while (length < entry.name.size() && entry.name[length] != 0) ++length;
        if (length == entry.name.size()) continue;
        const Optional<uint16_t> number = sysprep_number(Units16{entry.name.data(), length});
        if (!number) continue;
        if (taken != nullptr) taken->take(*number);
        if (!TRY(read_whole(runtime, Variable::Entry, *number, stored))) continue;
        auto option = parse_load_option(span_of(stored));
        if (option.is_error() || !starts_image(option.value(), image_path)) continue;
        if (taken != nullptr) {
            EveryBootError error = EveryBootError::of(Kind::AlreadyAdded);
            error.number = *number;
            return fail(error);
        }
        found.push_back(static_cast<char16_t>(*number));
        append_shown(found, option.value().description);
        append_shown(found, option.value().optional_data);
    }
    return {};
}

// The whole device path of the running image: its device's path without
// the end node, then its file path on that device. An entry that starts
// this image holds exactly these bytes as its first path.
Result<void, EveryBootError> running_image_path(BootServiceCalls boot, Handle image, Bytes& path) {
    auto loaded = boot.open_loaded_image(image, OpenMode::Shared);
    if (loaded.is_error())
        return fail(EveryBootError::with_status(Kind::LoadedImageFailed, loaded.error()));
    if (!loaded.value())
        fatal(PK_PACKED("OpenProtocol reported success but gave no LoadedImage protocol"));
    const Handle device = loaded.value()->device_handle;
    const uint8_t* file_path = loaded.value()->file_path;
    // Copied before the close. A shared open holds nothing, so a close that
    // fails changes nothing for the run.
    Bytes file;
    EveryBootError refusal = EveryBootError::of(Kind::NoImageFile);
    bool copied = false;
    if (file_path != nullptr) {
        auto size = device_path_size(ByteSpan{file_path, max_path_bytes});
        if (size.is_ok()) {
            append_bytes(file, ByteSpan{file_path, size.value()});
            copied = true;
        } else {
            refusal = EveryBootError::from(Kind::ImagePath, size.error());
        }
    }
    (void)boot.close_loaded_image(image);
    if (!copied) return fail(refusal);

    auto opened = boot.open_device_path(device, image);
    if (opened.is_error())
        return fail(EveryBootError::with_status(Kind::DevicePathFailed, opened.error()));
    if (!opened.value())
        fatal(PK_PACKED("OpenProtocol reported success but gave no DevicePath protocol"));
    // Joined straight from the firmware's path, before its close.
    auto joined = image_device_path(ByteSpan{*opened.value(), max_path_bytes}, span_of(file), path);
    (void)boot.close_device_path(device, image);
    if (joined.is_error()) return fail(EveryBootError::from(Kind::ImagePath, joined.error()));
    return {};
}

// Refuses a firmware whose BootOptionSupport lacks the system-preparation
// bit, or that has none: such a boot manager never starts SysPrep entries.
[[gnu::noinline]] Result<void, EveryBootError> check_sysprep_support(RuntimeServiceCalls runtime) {
    Bytes support;
    if (!TRY(read_whole(runtime, Variable::Support, 0, support)))
        return fail(EveryBootError::of(Kind::SupportUnknown));
    // Variables are never empty; the bit is in the first byte of the UINT32.
    if (support.empty() || (support[0] & sysprep_support_bit) == 0)
        return fail(EveryBootError::of(Kind::NotSupported));
    return {};
}

void print_entry_line(const char* lead, uint16_t number, Text16View entry_description,
                      const char* middle, Text16View options) {
    const SysPrepName name = sysprep_name(number);
    console::Writer line;
    line.put(lead).put(Text16View{name.units, SysPrepName::length}).put(" \"");
    line.put(entry_description).put("\"").put(middle).put(options).put("\n").finish();
}

// Every refusal ends the run here: under its heading, with EFI_ABORTED.
Status refused(const char* heading, const EveryBootError& error) {
    console::print(heading);
    console::print(message(error));
    console::print("\n");
    return status::ABORTED;
}

Status refused(const char* heading, Kind kind, BootOptionError reason) {
    return refused(heading, EveryBootError::from(kind, reason));
}

// What either switch builds, released together at the run's one end.
struct Buffers {
    Bytes image_path;
    Bytes options;  // the new entry's optional data
    Bytes option;   // the new entry
    LoadOrder order;
    Text16 texts;  // the new entry's options as shown, or the entries found
};

}  // namespace

// Each step's refusal goes straight to its exit: passed on through results
// it would be copied once per step. Both switches share the steps they have
// in common, so that the code of each is in the image once.
[[gnu::noinline]] Status every_boot(SystemTableCalls system, Args& args,
                                    RequestsCheck requests_pass) {
    const bool adding = args.every_boot;
    const char* const heading = adding ? adding_heading : removing_heading;
    const RuntimeServiceCalls runtime = system.runtime_services();
    Buffers made;
    if (adding) {
        // The optional data: the command line's words behind the program's
        // name but those that selected every_boot.
        auto data = entry_options_data(args.entry_words, args.every_boot_words, made.options);
        if (data.is_error()) return refused(heading, Kind::BootOption, data.error());
        auto supported = check_sysprep_support(runtime);
        if (supported.is_error()) return refused(heading, supported.error());
    }
    auto path =
        running_image_path(system.boot_services(), firmware::image_handle(), made.image_path);
    if (path.is_error()) return refused(heading, path.error());
    // The requests' result lines are not shown: they would tell of this
    // store, not of the boots where the entry runs.
    if (adding && !requests_pass(runtime, args)) return status::ABORTED;

    // Adding: the lowest number that no SysPrep#### variable and no
    // SysPrepOrder listing holds yet. Removing: the entries of this image.
    TakenNumbers taken(adding);
    const Text16& found = made.texts;
    auto scanned =
        scan_entries(runtime, span_of(made.image_path), adding ? &taken : nullptr, made.texts);
    if (scanned.is_error()) return refused(heading, scanned.error());
    if (!adding && found.empty()) return status::SUCCESS;
    LoadOrder& order = made.order;
    auto read = read_order(runtime, order);
    if (read.is_error()) return refused(heading, read.error());

    if (!adding) {
        // Every entry of this image goes: first out of SysPrepOrder, so that
        // an entry whose deletion fails no longer runs, then each entry,
        // with its line.
        size_t unlisted = 0;
        for (size_t at = 0; at < found.size();) {
            unlisted += order.remove(found[at++]);
            next_text(found, at);
            next_text(found, at);
        }
        // An order with no number left is deleted, since no variable holds
        // no data; one that lists none of them stays as it is.
        if (unlisted > 0) {
            auto listed = store_whole(runtime, Variable::Order, 0,
                                      order.bytes().empty() ? nullptr : &order.bytes());
            if (listed.is_error()) return refused(heading, listed.error());
        }
        for (size_t at = 0; at < found.size();) {
            const uint16_t number = found[at++];
            const Text16View entry_description = next_text(found, at);
            const Text16View options = next_text(found, at);
            auto deleted = store_whole(runtime, Variable::Entry, number, nullptr);
            if (deleted.is_error()) return refused(heading, deleted.error());
            print_entry_line("Removed ", number, entry_description, PK_PACKED(" with options: "),
                             options);
        }
        return status::SUCCESS;
    }

    for (size_t i = 0; i < order.size(); ++i) taken.take(order[i]);
    auto free = taken.lowest_free();
    if (free.is_error()) return refused(heading, Kind::BootOption, free.error());
    const uint16_t number = free.value();
    auto built = build_load_option(load_option_active, Units16{description, description_units},
                                   span_of(made.image_path), span_of(made.options), made.option);
    if (built.is_error()) return refused(heading, Kind::BootOption, built.error());
    order.append(number);

    // The entry first, then the order: the boot manager never finds a
    // listing without its entry.
    auto stored = store_whole(runtime, Variable::Entry, number, &made.option);
    if (stored.is_error()) return refused(heading, stored.error());
    auto listed = store_whole(runtime, Variable::Order, 0, &order.bytes());
    if (listed.is_error()) {
        // An entry that no order lists never runs, but it would take the
        // number: it is deleted again.
        EveryBootError error =
            EveryBootError::with_status(Kind::OrderWriteFailed, listed.error().status);
        error.number = number;
        auto deleted = store_whole(runtime, Variable::Entry, number, nullptr);
        if (deleted.is_error()) {
            error.kind = Kind::OrderWriteFailedEntryLeft;
            error.delete_status = deleted.error().status;
        }
        return refused(heading, error);
    }
    append_shown(made.texts, span_of(made.options));
    size_t at = 0;
    print_entry_line("Added ", number, Text16View{description, description_units},
                     PK_PACKED(" to SysPrepOrder with options: "), next_text(made.texts, at));
    return status::SUCCESS;
}

}  // namespace pk
