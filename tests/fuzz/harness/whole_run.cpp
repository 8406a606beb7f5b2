/*
 * Runs the whole program once against a fake firmware and compares what happened with what a model
 * predicts for the same world: status or warm reset, console text and final store. It then applies
 * rules of its own, such as which SetVariable calls may occur, which bytes may change and whether
 * pool blocks and the loaded image were given back. Broken rules are gathered as lines of one
 * report; if it is not empty, it is printed behind a description of the world and the process
 * aborts. Other helpers build test input: UTF-16 units from raw bytes and a varied starting store.
 */
#include "harness/whole_run.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "fake/fake_firmware.hpp"

namespace pk::fuzz {
namespace {

using fake::FakeFirmware;
using fake::RunOutcome;
using fake::Variable;

// On a 64-bit platform the top bit marks a UEFI status as an error and the low part, here 2, is
// its code. check_whole_run takes a run that returns this status as one refused at intake.
constexpr uint64_t INVALID_PARAMETER = 0x8000000000000002ull;

// The longest text, 0x and sixteen digits with the terminator, takes 19 of the 24 chars. The cast
// is there because %llX wants unsigned long long, which uint64_t need not be.
std::string hex(uint64_t number) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(number));
    return text;
}

// Prints the fields as numbers, not as they lie in memory: a data1 of 0x11223344 shows as
// 11223344, though a little-endian machine stores 44 first. The 36 characters and the terminator
// fit the buffer.
std::string guid_text(const uefi::Guid& guid) {
    char text[48];
    std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

std::string bytes_text(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        text += pair;
    }
    return text;
}

// One indented line per variable, in store order. same_store is sensitive to that order, so two
// stores that differ only in it can be told apart in the report.
std::string store_text(const std::vector<Variable>& store) {
    std::string text;
    for (const Variable& variable : store)
        text += "  " + shown(variable.name) + " " + guid_text(variable.vendor) + " attributes " +
                hex(variable.attributes) + " size " + std::to_string(variable.data.size()) + ": " +
                bytes_text(variable.data) + "\n";
    return text;
}

// Puts into words what is needed to repeat the run by hand; finding prints it ahead of the
// complaints. Absent options show as null, which differs from options present with 0 bytes.
std::string world_text(const model::World& world) {
    std::ostringstream text;
    text << "load options: ";
    if (!world.options.present) {
        text << "null";
    } else {
        text << world.options.bytes.size() << " bytes"
             << (world.options.odd_address ? " at an odd address" : "") << ": "
             << bytes_text(world.options.bytes);
    }
    text << "\nkeys:";
    for (const model::Key& key : world.keys) {
        if (key.scan_code != 0) text << " [scan " << key.scan_code << "]";
        text << shown(std::u16string(1, key.unicode_char));
    }
    text << "\nstore:\n" << store_text(world.store);
    if (world.injection) {
        // Indexed by the enumerator's number, so the names must keep the order of
        // model::Injection::Service. A service added there needs a name here too, or the index
        // runs past the array.
        static const char* const services[] = {"GetVariable", "SetVariable", "ReadKeyStroke",
                                               "every GetNextVariableName",
                                               "GetVariable (after serving)"};
        text << "forced answer: " << services[static_cast<int>(world.injection->service)] << " #"
             << world.injection->nth << " answers " << hex(world.injection->status);
        if (world.injection->size) text << ", DataSize " << hex(*world.injection->size);
        if (world.injection->attributes)
            text << ", attributes " << hex(*world.injection->attributes);
        text << "\n";
    }
    return text.str();
}

// Order counts: two stores with the same variables in a different sequence are not the same. The
// sizes are compared first, so that b[i] exists for each i of a.
bool same_store(const std::vector<Variable>& a, const std::vector<Variable>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !(a[i].vendor == b[i].vendor) ||
            a[i].attributes != b[i].attributes || a[i].data != b[i].data)
            return false;
    return true;
}

