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

// Appends the UTF-16LE units up to the first zero unit or the end, as
// messages show text, then a zero unit; an odd last byte is no unit. The
// span comes as its parts, which take registers.
void append_shown(Text16& text, const uint8_t* bytes, size_t size) {
    for (size_t at = 0; at + 1 < size; at += 2) {
        const char16_t unit = read_le16(bytes + at);
        if (unit == 0) break;
        text.push_back(is_surrogate(unit) ? char16_t{0xFFFD} : unit);
    }
    text.push_back(0);
}

// The text that starts at `start` and ends at a zero unit. Inline: a view
// returned from a call goes through memory.
[[gnu::always_inline]] inline Text16View text_at(const char16_t* start) {
    size_t size = 0;
    while (start[size] != 0) ++size;
    return Text16View{start, size};
}

// Where the entry that follows `entry` in the texts starts: past its number
// and its two texts.
const char16_t* next_entry(const char16_t* entry) {
    ++entry;
    for (int ends = 0; ends < 2; ++entry)
        if (*entry == 0) ++ends;
    return entry;
}

// An entry as the texts keep it: its number as one unit, then its
// description and its options, each ended by a zero unit. Answers where the
// next entry starts.
const char16_t* print_entry_line(const char* lead, const char* middle, const char16_t* entry) {
    const SysPrepName name = sysprep_name(entry[0]);
    const Text16View entry_description = text_at(entry + 1);
    const Text16View options = text_at(entry_description.units + entry_description.size + 1);
    console::Writer line;
    line.put(lead).put(Text16View{name.units, SysPrepName::length}).put(" \"");
    line.put(entry_description).put("\"").put(middle).put(options).put("\n").finish();
    return options.units + options.size + 1;
}

// What a whole-variable read found.
enum class Whole { Refused, Absent, Read };

// How a run of either switch ended.
enum class Outcome {
    Done,
    Refused,       // the flow's refusal tells why
    ChecksFailed,  // a request failed its dry run, which printed the failure
};

// One run of either switch: what it builds, released together at its one
// end, and the refusal that stopped it. A step that fails fills in the
// refusal through one of the refuse calls, out of line, and answers false:
// the flow's steps then build no error in place and pass none on.
class Flow {
public:
    explicit Flow(RuntimeServiceCalls runtime) : runtime_(runtime) {}

    // Out of line from the frame that holds the flow: its members are then
    // reached from one register, in short offsets.
    [[gnu::noinline]] Outcome run(SystemTableCalls system, Args& args, RequestsCheck requests_pass);
    const EveryBootError& refusal() const { return refusal_; }

private:
    [[gnu::noinline]] bool refuse(Kind kind) {
        refusal_ = EveryBootError::of(kind);
        return false;
    }
    [[gnu::noinline]] bool refuse(Kind kind, Status code) {
        refusal_ = EveryBootError::with_status(kind, code);
        return false;
    }
    [[gnu::noinline]] bool refuse(Kind kind, BootOptionError reason) {
        refusal_ = EveryBootError::from(kind, reason);
        return false;
    }
    [[gnu::noinline]] bool refuse(VarError::Kind failure, Variable variable, uint16_t number,
                                  Status code) {
        refusal_ = EveryBootError::failed(failure, variable, number, code);
        return false;
    }

    Whole read_whole(Variable variable, uint16_t number, Bytes& content);
    bool store_whole(Variable variable, uint16_t number, const Bytes* content);
    bool read_order();
    bool scan_entries(TakenNumbers* taken);
    bool running_image_path(BootServiceCalls boot, Handle image);
    bool check_sysprep_support();
    bool add_entry(TakenNumbers& taken);
    bool remove_entries();

    // The members used most go first, where they take short offsets.
    RuntimeServiceCalls runtime_;
    EveryBootError refusal_{Kind::Variable};
    Bytes image_path_;
    Bytes options_;  // the new entry's optional data
    // The new entry; before it is built, the bytes each step reads.
    Bytes option_;
    LoadOrder order_;
    Text16 texts_;  // the entries found, or the new one, as the lines show them
};

// The whole content of a variable into `content`.
Whole Flow::read_whole(Variable variable, uint16_t number, Bytes& content) {
    SysPrepName entry;
    const char16_t* name = variable_name(variable, number, entry);
    auto size = runtime_.query_variable_size(name, global);
    if (size.is_error()) {
        if (size.error() == status::NOT_FOUND) return Whole::Absent;
        refuse(VarError::Kind::SizeQueryFailed, variable, number, size.error());
        return Whole::Refused;
    }
    content.clear();
    append_zeros(content, static_cast<size_t>(size.value()));
    auto read = runtime_.get_variable(name, global, content.data(), size.value());
    if (read.is_error()) {
        refuse(VarError::Kind::ContentReadFailed, variable, number, read.error());
        return Whole::Refused;
    }
    if (read.value().data_size != size.value()) {
        // The sizes take the statuses' places.
        refuse(VarError::Kind::ReadSizeDiffers, variable, number, size.value());
        refusal_.read_size = read.value().data_size;
        return Whole::Refused;
    }
    return Whole::Read;
}

