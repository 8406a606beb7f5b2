#include "every_boot/every_boot.hpp"

#include "boot_options/device_path.hpp"
#include "boot_options/entry_options.hpp"
#include "boot_options/load_option.hpp"
#include "boot_options/load_order.hpp"
#include "boot_options/sysprep_number.hpp"
#include "char16/cut_and_compare.hpp"
#include "firmware/fatal.hpp"
#include "variables/lookup.hpp"

namespace pk {
namespace {

using Kind = EveryBootError::Kind;

constexpr Guid global = uefi::global_variable_guid;
constexpr uint32_t entry_attributes =
    uefi::variable_non_volatile | uefi::variable_bootservice_access | uefi::variable_runtime_access;
constexpr char16_t order_name[] = u"SysPrepOrder";
constexpr char16_t support_name[] = u"BootOptionSupport";
// EFI_BOOT_OPTION_SUPPORT_SYSPREP, in the lowest byte of the UINT32.
constexpr uint8_t sysprep_support_bit = 0x10;
// A path that an entry can hold fits FilePathListLength, a UINT16; the walk
// through a path that the firmware hands over stops there.
constexpr size_t max_path_bytes = 0xFFFF;

using Variable = EveryBootError::Variable;

// The firmware's name of a variable the entries are kept in; `entry` holds
// the name of entry `number` when it is one.
const char16_t* name_of(Variable variable, const SysPrepName& entry) {
    if (variable == Variable::Order) return order_name;
    if (variable == Variable::Support) return support_name;
    return entry.units;
}

// The whole content of a variable into `content`; false when there is no
// such variable.
Result<bool, EveryBootError> read_whole(RuntimeServiceCalls runtime, Variable variable,
                                        uint16_t number, Bytes& content) {
    const SysPrepName entry = sysprep_name(number);
    const char16_t* name = name_of(variable, entry);
    auto size = runtime.query_variable_size(name, global);
    if (size.is_error()) {
        if (size.error() == status::NOT_FOUND) return false;
        return fail(EveryBootError::failed(VarError::Kind::SizeQueryFailed, variable, number,
                                           size.error()));
    }
    content = Bytes::zero_filled(static_cast<size_t>(size.value()));
    auto read = runtime.get_variable(name, global, content.data(), size.value());
    if (read.is_error())
        return fail(EveryBootError::failed(VarError::Kind::ContentReadFailed, variable, number,
                                           read.error()));
    if (read.value().data_size != size.value()) {
        EveryBootError error = EveryBootError::failed(VarError::Kind::ReadSizeDiffers, variable,
                                                      number, status::SUCCESS);
        error.var_size = size.value();
        error.read_size = read.value().data_size;
        return fail(error);
    }
    return true;
}

// Stores `content` as the whole variable, or deletes the variable when
// there is none.
Result<void, EveryBootError> store_whole(RuntimeServiceCalls runtime, Variable variable,
                                         uint16_t number, const Bytes* content) {
    const SysPrepName entry = sysprep_name(number);
    const char16_t* name = name_of(variable, entry);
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
    Bytes stored;
    if (!TRY(read_whole(runtime, Variable::Order, 0, stored))) return {};
    auto parsed = LoadOrder::parse(span_of(stored));
    if (parsed.is_error()) return fail(EveryBootError::from(Kind::OrderUnreadable, parsed.error()));
    order = parsed.release_value();
    return {};
}

// UTF-16LE units up to the first zero unit or the end, as messages show
// text; an odd last byte is no unit.
Text16 shown_units(ByteSpan bytes) {
    Text16 units;
    for (size_t at = 0; at + 1 < bytes.size; at += 2) {
        const char16_t unit = read_le16(bytes.bytes + at);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return message_text(units);
}

// The numbers of every SysPrep#### variable of the global GUID into
// `taken`, in the order of the store's walk. Then the entries are read in
// that order, and each whose first path is `image_path`, byte for byte, goes
// into `found`; with `first_only` the reads stop at the first. An entry
// whose stored bytes do not parse is nobody's.
Result<void, EveryBootError> scan_entries(RuntimeServiceCalls runtime, ByteSpan image_path,
                                          Vector<uint16_t>& taken, Vector<FoundEntry>& found,
                                          bool first_only) {
    {
        auto store = list_variables(runtime);
        if (store.is_error())
            return fail(EveryBootError::failed(VarError::Kind::EnumerationFailed, Variable::Entry,
                                               0, store.error()));
        for (const VarEntry& entry : store.value()) {
            if (!(entry.vendor == global)) continue;
            // The name ends at its first zero unit: units the firmware left
            // behind it must not hide a number that is taken, or a new entry
            // would overwrite another one.
            size_t length = 0;
            while (length < entry.name.size() && entry.name[length] != 0) ++length;
            if (length == entry.name.size()) continue;
            if (Optional<uint16_t> number = sysprep_number(Units16{entry.name.data(), length}))
                taken.push_back(*number);
        }
    }
    for (uint16_t number : taken) {
        Bytes stored;
        if (!TRY(read_whole(runtime, Variable::Entry, number, stored))) continue;
        auto option = parse_load_option(span_of(stored));
        if (option.is_error() || !starts_image(option.value(), image_path)) continue;
        found.push_back(FoundEntry{number, shown_units(option.value().description),
                                   shown_units(option.value().optional_data)});
        if (first_only) break;
    }
    return {};
}

// The path at `first`, measured by its nodes, copied into `path`.
Result<void, EveryBootError> copy_path(const uint8_t* first, Bytes& path) {
    auto size = device_path_size(ByteSpan{first, max_path_bytes});
    if (size.is_error()) return fail(EveryBootError::from(Kind::ImagePath, size.error()));
    append_bytes(path, ByteSpan{first, size.value()});
    return {};
}

}  // namespace

Result<Bytes, EveryBootError> running_image_path(BootServiceCalls boot, Handle image) {
    auto loaded = boot.open_loaded_image(image, OpenMode::Shared);
    if (loaded.is_error())
        return fail(EveryBootError::with_status(Kind::LoadedImageFailed, loaded.error()));
    if (!loaded.value()) fatal("OpenProtocol reported success but gave no LoadedImage protocol");
    const Handle device = loaded.value()->device_handle;
    const uint8_t* file_path = loaded.value()->file_path;
    // Copied before the close. A shared open holds nothing, so a close that
    // fails changes nothing for the run.
    Bytes file;
    auto file_copied =
        file_path == nullptr
            ? Result<void, EveryBootError>(fail(EveryBootError::of(Kind::NoImageFile)))
            : copy_path(file_path, file);
    (void)boot.close_loaded_image(image);
    TRY(move(file_copied));

    auto opened = boot.open_device_path(device, image);
    if (opened.is_error())
        return fail(EveryBootError::with_status(Kind::DevicePathFailed, opened.error()));
    if (!opened.value()) fatal("OpenProtocol reported success but gave no DevicePath protocol");
    Bytes device_path;
    auto device_copied = copy_path(*opened.value(), device_path);
    (void)boot.close_device_path(device, image);
    TRY(move(device_copied));

    auto path = image_device_path(span_of(device_path), span_of(file));
    if (path.is_error()) return fail(EveryBootError::from(Kind::ImagePath, path.error()));
    return path.release_value();
}

Result<void, EveryBootError> check_sysprep_support(RuntimeServiceCalls runtime) {
    Bytes support;
    if (!TRY(read_whole(runtime, Variable::Support, 0, support)))
        return fail(EveryBootError::of(Kind::SupportUnknown));
    // Variables are never empty; the bit is in the first byte of the UINT32.
    if (support.empty() || (support[0] & sysprep_support_bit) == 0)
        return fail(EveryBootError::of(Kind::NotSupported));
    return {};
}

Result<Bytes, EveryBootError> entry_options(const Vector<Text16View>& words,
                                            const Vector<size_t>& every_boot_words) {
    Vector<Units16> units;
    units.reserve(words.size());
    for (const Text16View word : words) units.push_back(Units16{word.units, word.size});
    auto data = entry_options_data(units, every_boot_words);
    if (data.is_error()) return fail(EveryBootError::from(Kind::BootOption, data.error()));
    return data.release_value();
}

Result<NewEntry, EveryBootError> plan_entry(RuntimeServiceCalls runtime, ByteSpan image_path,
                                            ByteSpan options_data) {
    // A second entry of this image would run it twice at every boot: with
    // other settings, each run undoing the other's writes and resetting.
    Vector<uint16_t> taken;
    Vector<FoundEntry> found;
    TRY(scan_entries(runtime, image_path, taken, found, true));
    if (!found.empty()) {
        EveryBootError error = EveryBootError::of(Kind::AlreadyAdded);
        error.number = found[0].number;
        return fail(error);
    }
    LoadOrder order;
    TRY(read_order(runtime, order));
    for (uint16_t listed : order.numbers()) taken.push_back(listed);

    auto number = lowest_free_number(taken);
    if (number.is_error()) return fail(EveryBootError::from(Kind::BootOption, number.error()));
    auto option = build_load_option(
        load_option_active, Units16{every_boot_description, sizeof every_boot_description / 2 - 1},
        image_path, options_data);
    if (option.is_error()) return fail(EveryBootError::from(Kind::BootOption, option.error()));
    order.append(number.value());
    return NewEntry{number.value(), option.release_value(), order.bytes(),
                    shown_units(options_data)};
}

Result<void, EveryBootError> store_entry(RuntimeServiceCalls runtime, const NewEntry& entry) {
    TRY(store_whole(runtime, Variable::Entry, entry.number, &entry.option));
    auto listed = runtime.set_variable(order_name, global, entry_attributes, entry.order.size(),
                                       entry.order.data());
    if (listed.is_ok()) return {};
    // An entry that no order lists never runs, but it would take the number.
    EveryBootError error = EveryBootError::with_status(Kind::OrderWriteFailed, listed.error());
    error.number = entry.number;
    auto deleted = store_whole(runtime, Variable::Entry, entry.number, nullptr);
    if (deleted.is_error()) {
        error.kind = Kind::OrderWriteFailedEntryLeft;
        error.delete_status = deleted.error().status;
    }
    return fail(error);
}

Result<Removal, EveryBootError> plan_removal(RuntimeServiceCalls runtime, ByteSpan image_path) {
    Removal removal;
    Vector<uint16_t> numbers;
    TRY(scan_entries(runtime, image_path, numbers, removal.entries, false));
    if (removal.entries.empty()) return removal;
    LoadOrder order;
    TRY(read_order(runtime, order));
    size_t unlisted = 0;
    for (const FoundEntry& entry : removal.entries) unlisted += order.remove(entry.number);
    if (unlisted > 0) removal.order = order.bytes();
    return removal;
}

Result<void, EveryBootError> store_order(RuntimeServiceCalls runtime, const Bytes& order) {
    return store_whole(runtime, Variable::Order, 0, order.empty() ? nullptr : &order);
}

Result<void, EveryBootError> delete_entry(RuntimeServiceCalls runtime, uint16_t number) {
    return store_whole(runtime, Variable::Entry, number, nullptr);
}

}  // namespace pk