// Looks only at name and vendor GUID, which together identify a variable; attributes and data of
// `like` are ignored. The result points into `store`, so it holds only while that vector is left
// alone. Null means no such variable.
const Variable* find(const std::vector<Variable>& store, const Variable& like) {
    for (const Variable& variable : store)
        if (variable.name == like.name && variable.vendor == like.vendor) return &variable;
    return nullptr;
}

// Points the loaded image's LoadOptions at `options`, through the boot
// services as any driver would, so that odd addresses and null can be had.
void point_load_options_at(FakeFirmware& firmware, const void* options, uint32_t size) {
    uefi::BootServices* boot = firmware.system_table()->boot_services;
    void* interface = nullptr;
    if (boot->open_protocol(firmware.image_handle(), &uefi::loaded_image_protocol_guid, &interface,
                            firmware.image_handle(), nullptr,
                            uefi::open_protocol_get_protocol) != 0 ||
        interface == nullptr)
        finding("the fake firmware refused to hand out its loaded image");
    // Only the pointer is stored, not the bytes, so `options` must stay alive until the run has
    // ended. Reaching this point means `interface` is not null, since finding does not return.
    auto* loaded = static_cast<uefi::LoadedImageProtocol*>(interface);
    loaded->load_options = options;
    loaded->load_options_size = size;
    boot->close_protocol(firmware.image_handle(), &uefi::loaded_image_protocol_guid,
                         firmware.image_handle(), nullptr);
    // The run is judged by its recorded calls, so those made while setting up are dropped from the
    // record.
    firmware.clear_calls();
}

// Three kinds fail just the nth call of a service with a status. EveryGetNextVariableName has no
// use for nth, and BrokenGetVariable can also carry a DataSize and attributes of its own, each
// optional.
void force_answer(FakeFirmware& firmware, const model::Injection& injection) {
    switch (injection.service) {
        case model::Injection::Service::GetVariable:
            firmware.fail_call(fake::Service::GetVariable, injection.nth, injection.status);
            break;
        case model::Injection::Service::SetVariable:
            firmware.fail_call(fake::Service::SetVariable, injection.nth, injection.status);
            break;
        case model::Injection::Service::ReadKeyStroke:
            firmware.fail_call(fake::Service::ReadKeyStroke, injection.nth, injection.status);
            break;
        case model::Injection::Service::EveryGetNextVariableName:
            firmware.fail_always(fake::Service::GetNextVariableName, injection.status);
            break;
        case model::Injection::Service::BrokenGetVariable:
            firmware.override_answer(
                fake::Service::GetVariable, injection.nth,
                fake::Answer{injection.status, injection.size, injection.attributes});
            break;
    }
}

// SysPrep#### (four digits 0-9, A-F) and SysPrepOrder of the global GUID.
bool is_entry_variable(const std::u16string& name, const uefi::Guid& vendor) {
    if (!(vendor == fake::global_variable_guid)) return false;
    if (name == u"SysPrepOrder") return true;
    // Eleven units are the seven of SysPrep and four digits. Lower case does not count:
    // SysPrep001A is an entry, SysPrep001a is not.
    if (name.size() != 11 || name.compare(0, 7, u"SysPrep") != 0) return false;
    for (size_t i = 7; i < name.size(); ++i)
        if (!((name[i] >= u'0' && name[i] <= u'9') || (name[i] >= u'A' && name[i] <= u'F')))
            return false;
    return true;
}