// Stores `content` as the whole variable, or deletes the variable when
// there is none.
bool Flow::store_whole(Variable variable, uint16_t number, const Bytes* content) {
    SysPrepName entry;
    const char16_t* name = variable_name(variable, number, entry);
    auto done = content != nullptr ? runtime_.set_variable(name, global, entry_attributes,
                                                           content->size(), content->data())
                                   : runtime_.delete_variable(name, global);
    if (done.is_ok()) return true;
    refuse(VarError::Kind::WriteFailed, variable, number, done.error());
    if (content == nullptr) refusal_.kind = Kind::DeleteFailed;
    return false;
}

// The order as stored; left empty when there is no SysPrepOrder.
bool Flow::read_order() {
    const Whole read = read_whole(Variable::Order, 0, order_.stored());
    if (read != Whole::Read) return read == Whole::Absent;
    auto checked = order_.check();
    if (checked.is_error()) return refuse(Kind::OrderUnreadable, checked.error());
    return true;
}

// Walks the store, then reads every SysPrep#### of the global GUID in the
// walk's order; each whose first path is the image's path, byte for byte,
// is this image's. An entry whose stored bytes do not parse is nobody's.
//
// To add an entry (`taken` given), every number goes into `taken`, and an
// entry of this image refuses the addition: a second entry would run it
// twice at every boot, with other settings each run undoing the other's
// writes and resetting. To remove them, each entry of this image goes into
// the texts: its number as one unit, then its description and its options
// as shown, each ended by a zero unit.
bool Flow::scan_entries(TakenNumbers* taken) {
    auto store = list_variables(runtime_);
    if (store.is_error())
        return refuse(VarError::Kind::EnumerationFailed, Variable::Entry, 0, store.error());
    Bytes& stored = option_;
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
        const Whole read = read_whole(Variable::Entry, *number, stored);
        if (read == Whole::Refused) return false;
        if (read == Whole::Absent) continue;
        auto option = parse_load_option(span_of(stored));
        if (option.is_error() || !starts_image(option.value(), span_of(image_path_))) continue;
        if (taken != nullptr) {
            refuse(Kind::AlreadyAdded);
            refusal_.number = *number;
            return false;
        }
        texts_.push_back(static_cast<char16_t>(*number));
        const LoadOption& found = option.value();
        append_shown(texts_, found.description.bytes, found.description.size);
        append_shown(texts_, found.optional_data.bytes, found.optional_data.size);
    }
    return true;
}

// The whole device path of the running image: its device's path without
// the end node, then its file path on that device. An entry that starts
// this image holds exactly these bytes as its first path.
bool Flow::running_image_path(BootServiceCalls boot, Handle image) {
    auto loaded = boot.open_loaded_image(image, OpenMode::Shared);
    if (loaded.is_error()) return refuse(Kind::LoadedImageFailed, loaded.error());
    if (!loaded.value())
        fatal(PK_PACKED("OpenProtocol reported success but gave no LoadedImage protocol"));
    const Handle device = loaded.value()->device_handle;
    const uint8_t* file_path = loaded.value()->file_path;
    // Copied before the close. A shared open holds nothing, so a close that
    // fails changes nothing for the run.
    Bytes& file = option_;
    file.clear();
    bool copied = false;
    if (file_path == nullptr) {
        refuse(Kind::NoImageFile);
    } else {
        auto size = device_path_size(ByteSpan{file_path, max_path_bytes});
        if (size.is_ok()) {
            append_bytes(file, ByteSpan{file_path, size.value()});
            copied = true;
        } else {
            refuse(Kind::ImagePath, size.error());
        }
    }
    (void)boot.close_loaded_image(image);
    if (!copied) return false;

    auto opened = boot.open_device_path(device, image);
    if (opened.is_error()) return refuse(Kind::DevicePathFailed, opened.error());
    if (!opened.value())
        fatal(PK_PACKED("OpenProtocol reported success but gave no DevicePath protocol"));
    // Joined straight from the firmware's path, before its close.
    auto joined =
        image_device_path(ByteSpan{*opened.value(), max_path_bytes}, span_of(file), image_path_);
    (void)boot.close_device_path(device, image);
    if (joined.is_error()) return refuse(Kind::ImagePath, joined.error());
    return true;
}

// Refuses a firmware whose BootOptionSupport lacks the system-preparation
// bit, or that has none: such a boot manager never starts SysPrep entries.
bool Flow::check_sysprep_support() {
    Bytes& support = option_;
    const Whole read = read_whole(Variable::Support, 0, support);
    if (read == Whole::Refused) return false;
    if (read == Whole::Absent) return refuse(Kind::SupportUnknown);
    // Variables are never empty; the bit is in the first byte of the UINT32.
    return (!support.empty() && (support[0] & sysprep_support_bit) != 0) ||
           refuse(Kind::NotSupported);
}

