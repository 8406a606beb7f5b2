#pragma once
// The entries that run the tool at every boot: SysPrep#### load options of
// the global variable GUID, listed in SysPrepOrder. The boot manager starts
// each listed entry before BootNext and BootOrder, with the entry's optional
// data as the image's load options, and goes on with the boot whatever the
// image returns.

#include "boot_options/spans.hpp"
#include "every_boot/every_boot_error.hpp"
#include "firmware/services.hpp"
#include "freestanding/result.hpp"
#include "freestanding/text16.hpp"

namespace pk {

// The description of every entry that --every_boot stores.
inline constexpr char16_t every_boot_description[] = u"pokenv";

// The whole device path of the running image: its device's path without
// the end node, then its file path on that device. An entry that starts
// this image holds exactly these bytes as its first path.
Result<Bytes, EveryBootError> running_image_path(BootServiceCalls boot, Handle image);

// Refuses a firmware whose BootOptionSupport lacks the system-preparation
// bit, or that has none: such a boot manager never starts SysPrep entries.
Result<void, EveryBootError> check_sysprep_support(RuntimeServiceCalls runtime);

// The optional data of the entry, from the command line's words behind the
// program's name: every word but those that selected every_boot.
Result<Bytes, EveryBootError> entry_options(const Vector<Text16View>& words,
                                            const Vector<size_t>& every_boot_words);

// An entry made ready to store, with the order that lists it.
struct NewEntry {
    uint16_t number;
    Bytes option;    // the EFI_LOAD_OPTION
    Bytes order;     // SysPrepOrder with the number appended
    Text16 options;  // the optional data as text, for the line that names the entry
};

// The lowest number that no SysPrep#### variable and no SysPrepOrder listing
// holds yet; refused while an entry that starts `image_path` exists.
Result<NewEntry, EveryBootError> plan_entry(RuntimeServiceCalls runtime, ByteSpan image_path,
                                            ByteSpan options_data);

// Stores the entry, then the order: the boot manager never finds a listing
// without its entry. If the order cannot be stored, the entry is deleted
// again.
Result<void, EveryBootError> store_entry(RuntimeServiceCalls runtime, const NewEntry& entry);

// An entry of this image, as found in the store.
struct FoundEntry {
    uint16_t number;
    Text16 description;
    Text16 options;  // its optional data as text, up to the first zero unit
};

struct Removal {
    Vector<FoundEntry> entries;  // in the order of the store's walk
    // SysPrepOrder without their numbers; none when it stays as it is.
    // Empty: the variable is deleted, since no variable holds no data.
    Optional<Bytes> order;
};

// Every SysPrep#### of the global GUID whose first path is `image_path`, byte
// for byte; an entry whose stored bytes do not parse is nobody's to remove.
Result<Removal, EveryBootError> plan_removal(RuntimeServiceCalls runtime, ByteSpan image_path);

// Writes or deletes SysPrepOrder.
Result<void, EveryBootError> store_order(RuntimeServiceCalls runtime, const Bytes& order);
Result<void, EveryBootError> delete_entry(RuntimeServiceCalls runtime, uint16_t number);

}  // namespace pk