// A run that stores or removes entries for every boot writes entry
// variables alone: with the entries' attributes, or as a deletion; every
// other variable stays as it was, and an entry variable changes, comes or
// goes only through a successful SetVariable that did exactly that.
void check_entry_rules(const model::World& world, const FakeFirmware& firmware,
                       std::string& report) {
    const std::vector<Variable>& before = world.store;
    const std::vector<Variable>& after = firmware.variables();
    const std::vector<fake::Call> writes = firmware.calls_to(fake::Service::SetVariable);
    for (const fake::Call& call : writes) {
        // The two accepted forms of a call leave gaps on purpose of the rule: attributes 0 with
        // data, or attributes 0x7 without, is neither and gets reported. Failed calls are judged
        // as well, because the result is not looked at here.
        const bool deletion =
            call.arg(fake::Param::Attributes) == 0 && call.arg(fake::Param::DataSize) == 0;
        const bool entry_write =
            call.arg(fake::Param::Attributes) == 0x7 && call.arg(fake::Param::DataSize) != 0;
        if (!is_entry_variable(call.text, call.guid) || !(deletion || entry_write))
            report += "SetVariable of " + shown(call.text) + " " + guid_text(call.guid) +
                      " with attributes " + hex(call.arg(fake::Param::Attributes)) + " and size " +
                      std::to_string(call.arg(fake::Param::DataSize)) + " in a run for entries\n";
    }
    // Tells whether some successful call accounts for the state of `variable`. A deletion needs
    // only size 0; a store must match in attributes and in the whole data, so a call that wrote
    // other bytes does not explain what is there now.
    auto stored_by = [&](const Variable& variable, bool deleted) {
        for (const fake::Call& call : writes)
            if (call.result == 0 && call.text == variable.name && call.guid == variable.vendor &&
                (deleted ? call.arg(fake::Param::DataSize) == 0
                         : call.arg(fake::Param::Attributes) == variable.attributes &&
                               call.data == variable.data))
                return true;
        return false;
    };
    // Covers variables that changed or went; the loop after it covers those that came. For a
    // missing one the deletion is looked up by the old variable, for a changed one the store is
    // looked up by its new content.
    for (const Variable& old : before) {
        const Variable* now = find(after, old);
        const bool same =
            now != nullptr && now->attributes == old.attributes && now->data == old.data;
        if (same) continue;
        if (!is_entry_variable(old.name, old.vendor))
            report +=
                shown(old.name) + " " + guid_text(old.vendor) + " changed in a run for entries\n";
        else if (now == nullptr ? !stored_by(old, true) : !stored_by(*now, false))
            report +=
                shown(old.name) + " changed or went without a successful SetVariable that did it\n";
    }
    for (const Variable& now : after) {
        if (find(before, now) != nullptr) continue;
        if (!is_entry_variable(now.name, now.vendor) || !stored_by(now, false))
            report += shown(now.name) + " " + guid_text(now.vendor) +
                      " came without a successful SetVariable of it\n";
    }
}