// The lowest number that no SysPrep#### variable and no SysPrepOrder
// listing holds yet takes the new entry.
bool Flow::add_entry(TakenNumbers& taken) {
    for (size_t i = 0; i < order_.size(); ++i) taken.take(order_[i]);
    auto free = taken.lowest_free();
    if (free.is_error()) return refuse(Kind::BootOption, free.error());
    const uint16_t number = free.value();
    option_.clear();
    auto built = build_load_option(load_option_active, Units16{description, description_units},
                                   span_of(image_path_), span_of(options_), option_);
    if (built.is_error()) return refuse(Kind::BootOption, built.error());
    // A free number is listed nowhere yet, so it goes straight behind the
    // others.
    append_le16(order_.stored(), number);

    // The entry first, then the order: the boot manager never finds a
    // listing without its entry.
    if (!store_whole(Variable::Entry, number, &option_)) return false;
    if (!store_whole(Variable::Order, 0, &order_.bytes())) {
        // An entry that no order lists never runs, but it would take the
        // number: it is deleted again.
        const Status order_status = refusal_.status;
        const bool deleted = store_whole(Variable::Entry, number, nullptr);
        const Status delete_status = refusal_.status;
        refuse(deleted ? Kind::OrderWriteFailed : Kind::OrderWriteFailedEntryLeft, order_status);
        refusal_.number = number;
        if (!deleted) refusal_.delete_status = delete_status;
        return false;
    }
    // The entry is shown as the scan keeps the ones it finds.
    texts_.push_back(static_cast<char16_t>(number));
    // The description's units lie in memory as the UTF-16LE bytes they are.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    append_shown(texts_, reinterpret_cast<const uint8_t*>(description), sizeof description);
    append_shown(texts_, options_.data(), options_.size());
    print_entry_line("Added ", PK_PACKED(" to SysPrepOrder with options: "), texts_.data());
    return true;
}

// Every entry of this image goes: first out of SysPrepOrder, so that an
// entry whose deletion fails no longer runs, then each entry, with its line.
bool Flow::remove_entries() {
    const char16_t* const first = texts_.data();
    const char16_t* const end = first + texts_.size();
    size_t unlisted = 0;
    for (const char16_t* entry = first; entry != end; entry = next_entry(entry))
        unlisted += order_.remove(entry[0]);
    // An order with no number left is deleted, since no variable holds no
    // data; one that lists none of them stays as it is.
    if (unlisted > 0 &&
        !store_whole(Variable::Order, 0, order_.bytes().empty() ? nullptr : &order_.bytes()))
        return false;
    for (const char16_t* entry = first; entry != end;) {
        if (!store_whole(Variable::Entry, entry[0], nullptr)) return false;
        entry = print_entry_line("Removed ", PK_PACKED(" with options: "), entry);
    }
    return true;
}

// Both switches share the steps they have in common, so that the code of
// each is in the image once.
Outcome Flow::run(SystemTableCalls system, Args& args, RequestsCheck requests_pass) {
    const bool adding = args.every_boot;
    if (adding) {
        // The optional data: the command line's words behind the program's
        // name but those that selected every_boot.
        auto data = entry_options_data(args.entry_words, args.every_boot_words, options_);
        if (data.is_error()) {
            refuse(Kind::BootOption, data.error());
            return Outcome::Refused;
        }
        if (!check_sysprep_support()) return Outcome::Refused;
    }
    if (!running_image_path(system.boot_services(), firmware::image_handle()))
        return Outcome::Refused;
    // The requests' result lines are not shown: they would tell of this
    // store, not of the boots where the entry runs.
    if (adding && !requests_pass(runtime_, args)) return Outcome::ChecksFailed;

    TakenNumbers taken(adding);
    if (!scan_entries(adding ? &taken : nullptr)) return Outcome::Refused;
    if (!adding && texts_.empty()) return Outcome::Done;
    if (!read_order()) return Outcome::Refused;
    return (adding ? add_entry(taken) : remove_entries()) ? Outcome::Done : Outcome::Refused;
}

}  // namespace

// Every refusal ends the run here: under its heading, with EFI_ABORTED.
[[gnu::noinline]] Status every_boot(SystemTableCalls system, Args& args,
                                    RequestsCheck requests_pass) {
    Flow flow(system.runtime_services());
    const Outcome outcome = flow.run(system, args, requests_pass);
    if (outcome == Outcome::Done) return status::SUCCESS;
    if (outcome == Outcome::Refused) {
        console::print_error(args.every_boot ? adding_heading : removing_heading,
                             message(flow.refusal()));
    }
    return status::ABORTED;
}

}  // namespace pk
