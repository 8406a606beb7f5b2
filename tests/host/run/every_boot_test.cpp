// --every_boot and --no_every_boot through the entry point: the SysPrep####
// entry stored for this image and its listing in SysPrepOrder, the entries
// removed again, every refusal, and every firmware call failing in turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "boot_options/option_bytes.hpp"
#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"

namespace pk {
namespace {

using boot_bytes::ByteVector;
using boot_bytes::hex;
using boot_bytes::utf16le;
using boot_bytes::operator+;
using fake::Call;
using fake::FakeFirmware;
using fake::Param;
using fake::RunOutcome;
using fake::Service;
using fake::Variable;
using uefi::Guid;
using uefi::Status;
namespace status = uefi::status;

const Guid global = fake::global_variable_guid;
const Guid vendor = fake::test_vendor_guid;
// NON_VOLATILE (1), BOOTSERVICE_ACCESS (2) and RUNTIME_ACCESS (4) together. The new entry and its
// order are both expected to be stored with exactly these attributes.
constexpr uint32_t nv_bs_rt = 0x7;

// Four uppercase hexadecimal digits, padded with zeros: 10 gives SysPrep000A. The case matters, as
// SysPrep000a is expected not to count as an entry. Even eight digits would fit the buffer: 7 + 8
// characters and the closing zero fill its 16 bytes.
std::u16string entry_name(unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "SysPrep%04X", number);
    return fake::u16(name);
}

// The content of SysPrepOrder: two bytes for each number, the low byte first, in the order given.
// order({2, 1}) is 02 00 01 00.
ByteVector order(std::initializer_list<uint16_t> numbers) {
    ByteVector bytes;
    for (uint16_t number : numbers)
        bytes.insert(bytes.end(), {uint8_t(number), uint8_t(number >> 8)});
    return bytes;
}

// An active load option with `path` as its only path and `options` as its
// optional data, UTF-16LE with a zero unit.
ByteVector option(const std::u16string& description, const ByteVector& path,
                  const std::u16string& options) {
    // Four bytes of attributes, then the length of the path in two bytes, low byte first. The
    // length counts the path alone, without the description in front of it. It is what tells a
    // reader where the path ends and the optional data begins, so it must follow the path's real
    // size.
    const ByteVector header = {
        0x01, 0x00, 0x00, 0x00, uint8_t(path.size()), uint8_t(path.size() >> 8)};
    return header + utf16le(description, true) + path + utf16le(options, true);
}

// The same image on another disk: a path that is not this image's.
const ByteVector other_image_path =
    hex("02010C00D041030A00000000 01010600021F 03120A000100FFFF0000") + boot_bytes::file_path;

// The four bytes are one little-endian number, here 0x00000313. --every_boot looks for its bit
// 0x10, which a first byte of 0x13 has and one of 0x03 lacks.
Variable support(std::vector<uint8_t> bits = {0x13, 0x03, 0x00, 0x00}) {
    return {u"BootOptionSupport", global, 0x6, std::move(bits)};
}

// The data is taken as it is, without a check, so a test can also store bytes that are no load
// option, such as hex("0100").
Variable entry(unsigned number, ByteVector data, const Guid& guid = global) {
    return {entry_name(number), guid, nv_bs_rt, std::move(data)};
}

// What makes the entry this image's is the path in it. The description does not decide: an entry
// named "pokenv2" with the same path is removed as well.
Variable ours(unsigned number, const std::u16string& options) {
    return entry(number, option(u"pokenv", boot_bytes::image_path, options));
}

// support() has to stay last, since RefusalsStoreNothing takes it away with pop_back(). `Twice`
// stands under two GUIDs, so that a request for it is ambiguous unless it gives an id.
std::vector<Variable> base_store() {
    return {{u"Setup", vendor, nv_bs_rt, fake::counting_bytes(0x20)},
            {u"Twice", vendor, nv_bs_rt, {0xA0}},
            {u"Twice", global, nv_bs_rt, {0xB0}},
            support()};
}

// Works on its own copy of `store`, so one base can serve several cases. The added variables come
// behind the base ones, and run() hands them to the firmware in that order.
std::vector<Variable> with(std::vector<Variable> store, const std::vector<Variable>& more) {
    store.insert(store.end(), more.begin(), more.end());
    return store;
}

// Copies of what the firmware held at the end of a run. The FakeFirmware is gone when run()
// returns, so the tests can look only at these.
struct Ran {
    RunOutcome outcome;
    std::string console;
    std::vector<Variable> store;
    std::vector<Call> calls;
};

// One run on a fresh firmware. `adjust` comes last before the entry point, so it can change
// anything set up here, the command line and the queued keys included. It is a plain function
// pointer, so a lambda given for it cannot capture.
Ran run(const std::vector<Variable>& store, const std::u16string& command_line,
        void (*adjust)(FakeFirmware&) = nullptr) {
    FakeFirmware firmware;
    for (const Variable& variable : store) firmware.add_variable(variable);
    firmware.set_command_line(command_line);
    // A script waiting on standard input must never be read.
    firmware.queue_keys(u"Setup:0x0=0x77\r\n");
    if (adjust != nullptr) adjust(firmware);
    // Initialisers in braces are evaluated from left to right, so the entry point has run before
    // the console, the store and the calls are copied. The members of Ran must keep `outcome`
    // first for this to hold.
    Ran ran{firmware.run_entry_point(), firmware.console_ascii(), firmware.variables(),
            firmware.calls()};
    // These hold for a run that succeeds as for one that is refused. A command line with -r must
    // not reset here either: the option is meant for the stored entry, and only takes effect when
    // that runs.
    EXPECT_EQ(firmware.count(Service::ReadKeyStroke), 0u);
    EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
    EXPECT_EQ(firmware.protocols_open(), 0u);
    EXPECT_EQ(firmware.outstanding_allocations(), 0u);
    return ran;
}

// The GUID is needed beside the name, because the stores hold equal names under different GUIDs.
// The pointer leads into `store` and lasts no longer than that vector's elements; it is null when
// there is no such variable.
const Variable* find(const std::vector<Variable>& store, const std::u16string& name,
                     const Guid& guid) {
    for (const Variable& variable : store)
        if (variable.name == name && variable.vendor == guid) return &variable;
    return nullptr;
}

// In call order, with the calls that failed among them, since the result is not looked at. A
// SetVariable with a data size of 0 deletes in UEFI, so removing entry 0 shows as "SysPrep0000
// deleted".
std::vector<std::u16string> written_names(const std::vector<Call>& calls) {
    std::vector<std::u16string> names;
    for (const Call& call : calls)
        if (call.service == Service::SetVariable)
            names.push_back(call.text + (call.arg(Param::DataSize) == 0 ? u" deleted" : u""));
    return names;
}

// Compares the stores as sets, because a variable that was deleted and stored again may come back
// at another place. GUIDs are told apart by their first field alone, which the variables compared
// here must differ in if they share a name.
bool same_variables(const std::vector<Variable>& a, const std::vector<Variable>& b) {
    auto key = [](const Variable& v) {
        return fake::ascii(v.name) + "/" + std::to_string(v.vendor.data1);
    };
    std::vector<Variable> left = a, right = b;
    auto by_key = [&](const Variable& x, const Variable& y) { return key(x) < key(y); };
    std::sort(left.begin(), left.end(), by_key);
    std::sort(right.begin(), right.end(), by_key);
    // Both stores are read with one index below, so their sizes must agree first.
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (key(left[i]) != key(right[i]) || left[i].data != right[i].data ||
            left[i].attributes != right[i].attributes)
            return false;
    return true;
}

// The entry is the load option that `bcfg boot add 99 fs0:\pokenv.efi`
// makes in OVMF, but for its description and optional data: the path of
// the disk and the file, byte for byte.
TEST(EveryBoot, StoresTheEntryThenListsIt) {
    // The -r stands in the options the entry will hold, but this run must not act on it; run()
    // checks that nothing was reset.
    const Ran ran =
        run(base_store(), u"pokenv.efi --every_boot --write_on_demand -r Setup:0x10=0x1A");
    EXPECT_EQ(ran.outcome.how, RunOutcome::How::Returned);
    EXPECT_EQ(ran.outcome.status, status::SUCCESS);
    EXPECT_EQ(ran.console,
              "Added SysPrep0000 \"pokenv\" to SysPrepOrder with options: "
              "--write_on_demand -r Setup:0x10=0x1A\r\n");

    const ByteVector expected = hex("01000000 3C00") + utf16le(u"pokenv", true) +
                                boot_bytes::image_path +
                                utf16le(u"--write_on_demand -r Setup:0x10=0x1A", true);
    // Against the bytes bcfg made, description swapped.
    const ByteVector& bcfg = boot_bytes::pokeboot_option;
    // Both load options begin with 6 header bytes and a description in two-byte units with a
    // closing zero: 9 units in the one bcfg made, 7 for "pokenv". So the path starts at byte 24
    // there and at byte 20 here, and is 0x3C bytes long. The bcfg option has no optional data, so
    // its path runs to its end.
    const size_t bcfg_path_at = 6 + 2 * 9;
    EXPECT_EQ(ByteVector(expected.begin() + 6 + 2 * 7, expected.begin() + 6 + 2 * 7 + 0x3C),
              ByteVector(bcfg.begin() + bcfg_path_at, bcfg.end()));
    const Variable* stored = find(ran.store, u"SysPrep0000", global);
    // Stops the test here, as the next lines read through the pointer.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->data, expected);
    EXPECT_EQ(stored->attributes, nv_bs_rt);
    const Variable* listed = find(ran.store, u"SysPrepOrder", global);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->data, order({0}));
    EXPECT_EQ(listed->attributes, nv_bs_rt);
    // Only the entry and then its listing; the request itself is not run.
    EXPECT_EQ(written_names(ran.calls),
              (std::vector<std::u16string>{u"SysPrep0000", u"SysPrepOrder"}));
    EXPECT_EQ(find(ran.store, u"Setup", vendor)->data, fake::counting_bytes(0x20));
}