// Rules any run keeps, whatever the model says.
void check_store_rules(const model::World& world, const model::Outcome& expected,
                       const FakeFirmware& firmware, std::string& report) {
    // Runs for entries may create, resize and delete, which the rules below forbid, so they are
    // judged by their own set.
    if (expected.entries) return check_entry_rules(world, firmware, report);
    const std::vector<Variable>& before = world.store;
    const std::vector<Variable>& after = firmware.variables();
    const std::vector<fake::Call> writes = firmware.calls_to(fake::Service::SetVariable);
    for (const fake::Call& call : writes) {
        // Carries just the identity that find compares; the attributes 0 and the empty data play
        // no part.
        Variable like{call.text, call.guid, 0, {}};
        const Variable* target = find(before, like);
        if (target == nullptr) {
            report += "SetVariable of " + shown(call.text) + " " + guid_text(call.guid) +
                      ", which was not in the store\n";
        } else if (call.arg(fake::Param::Attributes) != target->attributes ||
                   call.arg(fake::Param::DataSize) != target->data.size()) {
            report += "SetVariable of " + shown(call.text) + " with attributes " +
                      hex(call.arg(fake::Param::Attributes)) + " and size " +
                      std::to_string(call.arg(fake::Param::DataSize)) + "; stored with " +
                      hex(target->attributes) + " and " + std::to_string(target->data.size()) +
                      "\n";
        }
    }
    // With equal counts and the loop below finding each old variable again, a new one has no room
    // to appear, so names that came need no search of their own.
    if (after.size() != before.size())
        report += "the store holds a different number of variables\n";
    for (const Variable& old : before) {
        const Variable* now = find(after, old);
        if (now == nullptr) {
            report += shown(old.name) + " " + guid_text(old.vendor) + " is gone from the store\n";
            continue;
        }
        // A size change ends the checks for this variable: the byte loop below indexes both
        // contents by the old size and relies on them being equally long.
        if (now->attributes != old.attributes || now->data.size() != old.data.size()) {
            report += shown(old.name) + " changed its attributes or size\n";
            continue;
        }
        if (now->data == old.data) continue;
        // The data of one successful call must equal the final content as a whole, since each
        // write stores the full variable. After several writes it is the last successful one that
        // matches.
        bool stored = false;
        for (const fake::Call& call : writes)
            stored |= call.result == 0 && call.text == old.name && call.guid == old.vendor &&
                      call.data == now->data;
        if (!stored)
            report += shown(old.name) + " changed without a successful SetVariable of its bytes\n";
        for (size_t i = 0; i < old.data.size(); ++i) {
            if (now->data[i] == old.data[i]) continue;
            // A changed byte must lie inside a requested range. With OFFSET 4 and VALUE_SIZE 2,
            // byte 5 gives 5 - 4 = 1 < 2 and is covered, byte 6 gives 2 and is not. Testing OFFSET
            // <= i first keeps the subtraction from wrapping, and no sum is formed that could
            // overflow. Requests are matched by name alone.
            bool requested = false;
            for (const model::Request& write : expected.writes)
                requested |= write.VAR_NAME == old.name && write.OFFSET <= i &&
                             i - write.OFFSET < write.VALUE_SIZE;
            if (!requested) {
                report += shown(old.name) + " byte " + std::to_string(i) +
                          " changed, which no write asked for\n";
                // The first stray byte is enough; one line per variable keeps the report short.
                break;
            }
        }
    }
}

}  // namespace

std::string shown(const std::u16string& units) {
    std::string text;
    for (char16_t unit : units) {
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\') {
            text += static_cast<char>(unit);
        } else {
            char escaped[12];
            std::snprintf(escaped, sizeof(escaped), "\\u{%04X}", unit);
            text += escaped;
        }
    }
    return text;
}

// Accepts any bytes and never fails: valid sequences of two or three bytes give one unit, and a
// byte that starts none gives a unit of its own value, 0xFF becoming U+00FF. Leads from 0xF0 up
// fall in the second group, so surrogates never come out. Zero units are dropped.
std::u16string units_from_utf8(const uint8_t* data, size_t size) {
    std::u16string units;
    for (size_t i = 0; i < size;) {
        const uint8_t lead = data[i];
        size_t length = lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
        char32_t point = lead;
        if (length > 1 && i + length <= size) {
            // Worked example: E4 B8 AD starts with 0x04, grows to 0x138 and ends as 0x4E2D. A byte
            // that is no continuation sets the length to 1, which also ends the loop; the
            // half-built point is then replaced by the lead below.
            point = lead & (length == 2 ? 0x1F : 0x0F);
            for (size_t k = 1; k < length; ++k) {
                if ((data[i + k] & 0xC0) != 0x80) length = 1;
                point = (point << 6) | (data[i + k] & 0x3F);
            }
            // Overlong forms and encoded surrogates are taken apart as single bytes. Two-byte
            // overlong forms need no test, since leads 0xC0 and 0xC1 were never given length 2.
            if (length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) length = 1;
        } else {
            length = 1;
        }
        if (length == 1) point = lead;
        if (point != 0) units += static_cast<char16_t>(point);
        i += length;
    }
    return units;
}

std::vector<uint8_t> foreign_entry() {
    // The same file on the disk's next port: not this image.
    std::vector<uint8_t> path = fake::shell_disk_path();
    // The last four bytes, the size of an end-of-path node, make way for the file's own nodes
    // appended below.
    path.resize(path.size() - 4);
    path[22] = 0x01;  // the SATA port
    const std::vector<uint8_t> file = fake::file_path_of(u"\\pokenv.efi");
    path.insert(path.end(), file.begin(), file.end());
    // A load option: attributes, a 16-bit path length, the description "other" in UTF-16 with its
    // terminator, the path, then optional data. The length is taken after the file was appended,
    // and its high byte is fixed at 0, so the path has to stay below 256 bytes.
    std::vector<uint8_t> option = {0x01, 0x00, 0x00, 0x00, static_cast<uint8_t>(path.size()),
                                   0x00, 'o',  0,    't',  0,
                                   'h',  0,    'e',  0,    'r',
                                   0,    0,    0};
    option.insert(option.end(), path.begin(), path.end());
    option.insert(option.end(), {'x', 0, 0, 0});
    return option;
}

// Each variable brings a case of its own: one name under two GUIDs, a name outside ASCII, a lone
// surrogate that units_from_utf8 cannot produce, and an empty content, for which access_value has
// a branch.
std::vector<Variable> sample_store() {
    const uefi::Guid vendor = {
        0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}};
    const uefi::Guid reversed = {
        0x44332211, 0x6655, 0x8877, {0x01, 0xF0, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99}};
    // Byte i holds i, so a value read at a wrong offset gives itself away: four bytes at offset 4
    // are 04 05 06 07, or 0x07060504 as a little-endian number.
    std::vector<uint8_t> counting(0x20);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
    return {
        {u"Setup", vendor, 0x7, counting},
        {u"Twice", reversed, 0x7, {0xB0, 0xB1}},
        {u"Twice", vendor, 0x3, {0xA0}},
        {u"certdb", fake::global_variable_guid, 0x27, {0x00, 0x11, 0x22, 0x33}},
        {u"RuntimeOnly", vendor, 0x4, {0x5A}},
        {u"AVariableNameOfTwentyFourUnits", vendor, 0x7, {1, 2, 3}},
        {u"Gr\u00FC\u00DFe\u4E2D", vendor, 0x7, {0xC0, 0xC1}},
        {u"Bad\xD800", vendor, 0x7, {0xD0}},
        {u"Empty", vendor, 0x7, {}},
        // A firmware that starts entries for every boot, and another tool's
        // entry, listed.
        {u"BootOptionSupport", fake::global_variable_guid, 0x6, {0x13, 0x03, 0x00, 0x00}},
        {u"SysPrep0000", fake::global_variable_guid, 0x7, foreign_entry()},
        {u"SysPrepOrder", fake::global_variable_guid, 0x7, {0x00, 0x00}},
    };
}

// Does not return, and callers count on that. The flush comes first because abort need not write
// out buffered text; a fuzzing engine sees the abort as a crash and can keep the input.
void finding(const std::string& report) {
    std::fprintf(stderr, "\n=== pokenv fuzz finding ===\n%s\n", report.c_str());
    std::fflush(stderr);
    std::abort();
}