// The options are the command line without the program's name and without
// every word that selected --every_boot; empty words fall away.
TEST(EveryBoot, OptionsAreTheCommandLineWithoutTheSwitch) {
    struct Case {
        const char16_t* command_line;
        const char16_t* options;
    };
    // The short form --e and the longer --every_boot_x select the switch too, so they must be left
    // out like the full word. It may stand first, last or twice. The second line has no program
    // name, so its first word is kept. In the third, the double spaces and the one at the end
    // leave nothing behind in the options.
    const Case cases[] = {
        {u"pokenv.efi --every_boot --write_on_demand Setup:0x10=0x1A",
         u"--write_on_demand Setup:0x10=0x1A"},
        {u"--w Setup:0x10=0x1A --e", u"--w Setup:0x10=0x1A"},
        {u"fs0:\\pokenv.efi  --e  --every_boot_x --w Twice(1):0x0(1)=26 Setup:0x1 ",
         u"--w Twice(1):0x0(1)=26 Setup:0x1"},
        {u"pokenv.efi --every_boot --w --reboot Setup:0x1F(1)=0", u"--w --reboot Setup:0x1F(1)=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fake::ascii(c.command_line));
        const Ran ran = run(base_store(), c.command_line);
        EXPECT_EQ(ran.outcome.status, status::SUCCESS);
        EXPECT_EQ(ran.console, "Added SysPrep0000 \"pokenv\" to SysPrepOrder with options: " +
                                   fake::ascii(c.options) + "\r\n");
        const Variable* stored = find(ran.store, u"SysPrep0000", global);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->data, option(u"pokenv", boot_bytes::image_path, c.options));
    }
}