// Declared outside the inner block, `report`, `misuse` and `odd_block` outlive the firmware. The
// complaints are collected rather than raised one by one, so a single finding shows how they
// belong together.
void check_whole_run(const model::World& world) {
    const model::Outcome expected = model::expected_run(world);
    std::string report;
    testing::TestPartResultArray misuse;
    // Odd addresses come from a block of exactly the options' size behind
    // one byte, so that AddressSanitizer sees a read past their end.
    std::unique_ptr<uint8_t[]> odd_block;
    {
        testing::ScopedFakeTestPartResultReporter capture(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &misuse);
        // Comes after `capture`, so it is destroyed before it: test failures raised by the
        // firmware's destructor are still intercepted and end up in `misuse`.
        FakeFirmware firmware;
        for (const Variable& variable : world.store) firmware.add_variable(variable);
        firmware.set_load_options_raw(world.options.bytes, world.options.present);
        if (world.options.present && world.options.odd_address) {
            // The array starts at an even address, so one byte further is odd. Six bytes of
            // options make a block of seven, and reading a seventh option byte already leaves it.
            odd_block = std::make_unique<uint8_t[]>(world.options.bytes.size() + 1);
            std::copy(world.options.bytes.begin(), world.options.bytes.end(), odd_block.get() + 1);
            point_load_options_at(firmware, odd_block.get() + 1,
                                  static_cast<uint32_t>(world.options.bytes.size()));
        }
        for (const model::Key& key : world.keys)
            firmware.queue_key(key.scan_code, key.unicode_char);
        if (world.injection) force_answer(firmware, *world.injection);

        const RunOutcome outcome = firmware.run_entry_point();

        // One branch at most reports. A reset that is not warm comes first, since the status means
        // little after it, whatever the model expected.
        if (outcome.how == RunOutcome::How::Reset && outcome.reset_type != uefi::ResetType::warm) {
            report += "the run took the fatal path\n";
            firmware.allow_leaks();  // the fatal path skips every destructor
        } else if (expected.warm_reset) {
            if (outcome.how != RunOutcome::How::Reset || outcome.status != 0)
                report += "expected a warm reset with SUCCESS; the run returned " +
                          hex(outcome.status) + "\n";
        } else if (outcome.how == RunOutcome::How::Reset) {
            report += "expected the status " + hex(expected.status) + "; the run reset warm\n";
        } else if (outcome.status != expected.status) {
            report += "expected the status " + hex(expected.status) + "; the run returned " +
                      hex(outcome.status) + "\n";
        }
        // Exactly one reset implies a recorded call, so back() has something to return.
        const size_t resets = firmware.count(fake::Service::ResetSystem);
        if (resets > 1 ||
            (resets == 1 && firmware.calls().back().service != fake::Service::ResetSystem))
            report += "ResetSystem was not the last call, or was called more than once\n";

        if (firmware.console() != expected.console)
            report += "console differs\n  expected: " + shown(expected.console) +
                      "\n  actual:   " + shown(firmware.console()) + "\n";
        if (!same_store(firmware.variables(), expected.store))
            report += "final store differs\n expected:\n" + store_text(expected.store) +
                      " actual:\n" + store_text(firmware.variables());
        check_store_rules(world, expected, firmware, report);

        const size_t variable_calls = firmware.count(fake::Service::GetNextVariableName) +
                                      firmware.count(fake::Service::GetVariable) +
                                      firmware.count(fake::Service::SetVariable);
        // Either side can declare a refusal. A run that returns INVALID_PARAMETER must not have
        // touched a variable service, even where the model expected another result.
        const bool refused = expected.intake_refused || (outcome.how == RunOutcome::How::Returned &&
                                                         outcome.status == INVALID_PARAMETER);
        if (refused && variable_calls != 0)
            report += "the intake refused, yet " + std::to_string(variable_calls) +
                      " variable services were called\n";
        if (expected.dry_run && firmware.count(fake::Service::SetVariable) != 0)
            report += "a dry run called SetVariable\n";
        // The shutdown reset is exempt because its path skips destructors; a warm reset is not, so
        // blocks must be freed before it.
        if (firmware.outstanding_allocations() != 0 &&
            outcome.reset_type != uefi::ResetType::shutdown)
            report += std::to_string(firmware.outstanding_allocations()) +
                      " pool blocks outlived the run\n";
        if (firmware.loaded_image_open()) report += "the loaded image was left open\n";
    }
    // Read only now, after the block has ended and the firmware has had its last chance to
    // complain.
    for (int i = 0; i < misuse.size(); ++i)
        report += std::string("fake firmware: ") + misuse.GetTestPartResult(i).message() + "\n";
    if (!report.empty()) finding(world_text(world) + report);
}

}  // namespace pk::fuzz