// The number is the lowest that no SysPrep#### of the global GUID and no
// listing in SysPrepOrder holds; an existing order keeps its numbers and
// their places, and gains the new one at its end.
TEST(EveryBoot, TakesTheLowestFreeNumberAndAppendsIt) {
    struct Case {
        const char* label;
        std::vector<Variable> more;
        const char* name;
        ByteVector order;
    };
    // The path has to be another image's. With this image's own path the run would be refused,
    // because an entry of it already exists, and no number would be chosen.
    const ByteVector theirs = option(u"other", other_image_path, u"x");
    // In the second case the entries hold 0 and 2 and the order also lists 1, so 3 is the first
    // free number. In the third, an entry under another GUID, a lowercase digit and a fifth digit
    // take no number. Only 5 is taken there, by the order, so the new entry gets 0 and is listed
    // behind the 5.
    const Case cases[] = {
        {"no order yet", {entry(0, theirs), entry(2, theirs)}, "SysPrep0001", order({1})},
        {"an order with a number that has no entry",
         {entry(0, theirs),
          entry(2, theirs),
          {u"SysPrepOrder", global, nv_bs_rt, order({2, 1, 0})}},
         "SysPrep0003",
         order({2, 1, 0, 3})},
        {"entries of another GUID and names that are no entry's",
         {entry(0, theirs, vendor),
          {u"SysPrep000a", global, nv_bs_rt, theirs},
          {u"SysPrep00000", global, nv_bs_rt, theirs},
          {u"SysPrepOrder", global, nv_bs_rt, order({5})}},
         "SysPrep0000",
         order({5, 0})},
        {"an unreadable entry still takes its number",
         {entry(0, hex("0100"))},
         "SysPrep0001",
         order({1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Ran ran =
            run(with(base_store(), c.more), u"pokenv.efi --every_boot --w Setup:0x1=0x2");
        EXPECT_EQ(ran.outcome.status, status::SUCCESS);
        EXPECT_EQ(ran.console,
                  std::string("Added ") + c.name +
                      " \"pokenv\" to SysPrepOrder with options: --w Setup:0x1=0x2\r\n");
        EXPECT_NE(find(ran.store, fake::u16(c.name), global), nullptr);
        ASSERT_NE(find(ran.store, u"SysPrepOrder", global), nullptr);
        EXPECT_EQ(find(ran.store, u"SysPrepOrder", global)->data, c.order);
    }
}

// A firmware may report a name size that covers units left behind the
// name's zero unit (here the tail of "BootOptionSupport", walked just
// before). The number stays taken: the new entry must not overwrite it.
TEST(EveryBoot, UnitsBehindANameDoNotFreeItsNumber) {
    const ByteVector theirs = option(u"other", other_image_path, u"x");
    const std::vector<Variable> store = with(base_store(), {entry(0, theirs)});
    const std::u16string command_line = u"pokenv.efi --every_boot --w Setup:0x1=0x2";
    // The step that answers SysPrep0000 in the last walk is the one before
    // the step that starts from it.
    size_t answering = 0;
    {
        // A run without the changed answer shows which step to change. Steps are counted from 1
        // through all walks of the run. Each later match overwrites `answering`, which leaves the
        // one from the last walk, where the entries are looked for. If that walk starts from
        // SysPrep0000 at step 12, `answering` is 11.
        const Ran clean = run(store, command_line);
        size_t step = 0;
        for (const Call& call : clean.calls) {
            if (call.service != Service::GetNextVariableName) continue;
            ++step;
            if (call.text == u"SysPrep0000") answering = step - 1;
        }
    }
    // Zero would mean that no step started from SysPrep0000, so there would be no answer to
    // change.
    ASSERT_GT(answering, 0u);
    // Static, so that the lambda below can use it without a capture and still become the function
    // pointer run() takes. It is assigned on a line of its own, because the initialiser of a
    // static runs only the first time.
    static size_t nth;
    nth = answering;
    const Ran ran = run(store, command_line, [](FakeFirmware& firmware) {
        // The size is in bytes and counts the zero unit: "BootOptionSupport" makes 18 units, so 36
        // bytes are reported. "SysPrep0000" needs only 12 units, or 24 bytes. A reader that takes
        // the whole reported size as the name would see more than SysPrep0000 and miss that number
        // 0 is taken.
        firmware.override_answer(Service::GetNextVariableName, nth,
                                 {status::SUCCESS, 2 * (sizeof("BootOptionSupport")), {}});
    });
    EXPECT_EQ(ran.console,
              "Added SysPrep0001 \"pokenv\" to SysPrepOrder with options: --w Setup:0x1=0x2\r\n");
    ASSERT_NE(find(ran.store, u"SysPrep0000", global), nullptr);
    EXPECT_EQ(find(ran.store, u"SysPrep0000", global)->data, theirs);
}

// What keeps an entry from being stored: each run prints why, stores
// nothing and ends with EFI_ABORTED (intake errors: EFI_INVALID_PARAMETER).
TEST(EveryBoot, RefusalsStoreNothing) {
    struct Case {
        const char* label;
        std::vector<Variable> store;
        const char16_t* command_line;
        void (*adjust)(FakeFirmware&);
        std::string console;
        Status status;
    };
    // Stands only above errors that concern the entry itself. A request that cannot be carried out
    // keeps the heading of an ordinary read or write, and a command line that is refused at intake
    // says that parsing failed.
    const std::string heading = "Error adding SysPrep entry:\r\n";
    std::vector<Variable> no_support = base_store();
    no_support.pop_back();
    // The cases keep pointers into this string, so it has to live as long as they do.
    const std::u16string line = u"pokenv.efi --every_boot --write_on_demand Setup:0x10=0x1A";
    // The requests are tried before anything is stored. Setup has 0x20 bytes, so a one-byte read
    // at 0x20 would end at 0x21 and is refused, although the write in front of it is in order. The
    // word -r.efi is refused because, once the switch is left out, it would stand first in the
    // stored options, where a word ending in .efi is taken for the program's name and not for an
    // option.
    const Case cases[] = {
        {"no BootOptionSupport", no_support, line.c_str(), nullptr,
         heading + "Firmware does not support system-preparation entries (it has no "
                   "BootOptionSupport variable)\r\n",
         status::ABORTED},
        {"BootOptionSupport without the system-preparation bit",
         with(no_support, {support({0x03, 0x03, 0x00, 0x00})}), line.c_str(), nullptr,
         heading + "Firmware does not support system-preparation entries (BootOptionSupport lacks "
                   "bit 0x10)\r\n",
         status::ABORTED},
        {"a request whose variable is missing", base_store(),
         u"pokenv.efi --every_boot --w Setup:0x1=0x2 Missing:0x0=0x1", nullptr,
         "Error writing variable:\r\nNo variable with specified name found\r\n", status::ABORTED},
        {"a read out of range", base_store(),
         u"pokenv.efi --every_boot --w Setup:0x1=0x2 Setup:0x20", nullptr,
         "Error reading variable:\r\nSpecified offset 0x20 and value size 0x1 exceeds variable "
         "size 0x20\r\n",
         status::ABORTED},
        {"same-named variables without VAR_ID", base_store(),
         u"pokenv.efi --every_boot --w Twice:0x0=0x1", nullptr,
         "Multiple variables with same name detected:\r\nID\tVarName\t\t\t\tSize\t\r\n\r\n"
         "0x0\tTwice\t\t\t\t0x1\t\r\n0x1\tTwice\t\t\t\t0x1\t\r\n"
         "Error writing variable:\r\nPlease re-run with variable id as shown in the above "
         "table\r\n",
         status::ABORTED},
        {"an entry of this image exists", with(base_store(), {ours(3, u"--w Setup:0x1=0x5")}),
         line.c_str(), nullptr,
         heading + "SysPrep0003 already starts this image at every boot; remove it first with "
                   "--no_every_boot\r\n",
         status::ABORTED},
        {"a first word that would be taken for the program's name", base_store(),
         u"pokenv.efi --every_boot -r.efi --w Setup:0x1=0x2", nullptr,
         heading +
             "The first option word ends in .efi and would be taken for the program's name\r\n",
         status::ABORTED},
        {"SysPrepOrder of an odd size",
         with(base_store(), {{u"SysPrepOrder", global, nv_bs_rt, {0x01, 0x00, 0x02}}}),
         line.c_str(), nullptr,
         heading + "Variable SysPrepOrder cannot be read: Load order has an odd size: it is not a "
                   "list of 2-byte entry numbers\r\n",
         status::ABORTED},
        {"an image loaded from memory", base_store(), line.c_str(),
         [](FakeFirmware& f) { f.set_image_file_path(std::nullopt); },
         heading + "The image was not loaded from a file, so no entry can start it\r\n",
         status::ABORTED},
        {"a device without a device path", base_store(), line.c_str(),
         [](FakeFirmware& f) { f.set_device_path(std::nullopt); },
         heading + "Error while getting UEFI DevicePath protocol of the image's device with code "
                   "UNSUPPORTED\r\n",
         status::ABORTED},
        {"a device path of two instances", base_store(), line.c_str(),
         [](FakeFirmware& f) {
             // An instance end in place of the final end node joins a second path to the first,
             // which makes one device path of two instances.
             f.set_device_path(boot_bytes::disk_nodes + boot_bytes::instance_end +
                               boot_bytes::disk_path);
         },
         heading + "The image's device path cannot be stored in an entry: Device path holds more "
                   "than one instance\r\n",
         status::ABORTED},
        {"without --write_on_demand", base_store(), u"pokenv.efi --every_boot -r Setup:0x10=0x1A",
         nullptr,
         "Error parsing arguments:\r\nOption --every_boot requires --write_on_demand (writing at "
         "every boot "
         "wears the flash, and with -r it would reset at every boot)\r\n",
         status::INVALID_PARAMETER},
        {"without a request, a script waiting", base_store(),
         u"pokenv.efi --every_boot --write_on_demand", nullptr,
         "Error parsing arguments:\r\nOption --every_boot requires at least one VALUE_ARG to run "
         "at every boot\r\n",
         status::INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Ran ran = run(c.store, c.command_line, c.adjust);
        EXPECT_EQ(ran.outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(ran.outcome.status, c.status);
        EXPECT_EQ(ran.console, c.console);
        // Comparing the stores is not enough: an entry that was stored and then deleted again
        // would leave them equal. A refusal has to come before the first SetVariable.
        EXPECT_TRUE(written_names(ran.calls).empty());
        EXPECT_TRUE(same_variables(ran.store, c.store));
    }
}

// --no_every_boot takes out of SysPrepOrder, then deletes, every entry of
// the global GUID whose first path is this image's; other tools' entries,
// entries that do not parse and other GUIDs' stay.
TEST(NoEveryBoot, RemovesThisImagesEntriesOnly) {
    const ByteVector theirs = option(u"other", other_image_path, u"x");
    // It carries this image's path, so its GUID alone is what keeps it from being removed.
    const Variable foreign_guid{entry_name(5), vendor, nv_bs_rt,
                                option(u"pokenv", boot_bytes::image_path, u"y")};
    // The image's path with a second path behind it is still this image's.
    const Variable two_paths =
        entry(6, option(u"pokenv2", boot_bytes::image_path + other_image_path, u"z"));
    struct Case {
        const char* label;
        std::vector<Variable> more;
        std::string console;
        // SysPrepOrder comes before the deletions. If one of them fails, the entry that stays is
        // merely listed nowhere; the other way round, the order could list an entry that is
        // already gone.
        std::vector<std::u16string> writes;  // in call order
        std::vector<std::u16string> gone;
        // Gives the new content of an order that stays. An order that is to be deleted must also
        // be named in `gone`, because the expected store is the old one without those names.
        std::optional<ByteVector> order_after;  // none: no SysPrepOrder
    };
    // In the first case the order {1, 0, 3, 4} loses 0 and 3 and keeps {1, 4}; entry 4 does not
    // parse, yet stays listed. In the second, {2, 2} lists one entry twice. Both listings go, and
    // the order, now empty, is deleted and not stored with no content. With none of ours there is
    // no output and no write, and the run still succeeds.
    const Case cases[] = {
        {"ours among others",
         {ours(0, u"--w Setup:0x1=0x5"),
          entry(1, theirs),
          ours(3, u"-r --w Setup:0x2=0x6"),
          entry(4, hex("0100")),
          foreign_guid,
          {u"SysPrepOrder", global, nv_bs_rt, order({1, 0, 3, 4})}},
         "Removed SysPrep0000 \"pokenv\" with options: --w Setup:0x1=0x5\r\n"
         "Removed SysPrep0003 \"pokenv\" with options: -r --w Setup:0x2=0x6\r\n",
         {u"SysPrepOrder", u"SysPrep0000 deleted", u"SysPrep0003 deleted"},
         {u"SysPrep0000", u"SysPrep0003"},
         order({1, 4})},
        {"the last listing goes: the order is deleted",
         {ours(2, u"--w Setup:0x1=0x5"), {u"SysPrepOrder", global, nv_bs_rt, order({2, 2})}},
         "Removed SysPrep0002 \"pokenv\" with options: --w Setup:0x1=0x5\r\n",
         {u"SysPrepOrder deleted", u"SysPrep0002 deleted"},
         {u"SysPrep0002", u"SysPrepOrder"},
         std::nullopt},
        {"an entry listed nowhere, a path behind ours, no order",
         {ours(1, u"--w Setup:0x1=0x5"), two_paths},
         "Removed SysPrep0001 \"pokenv\" with options: --w Setup:0x1=0x5\r\n"
         "Removed SysPrep0006 \"pokenv2\" with options: z\r\n",
         {u"SysPrep0001 deleted", u"SysPrep0006 deleted"},
         {u"SysPrep0001", u"SysPrep0006"},
         std::nullopt},
        {"none of ours",
         {entry(1, theirs), {u"SysPrepOrder", global, nv_bs_rt, order({1})}},
         "",
         {},
         {},
         order({1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<Variable> before = with(base_store(), c.more);
        const Ran ran = run(before, u"pokenv.efi --no_every_boot");
        EXPECT_EQ(ran.outcome.status, status::SUCCESS);
        EXPECT_EQ(ran.console, c.console);
        EXPECT_EQ(written_names(ran.calls), c.writes);
        std::vector<Variable> expected;
        for (const Variable& variable : before) {
            // The names in `gone` count for the global GUID only, so a variable of another GUID
            // stays expected whatever its name.
            const bool gone = variable.vendor == global && std::find(c.gone.begin(), c.gone.end(),
                                                                     variable.name) != c.gone.end();
            if (!gone) expected.push_back(variable);
        }
        if (c.order_after)
            for (Variable& variable : expected)
                if (variable.name == u"SysPrepOrder") variable.data = *c.order_after;
        EXPECT_TRUE(same_variables(ran.store, expected));
    }
}

// What --every_boot stores, --no_every_boot removes: the store is as before.
TEST(NoEveryBoot, UndoesEveryBoot) {
    // Both runs share one firmware, which run() could not give, as it makes a new one each time.
    // The store passes from the first run to the second, and the console gathers the lines of
    // both. The base store has no SysPrepOrder, so the stores are equal at the end only if the
    // emptied order is deleted along with the entry.
    FakeFirmware firmware;
    for (const Variable& variable : base_store()) firmware.add_variable(variable);
    firmware.set_command_line(u"pokenv.efi --every_boot --write_on_demand Setup:0x10=0x1A");
    EXPECT_EQ(firmware.run_entry_point().status, status::SUCCESS);
    firmware.set_command_line(u"pokenv.efi --no_every_boot");
    EXPECT_EQ(firmware.run_entry_point().status, status::SUCCESS);
    EXPECT_EQ(firmware.console_ascii(),
              "Added SysPrep0000 \"pokenv\" to SysPrepOrder with options: --write_on_demand "
              "Setup:0x10=0x1A\r\n"
              "Removed SysPrep0000 \"pokenv\" with options: --write_on_demand Setup:0x10=0x1A\r\n");
    EXPECT_TRUE(same_variables(firmware.variables(), base_store()));
}

// Every firmware call of a clean run fails in turn. A failure is printed
// under its heading and stops the run; the store never lists an entry that
// does not exist, and a failed --every_boot leaves it as it was.
// A failing close of the command line's exclusive open is fatal, and so is
// a pool that gives no memory; both are swept elsewhere.
struct FailingCall {
    const char* label;
    Service service;
    // The variable the call names; null: any. For GetNextVariableName, null
    // and the occurrence counts walks: the first call of that walk.
    const char16_t* name;
    size_t occurrence;  // 1-based, among the calls of `service` with that name
    std::string console;
    Status status;
};

// A FailingCall counts the calls that name its variable, while fail_call() counts all calls of the
// service. This turns the one count into the other. If a run reads BootOptionSupport twice and
// then Setup twice, occurrence 2 of Setup is call 4 of GetVariable.
size_t ordinal_in_clean_run(const std::vector<Call>& calls, const FailingCall& failing) {
    const bool walks = failing.service == Service::GetNextVariableName && failing.name == nullptr;
    size_t of_service = 0, matching = 0;
    bool walk_starts = true;
    for (const Call& call : calls) {
        if (call.service != failing.service) continue;
        ++of_service;
        if (walks) {
            // A walk ends with NOT_FOUND, so the call after that one starts the next walk.
            // `walk_starts` must be brought up to date from every call, those that are skipped as
            // well, or the end of a walk would go unnoticed.
            const bool starts = walk_starts;
            walk_starts = call.result == status::NOT_FOUND;
            if (!starts) continue;
        } else if (failing.name != nullptr && call.text != failing.name) {
            continue;
        }
        if (++matching == failing.occurrence) return of_service;
    }
    // The test has failed by now; the 1 is only a valid ordinal for the caller to go on with.
    ADD_FAILURE() << "the clean run made no such call";
    return 1;
}

// Checks one direction only: a listed number must have its entry, while an entry may be listed
// nowhere. A store without SysPrepOrder passes.
void expect_listings_exist(const std::vector<Variable>& store) {
    const Variable* listed = find(store, u"SysPrepOrder", global);
    if (listed == nullptr) return;
    // Takes two bytes at a time, the low one first, so 03 00 names SysPrep0003. The shift binds
    // tighter than the |, so it moves only the high byte. The bound on `at + 1` keeps both bytes
    // of a pair inside the data.
    for (size_t at = 0; at + 1 < listed->data.size(); at += 2)
        EXPECT_NE(find(store, entry_name(listed->data[at] | listed->data[at + 1] << 8), global),
                  nullptr);
}

// A clean run supplies the list of calls, from which each failure gets its ordinal. Every failure
// then starts on a fresh firmware with the same store and command line. The calls up to the
// failing one are therefore the same as in the clean run, and the ordinal points at the intended
// call.
void check_failing_calls(const std::vector<Variable>& store, const std::u16string& command_line,
                         const std::vector<FailingCall>& failures, bool store_unchanged) {
    std::vector<Call> clean;
    {
        FakeFirmware firmware;
        for (const Variable& variable : store) firmware.add_variable(variable);
        firmware.set_command_line(command_line);
        // Leaves this function when the clean run does not succeed, since the ordinals would then
        // come from a run that stopped early.
        ASSERT_EQ(firmware.run_entry_point().status, status::SUCCESS);
        clean = firmware.calls();
    }
    for (const FailingCall& failing : failures) {
        SCOPED_TRACE(failing.label);
        const size_t nth = ordinal_in_clean_run(clean, failing);
        FakeFirmware firmware;
        for (const Variable& variable : store) firmware.add_variable(variable);
        firmware.set_command_line(command_line);
        firmware.fail_call(failing.service, nth, status::DEVICE_ERROR);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, failing.status);
        EXPECT_EQ(firmware.console_ascii(), failing.console);
        EXPECT_EQ(firmware.outstanding_allocations(), 0u);
        expect_listings_exist(firmware.variables());
        // Where success is expected, the failing call did no harm and the run changed the store as
        // usual, so there is nothing to compare. The removal passes false: a failure after its
        // first write leaves the store partly changed.
        if (store_unchanged && failing.status != status::SUCCESS)
            EXPECT_TRUE(same_variables(firmware.variables(), store));
    }
}

TEST(EveryBoot, EachFailingCallIsReported) {
    // An entry and an order must be there already, or the run would have no reads of them that
    // could fail. The entry holds number 0 and another image's path, so the new one becomes
    // SysPrep0001.
    const std::vector<Variable> store =
        with(base_store(), {entry(0, option(u"other", other_image_path, u"x")),
                            {u"SysPrepOrder", global, nv_bs_rt, order({0})}});
    const std::u16string line = u"pokenv.efi --every_boot --write_on_demand Setup:0x10=0x1A";
    const std::string added =
        "Added SysPrep0001 \"pokenv\" to SysPrepOrder with options: "
        "--write_on_demand Setup:0x10=0x1A\r\n";
    const std::string heading = "Error adding SysPrep entry:\r\n";
    const std::string code = " with code DEVICE_ERROR\r\n";
    // The opens come in a fixed order: the look at start-up, the command line, the image's file
    // path, the device's path. The closes are numbered alike, and the second, which is the command
    // line's, is left out. Failing the first open or one of the listed closes changes nothing in
    // the result. A failure to store the entry leaves nothing to undo, but a failure to list it
    // must delete the entry again.
    check_failing_calls(
        store, line,
        {
            {"the start-up's look at the loaded image", Service::OpenProtocol, nullptr, 1, added,
             status::SUCCESS},
            {"its close", Service::CloseProtocol, nullptr, 1, added, status::SUCCESS},
            {"the command line's open", Service::OpenProtocol, nullptr, 2,
             "Error parsing arguments:\r\nError while initializing UEFI LoadedImage protocol\r\n",
             status::INVALID_PARAMETER},
            {"the size of BootOptionSupport", Service::GetVariable, u"BootOptionSupport", 1,
             heading + "Error while getting size of variable BootOptionSupport" + code,
             status::ABORTED},
            {"the content of BootOptionSupport", Service::GetVariable, u"BootOptionSupport", 2,
             heading + "Error while getting content of variable BootOptionSupport" + code,
             status::ABORTED},
            {"the loaded image's file path", Service::OpenProtocol, nullptr, 3,
             heading + "Error while getting UEFI LoadedImage protocol" + code, status::ABORTED},
            {"its close, which holds nothing", Service::CloseProtocol, nullptr, 3, added,
             status::SUCCESS},
            {"the device's path", Service::OpenProtocol, nullptr, 4,
             heading + "Error while getting UEFI DevicePath protocol of the image's device" + code,
             status::ABORTED},
            {"its close", Service::CloseProtocol, nullptr, 4, added, status::SUCCESS},
            {"the requests' walk", Service::GetNextVariableName, nullptr, 1,
             "Error writing variable:\r\nError while enumerating UEFI variables" + code,
             status::ABORTED},
            {"the requested variable's size", Service::GetVariable, u"Setup", 1,
             "Error writing variable:\r\nError while getting size of variable Setup" + code,
             status::ABORTED},
            {"its content", Service::GetVariable, u"Setup", 2,
             "Error writing variable:\r\nError while getting content of variable Setup" + code,
             status::ABORTED},
            {"the walk for entries", Service::GetNextVariableName, nullptr, 2,
             heading + "Error while enumerating UEFI variables" + code, status::ABORTED},
            {"an entry's size", Service::GetVariable, u"SysPrep0000", 1,
             heading + "Error while getting size of variable SysPrep0000" + code, status::ABORTED},
            {"an entry's content", Service::GetVariable, u"SysPrep0000", 2,
             heading + "Error while getting content of variable SysPrep0000" + code,
             status::ABORTED},
            {"the order's size", Service::GetVariable, u"SysPrepOrder", 1,
             heading + "Error while getting size of variable SysPrepOrder" + code, status::ABORTED},
            {"the order's content", Service::GetVariable, u"SysPrepOrder", 2,
             heading + "Error while getting content of variable SysPrepOrder" + code,
             status::ABORTED},
            {"storing the entry", Service::SetVariable, u"SysPrep0001", 1,
             heading + "Error while setting content of variable SysPrep0001" + code,
             status::ABORTED},
            {"listing it: the entry is deleted again", Service::SetVariable, u"SysPrepOrder", 1,
             heading +
                 "Error while setting content of variable SysPrepOrder with code DEVICE_ERROR; "
                 "SysPrep0001 was deleted again\r\n",
             status::ABORTED},
        },
        true);

    // Listing it fails, and so does deleting it again: it stays, listed
    // nowhere, so it never runs.
    FakeFirmware firmware;
    for (const Variable& variable : store) firmware.add_variable(variable);
    firmware.set_command_line(line);
    // The run's SetVariable calls are: 1 stores SysPrep0001, 2 writes SysPrepOrder, 3 deletes
    // SysPrep0001 again. The two failures have different codes, so the message shows whether each
    // part reports its own.
    firmware.fail_call(Service::SetVariable, 2, status::DEVICE_ERROR);
    firmware.fail_call(Service::SetVariable, 3, status::WRITE_PROTECTED);
    EXPECT_EQ(firmware.run_entry_point().status, status::ABORTED);
    EXPECT_EQ(
        firmware.console_ascii(),
        heading +
            "Error while setting content of variable SysPrepOrder with code DEVICE_ERROR, and "
            "deleting SysPrep0001 again failed with code WRITE_PROTECTED: it stays, listed in "
            "no order, so it never runs\r\n");
    EXPECT_EQ(find(firmware.variables(), u"SysPrepOrder", global)->data, order({0}));
    EXPECT_NE(find(firmware.variables(), u"SysPrep0001", global), nullptr);
}

// A variable that reads back shorter than its size query said is refused,
// whichever of the flow's reads it is, and nothing is stored.
TEST(EveryBoot, AReadShorterThanItsSizeIsRefused) {
    const std::vector<Variable> store =
        with(base_store(), {entry(0, option(u"other", other_image_path, u"x")),
                            {u"SysPrepOrder", global, nv_bs_rt, order({0})}});
    const std::u16string line = u"pokenv.efi --every_boot --w Setup:0x10=0x1A";
    const Ran clean = run(store, line);
    for (const char16_t* name : {u"BootOptionSupport", u"SysPrep0000", u"SysPrepOrder"}) {
        // The content read is the second GetVariable of the name.
        static size_t nth;
        // Set back for each name. Otherwise a name without a second read would keep the step found
        // for the one before it, and the check below would pass.
        nth = 0;
        size_t of_name = 0;
        size_t step = 0;
        for (const Call& call : clean.calls) {
            if (call.service != Service::GetVariable) continue;
            // `step` counts all GetVariable calls, as the override needs it. `of_name` goes up
            // only when the name matches, because && does not reach the increment otherwise.
            ++step;
            if (call.text == name && ++of_name == 2) nth = step;
        }
        ASSERT_GT(nth, 0u);
        const Ran ran = run(store, line, [](FakeFirmware& firmware) {
            // Only the content read is changed, so the size query before it still gives the true
            // size. For BootOptionSupport the two then disagree as 0x4 and 0x1, and the message
            // names both.
            firmware.override_answer(Service::GetVariable, nth, {status::SUCCESS, 1, {}});
        });
        // The names are plain ASCII, so each unit keeps its value when it is narrowed to a char.
        const std::string shown(name, name + std::char_traits<char16_t>::length(name));
        char size[24];
        snprintf(size, sizeof size, "0x%zX", find(store, name, global)->data.size());
        EXPECT_EQ(ran.console, "Error adding SysPrep entry:\r\nVariable " + shown +
                                   " was reported as " + std::string(size) +
                                   " bytes but read as 0x1 bytes\r\n");
        EXPECT_EQ(ran.outcome.status, status::ABORTED);
        EXPECT_TRUE(written_names(ran.calls).empty());
        EXPECT_TRUE(same_variables(ran.store, store));
    }
}

TEST(NoEveryBoot, EachFailingCallIsReported) {
    // Both listed entries are this image's, so the order becomes empty and is deleted, not
    // rewritten. It lists 2 before 0, while the entries are expected to be removed as 0 and then
    // 2: the removal does not follow the order's sequence.
    const std::vector<Variable> store =
        with(base_store(), {ours(0, u"--w Setup:0x1=0x5"),
                            ours(2, u"--w Setup:0x2=0x6"),
                            {u"SysPrepOrder", global, nv_bs_rt, order({2, 0})}});
    const std::string heading = "Error removing SysPrep entries:\r\n";
    const std::string code = " with code DEVICE_ERROR\r\n";
    // An entry's line is printed once that entry is deleted, so when the second deletion fails,
    // the first line already stands above the heading.
    const std::string first = "Removed SysPrep0000 \"pokenv\" with options: --w Setup:0x1=0x5\r\n";
    const std::string both =
        first + "Removed SysPrep0002 \"pokenv\" with options: --w Setup:0x2=0x6\r\n";
    // Until the order is deleted, a failure leaves all as it was. When deleting SysPrep0000 fails,
    // both entries remain but are listed nowhere; when deleting SysPrep0002 fails, only that one
    // remains. In both cases no order is left that could list a missing entry.
    check_failing_calls(
        store, u"pokenv.efi --no_every_boot",
        {
            {"the loaded image's file path", Service::OpenProtocol, nullptr, 3,
             heading + "Error while getting UEFI LoadedImage protocol" + code, status::ABORTED},
            {"the device's path", Service::OpenProtocol, nullptr, 4,
             heading + "Error while getting UEFI DevicePath protocol of the image's device" + code,
             status::ABORTED},
            {"its close", Service::CloseProtocol, nullptr, 4, both, status::SUCCESS},
            {"the walk for entries", Service::GetNextVariableName, nullptr, 1,
             heading + "Error while enumerating UEFI variables" + code, status::ABORTED},
            {"an entry's size", Service::GetVariable, u"SysPrep0002", 1,
             heading + "Error while getting size of variable SysPrep0002" + code, status::ABORTED},
            {"an entry's content", Service::GetVariable, u"SysPrep0000", 2,
             heading + "Error while getting content of variable SysPrep0000" + code,
             status::ABORTED},
            {"the order's size", Service::GetVariable, u"SysPrepOrder", 1,
             heading + "Error while getting size of variable SysPrepOrder" + code, status::ABORTED},
            {"the order's content", Service::GetVariable, u"SysPrepOrder", 2,
             heading + "Error while getting content of variable SysPrepOrder" + code,
             status::ABORTED},
            {"deleting the order: nothing is deleted", Service::SetVariable, u"SysPrepOrder", 1,
             heading + "Error while deleting variable SysPrepOrder" + code, status::ABORTED},
            {"deleting the first entry, already unlisted", Service::SetVariable, u"SysPrep0000", 1,
             heading + "Error while deleting variable SysPrep0000" + code, status::ABORTED},
            {"deleting the second", Service::SetVariable, u"SysPrep0002", 1,
             first + heading + "Error while deleting variable SysPrep0002" + code, status::ABORTED},
        },
        false);
}

}  // namespace
}  // namespace pk
