#include "variables/lookup.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fake/fixtures_and_checks.hpp"
#include "store_fixture.hpp"

namespace pk {
namespace {

using fake::FakeFirmware;
using fake::Param;
using fake::Service;
using testing::guid_with_data1;
using testing::read_text;
using testing::runtime_of;
using testing::variable;

const std::u16string forty_units = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
// Longer than the name buffer's first offer.
const std::u16string long_name(first_name_units + 44, u'L');

std::u16string entry_units(const VarEntry& entry) {
    return std::u16string(entry.name.data(), entry.name.size());
}

std::vector<VarEntry> entries_of(const VarList& list) {
    std::vector<VarEntry> entries;
    for (VarEntry entry : list) entries.push_back(entry);
    EXPECT_EQ(entries.size(), list.size());
    return entries;
}

TEST(ListVariables, WholeStoreInFirmwareOrder) {
    FakeFirmware firmware;
    const std::vector<fake::Variable> store = {
        variable(u"Setup", guid_with_data1(2), {1}),
        variable(u"Boot0001", fake::global_variable_guid, {2, 3}),
        variable(u"Attempt 1", guid_with_data1(7), {4}),
        variable(u"Setup", guid_with_data1(1), {5}),
        variable(forty_units, guid_with_data1(3), {6}),
        variable(u"Caf\u00E9", guid_with_data1(4), {7}),
    };
    for (const fake::Variable& v : store) firmware.add_variable(v);
    const size_t before = firmware.outstanding_allocations();
    {
        auto listed = list_variables(runtime_of(firmware));
        ASSERT_TRUE(listed.is_ok());
        const std::vector<VarEntry> entries = entries_of(listed.value());
        ASSERT_EQ(entries.size(), store.size());
        for (size_t i = 0; i < store.size(); ++i) {
            SCOPED_TRACE(i);
            // The name as returned, its zero unit included.
            EXPECT_EQ(entry_units(entries[i]), store[i].name + u'\0');
            EXPECT_EQ(entries[i].vendor, store[i].vendor);
        }
    }
    EXPECT_EQ(firmware.outstanding_allocations(), before);
    EXPECT_EQ(fake::completed_walks(firmware), 1u);
}

// Enough names to fill several blocks of name storage, one of them longer
// than a first block: every entry comes back, in order, unit for unit.
TEST(ListVariables, ManyNamesAcrossStorageBlocks) {
    FakeFirmware firmware;
    std::vector<std::u16string> names;
    for (size_t i = 0; i < 400; ++i) {
        std::u16string name = forty_units.substr(0, 1 + i % 40);
        for (char digit : std::to_string(i)) name += static_cast<char16_t>(digit);
        if (i == 150) name = std::u16string(3000, u'L');
        names.push_back(name);
        firmware.add_variable(variable(name, guid_with_data1(static_cast<uint32_t>(i)), {1}));
    }
    const size_t before = firmware.outstanding_allocations();
    {
        auto listed = list_variables(runtime_of(firmware));
        ASSERT_TRUE(listed.is_ok());
        const std::vector<VarEntry> entries = entries_of(listed.value());
        ASSERT_EQ(entries.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(entry_units(entries[i]), names[i] + u'\0');
            EXPECT_EQ(entries[i].vendor, guid_with_data1(static_cast<uint32_t>(i)));
        }
    }
    EXPECT_EQ(firmware.outstanding_allocations(), before);
    EXPECT_EQ(read_text(firmware, names[399], none, 0, 1), "01");
}

// Whatever the store's size, the list ends where the store does, wherever
// that falls among the blocks of its storage.
TEST(ListVariables, EveryStoreSizeComesBackWhole) {
    for (size_t size = 0; size <= 400; ++size) {
        SCOPED_TRACE(size);
        FakeFirmware firmware;
        for (size_t i = 0; i < size; ++i)
            firmware.add_variable(variable(u"Var" + fake::u16(std::to_string(i)),
                                           guid_with_data1(static_cast<uint32_t>(i)), {1}));
        const size_t before = firmware.outstanding_allocations();
        {
            auto listed = list_variables(runtime_of(firmware));
            ASSERT_TRUE(listed.is_ok());
            const std::vector<VarEntry> entries = entries_of(listed.value());
            ASSERT_EQ(entries.size(), size);
            for (size_t i = 0; i < size; ++i) {
                EXPECT_EQ(entry_units(entries[i]), firmware.variables()[i].name + u'\0');
                EXPECT_EQ(entries[i].vendor, firmware.variables()[i].vendor);
            }
        }
        EXPECT_EQ(firmware.outstanding_allocations(), before);
    }
}

TEST(ListVariables, EmptyStore) {
    FakeFirmware firmware;
    auto listed = list_variables(runtime_of(firmware));
    ASSERT_TRUE(listed.is_ok());
    EXPECT_EQ(listed.value().size(), 0u);
    // The first call asks with the empty name and the zero GUID.
    auto calls = firmware.calls_to(Service::GetNextVariableName);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].text, u"");
    EXPECT_EQ(calls[0].guid, Guid{});
}

// A name longer than the buffer's first offer: the firmware asks for its
// size, and the buffer grows to that many units with Setup still at its
// front, the same GUID passed again.
TEST(ListVariables, GrowsTheNameBufferToTheSizeAsked) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", guid_with_data1(1), {1}));
    firmware.add_variable(variable(long_name, guid_with_data1(2), {2}));
    auto listed = list_variables(runtime_of(firmware));
    ASSERT_TRUE(listed.is_ok());
    ASSERT_EQ(listed.value().size(), 2u);
    EXPECT_EQ(entry_units(entries_of(listed.value())[1]), long_name + u'\0');
    EXPECT_EQ(entries_of(listed.value())[1].vendor, guid_with_data1(2));

    auto calls = firmware.calls_to(Service::GetNextVariableName);
    size_t refused = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].text == u"Setup" && calls[i].result == uefi::status::BUFFER_TOO_SMALL)
            refused = i;
    ASSERT_LT(refused + 1, calls.size());
    EXPECT_EQ(calls[refused].arg(Param::VariableNameSize), 2 * first_name_units);
    const fake::Call& retry = calls[refused + 1];
    EXPECT_EQ(retry.arg(Param::VariableNameSize), 2 * (long_name.size() + 1));
    EXPECT_EQ(retry.text, u"Setup");
    EXPECT_EQ(retry.guid, guid_with_data1(1));
    EXPECT_EQ(retry.result, uefi::status::SUCCESS);
}

TEST(ListVariables, AnyOtherStatusEndsTheWalk) {
    struct Case {
        size_t nth;
        Status status;
    };
    const Case cases[] = {
        {1, uefi::status::DEVICE_ERROR},
        {3, uefi::status::INVALID_PARAMETER},
        {1, 4},  // WARN_BUFFER_TOO_SMALL is no success either
        // BUFFER_TOO_SMALL without asking for more: retrying would never end.
        {3, uefi::status::BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nth);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"Setup", guid_with_data1(1), {1}));
        firmware.add_variable(variable(u"Other", guid_with_data1(2), {2}));
        firmware.fail_call(Service::GetNextVariableName, c.nth, c.status);
        auto listed = list_variables(runtime_of(firmware));
        ASSERT_TRUE(listed.is_error());
        EXPECT_EQ(listed.error(), c.status);
    }
}

// A scripted GetNextVariableName for answers the fake store cannot give.
struct WalkStep {
    Status status;
    std::u16string written;  // units put into the buffer, exactly these
    uint64_t size_out;
    Guid vendor;
};

struct WalkScript {
    std::vector<WalkStep> steps;
    size_t next = 0;
    std::vector<uint64_t> sizes_seen;
    std::vector<char16_t> unit_behind_buffer;  // the unit just past the size offered
};

WalkScript* active_script = nullptr;

Status EFIAPI scripted_next_name(uint64_t* name_size, char16_t* name, Guid* vendor) {
    WalkScript& script = *active_script;
    script.sizes_seen.push_back(*name_size);
    script.unit_behind_buffer.push_back(name[*name_size / 2]);
    if (script.next >= script.steps.size()) return uefi::status::NOT_FOUND;
    const WalkStep& step = script.steps[script.next++];
    if (step.status == uefi::status::SUCCESS) {
        EXPECT_LE(step.written.size() * 2, *name_size);
        for (size_t i = 0; i < step.written.size(); ++i) name[i] = step.written[i];
        *vendor = step.vendor;
    }
    *name_size = step.size_out;
    return step.status;
}

// A name that fills the buffer without a zero unit is kept as it is and
// matches nothing; the firmware, reading it back on the next call, still
// finds a zero unit right behind the buffer. A name with a zero unit inside
// ends there; units behind it count only when the size reported covers
// them and ends on a zero unit.
TEST(ListVariables, NamesWithoutAZeroUnitNeverMatch) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", guid_with_data1(2), {0xAB}));
    firmware.add_variable(variable(u"Set", guid_with_data1(3), {0xCD}));
    const uint64_t first_bytes = 2 * first_name_units;
    // Setup and more units, filling the first buffer; then as much again.
    const std::u16string filling = u"Setup" + std::u16string(first_name_units - 5, u'x');
    const std::u16string refilling = u"Setup" + std::u16string(2 * first_name_units - 5, u'y');
    WalkScript script;
    script.steps = {
        {uefi::status::SUCCESS, filling, first_bytes, guid_with_data1(1)},
        {uefi::status::BUFFER_TOO_SMALL, u"", 2 * first_bytes, {}},
        {uefi::status::SUCCESS, refilling, 2 * first_bytes, guid_with_data1(7)},
        {uefi::status::SUCCESS, std::u16string(u"Setup\0", 6), 12, guid_with_data1(2)},
        {uefi::status::SUCCESS, std::u16string(u"Set\0up", 6), 8, guid_with_data1(3)},
        // The reported size ends on a zero unit, yet an earlier one ends the name.
        {uefi::status::SUCCESS, std::u16string(u"Se\0tu\0", 6), 12, guid_with_data1(4)},
        // No size reported back: the name ends at its zero unit, past the
        // units the firmware wrote ("Set" over "Se\0tu\0" leaves "Settu\0").
        {uefi::status::SUCCESS, u"Set", 2 * first_bytes, guid_with_data1(5)},
    };
    active_script = &script;
    uefi::RuntimeServices table = *firmware.system_table()->runtime_services;
    table.get_next_variable_name = scripted_next_name;
    RuntimeServiceCalls runtime(&table);

    {
        auto listed = list_variables(runtime);
        ASSERT_TRUE(listed.is_ok());
        const std::vector<VarEntry> entries = entries_of(listed.value());
        ASSERT_EQ(entries.size(), 6u);
        EXPECT_EQ(entry_units(entries[0]), filling);
        EXPECT_FALSE(name_matches(entries[0], fake::text16(u"Setup")));
        EXPECT_EQ(entry_units(entries[1]), refilling);
        EXPECT_FALSE(name_matches(entries[1], fake::text16(u"Setup")));
        EXPECT_EQ(entry_units(entries[2]), std::u16string(u"Setup\0", 6));
        EXPECT_TRUE(name_matches(entries[2], fake::text16(u"Setup")));
        EXPECT_EQ(entry_units(entries[3]), std::u16string(u"Set\0", 4));
        EXPECT_TRUE(name_matches(entries[3], fake::text16(u"Set")));
        EXPECT_TRUE(name_matches(entries[4], fake::text16(u"Se")));
        EXPECT_FALSE(name_matches(entries[4], fake::text16(u"Setu")));
        EXPECT_FALSE(name_matches(entries[4], fake::text16(std::u16string(u"Se\0tu", 5))));
        EXPECT_EQ(entry_units(entries[5]), std::u16string(u"Settu\0", 6));
    }
    EXPECT_EQ(script.sizes_seen,
              (std::vector<uint64_t>{first_bytes, first_bytes, 2 * first_bytes, 2 * first_bytes,
                                     2 * first_bytes, 2 * first_bytes, 2 * first_bytes,
                                     2 * first_bytes}));
    for (char16_t unit : script.unit_behind_buffer) EXPECT_EQ(unit, 0);

    // Only the terminated Setup is a candidate: no table, its content read.
    script.next = 0;
    {
        LoadedVar loaded;
        ASSERT_TRUE(find_variable(runtime, fake::text16(u"Setup"), none, loaded).is_ok());
        EXPECT_EQ(loaded.vendor, guid_with_data1(2));
        EXPECT_EQ(loaded.content[0], 0xAB);
    }
    EXPECT_EQ(firmware.console(), u"");
    active_script = nullptr;
}

// Answers that break the walk's promises end it with an error, or are
// repaired, but never lose or repeat a name. The store's clean walk: 1 Setup,
// 2 (BUFFER_TOO_SMALL for the long name), 3 the long name, 4 Other,
// 5 NOT_FOUND.
TEST(ListVariables, BrokenPromisesOfTheWalk) {
    struct Case {
        const char* what;
        std::function<void(FakeFirmware&)> inject;
        Optional<Status> error;  // none: the whole store, in order
    };
    auto failing = [](size_t nth, Status status) {
        return [=](FakeFirmware& firmware) {
            firmware.fail_call(Service::GetNextVariableName, nth, status);
        };
    };
    auto overriding = [](size_t nth, Status status, uint64_t size) {
        return [=](FakeFirmware& firmware) {
            firmware.override_answer(Service::GetNextVariableName, nth, {status, size, {}});
        };
    };
    const uint64_t first_bytes = 2 * first_name_units;
    const uint64_t long_bytes = 2 * (long_name.size() + 1);
    const Case cases[] = {
        // SUCCESS with nothing written gives back the name it was given; the
        // walk would list it again and again.
        {"SUCCESS leaving the empty name", failing(1, uefi::status::SUCCESS),
         uefi::status::SUCCESS},
        {"SUCCESS leaving Setup", failing(3, uefi::status::SUCCESS), uefi::status::SUCCESS},
        {"SUCCESS leaving the last name", failing(5, uefi::status::SUCCESS), uefi::status::SUCCESS},
        // The name is written, yet the answer asks for more room: the call
        // is repeated from the previous name, so Setup is not skipped.
        {"name written, odd larger size asked",
         overriding(1, uefi::status::BUFFER_TOO_SMALL, first_bytes + 1), none},
        {"end reached, larger size asked",
         overriding(5, uefi::status::BUFFER_TOO_SMALL, long_bytes + 0x101), none},
        {"smaller size asked", overriding(2, uefi::status::BUFFER_TOO_SMALL, 4),
         uefi::status::BUFFER_TOO_SMALL},
        {"name written, smaller size asked",
         overriding(4, uefi::status::BUFFER_TOO_SMALL, long_bytes - 1),
         uefi::status::BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"Setup", guid_with_data1(1), {1}));
        firmware.add_variable(variable(long_name, guid_with_data1(2), {2}));
        firmware.add_variable(variable(u"Other", guid_with_data1(3), {3}));
        c.inject(firmware);
        auto listed = list_variables(runtime_of(firmware));
        if (c.error) {
            ASSERT_TRUE(listed.is_error());
            EXPECT_EQ(listed.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(listed.is_ok());
        ASSERT_EQ(listed.value().size(), 3u);
        const std::vector<VarEntry> entries = entries_of(listed.value());
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(entry_units(entries[i]), firmware.variables()[i].name + u'\0');
            EXPECT_EQ(entries[i].vendor, firmware.variables()[i].vendor);
        }
    }
}

// A firmware that goes round A, B, C, A, ... is caught on its third round,
// not when the pool runs out.
TEST(ListVariables, AWalkInACircleFails) {
    FakeFirmware firmware;
    WalkScript script;
    for (int round = 0; round < 4; ++round)
        for (const char16_t* name : {u"A", u"B", u"C"})
            script.steps.push_back(
                {uefi::status::SUCCESS, std::u16string(name) + u'\0', 4, guid_with_data1(1)});
    active_script = &script;
    uefi::RuntimeServices table = *firmware.system_table()->runtime_services;
    table.get_next_variable_name = scripted_next_name;
    auto listed = list_variables(RuntimeServiceCalls(&table));
    ASSERT_TRUE(listed.is_error());
    EXPECT_EQ(listed.error(), uefi::status::SUCCESS);
    EXPECT_EQ(script.next, 7u);  // the seventh name, A for the third time
    active_script = nullptr;
}

// A long circle, its names short and long, spans several blocks of the
// list's storage and is still caught within three rounds.
TEST(ListVariables, ALongCircleFailsWithinThreeRounds) {
    FakeFirmware firmware;
    WalkScript script;
    const size_t circle = 300;
    for (int round = 0; round < 4; ++round)
        for (size_t i = 0; i < circle; ++i)
            script.steps.push_back(
                {uefi::status::SUCCESS,
                 (i % 3 == 0 ? forty_units : u"N") + fake::u16(std::to_string(i)) + u'\0', 0,
                 guid_with_data1(static_cast<uint32_t>(i % 7))});
    active_script = &script;
    uefi::RuntimeServices table = *firmware.system_table()->runtime_services;
    table.get_next_variable_name = scripted_next_name;
    auto listed = list_variables(RuntimeServiceCalls(&table));
    ASSERT_TRUE(listed.is_error());
    EXPECT_EQ(listed.error(), uefi::status::SUCCESS);
    EXPECT_GT(script.next, circle);
    EXPECT_LE(script.next, 3 * circle);
    active_script = nullptr;
}

// An answer that repeats the name and GUID it was given is caught wherever
// it falls: at the start of a block of storage as anywhere else, after a
// long name as after a short one.
TEST(ListVariables, ARepeatedAnswerFailsWhereverItFalls) {
    const size_t size = 300;
    for (size_t nth = 1; nth <= size + 1; ++nth) {
        SCOPED_TRACE(nth);
        FakeFirmware firmware;
        for (size_t i = 0; i < size; ++i)
            firmware.add_variable(
                variable((i % 3 == 0 ? forty_units : u"N") + fake::u16(std::to_string(i)),
                         guid_with_data1(static_cast<uint32_t>(i % 7)), {1}));
        firmware.fail_call(Service::GetNextVariableName, nth, uefi::status::SUCCESS);
        const size_t before = firmware.outstanding_allocations();
        {
            auto listed = list_variables(runtime_of(firmware));
            ASSERT_TRUE(listed.is_error());
            EXPECT_EQ(listed.error(), uefi::status::SUCCESS);
        }
        EXPECT_EQ(firmware.outstanding_allocations(), before);
    }
}

// One marker byte per variable tells which one a request reached.
TEST(FindVariable, NamesMatchUnitForUnit) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", guid_with_data1(1), {0x01}));
    firmware.add_variable(variable(u"SetupX", guid_with_data1(1), {0x02}));
    firmware.add_variable(variable(u"Setu", guid_with_data1(1), {0x03}));
    firmware.add_variable(variable(u"Se\xD800up", guid_with_data1(1), {0x04}));
    firmware.add_variable(variable(u"Caf\u00E9", guid_with_data1(1), {0x05}));
    firmware.add_variable(variable(u"Attempt 1", guid_with_data1(1), {0x06}));
    firmware.add_variable(variable(u"\xDC00", guid_with_data1(1), {0x07}));
    struct Case {
        std::u16string name;
        const char* outcome;
    };
    const char* none_found = "error: No variable with specified name found";
    const Case cases[] = {
        {u"Setup", "01"},        {u"setup", none_found},
        {u"SETUP", none_found},  {u"SetupX", "02"},
        {u"Setu", "03"},         {u"Set", none_found},
        {u"Setup ", none_found}, {u"Se\xD800up", none_found},
        {u"\xDC00", none_found}, {u"Caf\u00E9", "05"},
        {u"CafE", none_found},   {u"Attempt 1", "06"},
        {u"", none_found},       {std::u16string(u"Setu\0", 5), none_found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fake::ascii(c.name));
        EXPECT_EQ(read_text(firmware, c.name, none, 0, 1), c.outcome);
    }
    EXPECT_EQ(firmware.console(), u"");
}

// Firmware order in, VAR_ID order out: each variable holds its firmware
// position as marker, and the table lists the same order.
TEST(FindVariable, CandidatesSortByVendorGuidAsNumbers) {
    auto with = [](uint32_t data1, uint16_t data2, uint16_t data3, uint8_t d4_first,
                   uint8_t d4_last) {
        Guid guid{data1, data2, data3, {d4_first, 0, 0, 0, 0, 0, 0, d4_last}};
        return guid;
    };
    struct Case {
        const char* what;
        std::vector<Guid> firmware_order;
        std::vector<uint8_t> id_order;
    };
    const Case cases[] = {
        {"Data1", {with(2, 0, 0, 0, 0), with(1, 0, 0, 0, 0)}, {1, 0}},
        {"Data1 by value, not by memory",
         {with(0x100, 0, 0, 0, 0), with(0xFF, 0, 0, 0, 0)},
         {1, 0}},
        {"Data1 unsigned", {with(0x80000000, 0, 0, 0, 0), with(0x7FFFFFFF, 0, 0, 0, 0)}, {1, 0}},
        {"Data2 by value", {with(1, 0x100, 0, 0, 0), with(1, 0xFF, 0, 0, 0)}, {1, 0}},
        {"Data3 by value", {with(1, 1, 0x100, 0, 0), with(1, 1, 0xFF, 0, 0)}, {1, 0}},
        {"Data4 unsigned bytes", {with(1, 1, 1, 0x80, 0), with(1, 1, 1, 0x7F, 0)}, {1, 0}},
        {"Data4 last byte", {with(1, 1, 1, 0, 2), with(1, 1, 1, 0, 1)}, {1, 0}},
        {"Data1 before Data2", {with(1, 0xFFFF, 0, 0, 0), with(2, 0, 0, 0, 0)}, {0, 1}},
        {"Data3 before Data4", {with(1, 1, 2, 0, 0), with(1, 1, 1, 0xFF, 0xFF)}, {1, 0}},
        {"three", {with(3, 0, 0, 0, 0), with(1, 0, 0, 0, 0), with(2, 0, 0, 0, 0)}, {1, 2, 0}},
        {"six, more than the lookup holds before it takes pool memory",
         {with(6, 0, 0, 0, 0), with(2, 0, 0, 0, 0), with(5, 0, 0, 0, 0), with(1, 0, 0, 0, 0),
          with(4, 0, 0, 0, 0), with(3, 0, 0, 0, 0)},
         {3, 1, 5, 4, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"Other", with(0, 0, 0, 0, 0), {0xEE}));
        for (size_t i = 0; i < c.firmware_order.size(); ++i)
            firmware.add_variable(variable(u"Setup", c.firmware_order[i],
                                           std::vector<uint8_t>(i + 1, static_cast<uint8_t>(i))));
        std::string table =
            "Multiple variables with same name detected:\r\nID\tVarName\t\t\t\tSize\t\r\n\r\n";
        for (size_t id = 0; id < c.id_order.size(); ++id) {
            SCOPED_TRACE(id);
            char marker[3];
            snprintf(marker, sizeof marker, "%02X", c.id_order[id]);
            EXPECT_EQ(read_text(firmware, u"Setup", id, 0, 1), marker);
            table += "0x" + std::to_string(id) + "\tSetup\t\t\t\t0x" +
                     std::to_string(c.id_order[id] + 1) + "\t\r\n";
        }
        EXPECT_EQ(firmware.console(), u"");
        EXPECT_EQ(read_text(firmware, u"Setup", none, 0, 1),
                  "error: Please re-run with variable id as shown in the above table");
        EXPECT_EQ(firmware.console_ascii(), table);
    }
}

TEST(FindVariable, SelectionById) {
    struct Case {
        size_t candidates;
        Optional<uint64_t> var_id;
        const char* outcome;
    };
    const Case cases[] = {
        {1, none, "00"},
        {1, 0, "00"},
        {1, 5, "00"},  // a single candidate: the id is not looked at
        {1, 0xFFFFFFFFFFFFFFFF, "00"},
        {2, 0, "00"},
        {2, 1, "01"},
        {2, 2,
         "error: Variable id 0x2 not found: the variables with specified name have ids 0x0 to 0x1"},
        {3, 0xA,
         "error: Variable id 0xA not found: the variables with specified name have ids 0x0 to 0x2"},
        {2, 0xFFFFFFFFFFFFFFFF,
         "error: Variable id 0xFFFFFFFFFFFFFFFF not found: the variables with specified name have "
         "ids 0x0 to 0x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        FakeFirmware firmware;
        for (size_t i = 0; i < c.candidates; ++i)
            firmware.add_variable(variable(u"Setup", guid_with_data1(static_cast<uint32_t>(i)),
                                           {static_cast<uint8_t>(i)}));
        EXPECT_EQ(read_text(firmware, u"Setup", c.var_id, 0, 1), c.outcome);
        const bool found = c.outcome[0] != 'e';
        // An id beyond the table prints nothing and reads nothing.
        EXPECT_EQ(firmware.count(Service::GetVariable), found ? 2u : 0u);
        EXPECT_EQ(firmware.console(), u"");
    }
}

TEST(FindVariable, LoadsNameContentVendorAndAttributes) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", guid_with_data1(9), {9}));
    firmware.add_variable(variable(u"CpuSetup", fake::test_vendor_guid, {1, 2, 3, 4, 5}, 0x3));
    firmware.clear_calls();
    const size_t before = firmware.outstanding_allocations();
    {
        LoadedVar loaded;
        ASSERT_TRUE(
            find_variable(runtime_of(firmware), fake::text16(u"CpuSetup"), none, loaded).is_ok());
        EXPECT_EQ(fake::u16(loaded.name), u"CpuSetup");
        EXPECT_EQ(testing::hex_bytes(loaded.content.data(), loaded.content.size()),
                  "01 02 03 04 05");
        EXPECT_EQ(loaded.vendor, fake::test_vendor_guid);
        EXPECT_EQ(loaded.attributes, 0x3u);
    }
    EXPECT_EQ(firmware.outstanding_allocations(), before);

    // One walk, then the size query without attributes or buffer, then the
    // content read into a buffer of exactly that size.
    EXPECT_EQ(fake::completed_walks(firmware), 1u);
    auto reads = firmware.calls_to(Service::GetVariable);
    ASSERT_EQ(reads.size(), 2u);
    for (const fake::Call& call : reads) {
        EXPECT_EQ(call.text, u"CpuSetup");
        EXPECT_EQ(call.guid, fake::test_vendor_guid);
    }
    EXPECT_EQ(reads[0].arg(Param::Attributes), 0u);
    EXPECT_EQ(reads[0].arg(Param::DataSize), 0u);
    EXPECT_EQ(reads[0].arg(Param::Data), 0u);
    EXPECT_EQ(reads[0].result, uefi::status::BUFFER_TOO_SMALL);
    EXPECT_NE(reads[1].arg(Param::Attributes), 0u);
    EXPECT_EQ(reads[1].arg(Param::DataSize), 5u);
    EXPECT_NE(reads[1].arg(Param::Data), 0u);
    EXPECT_EQ(reads[1].result, uefi::status::SUCCESS);
    EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
}

std::string table_head() {
    return "Multiple variables with same name detected:\r\nID\tVarName\t\t\t\tSize\t\r\n\r\n";
}

TEST(DuplicateTable, TwoSetupVariables) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", guid_with_data1(2), std::vector<uint8_t>(0x10)));
    firmware.add_variable(variable(u"Other", guid_with_data1(1), {1}));
    firmware.add_variable(variable(u"Setup", guid_with_data1(1), std::vector<uint8_t>(0x4E5)));
    firmware.clear_calls();
    EXPECT_EQ(read_text(firmware, u"Setup", none, 0, 1),
              "error: Please re-run with variable id as shown in the above table");
    EXPECT_EQ(firmware.console_ascii(), table_head() +
                                            "0x0\tSetup\t\t\t\t0x4E5\t\r\n"
                                            "0x1\tSetup\t\t\t\t0x10\t\r\n");
    // One size query per row, in row order, and no content read.
    auto reads = firmware.calls_to(Service::GetVariable);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].guid, guid_with_data1(1));
    EXPECT_EQ(reads[1].guid, guid_with_data1(2));
    for (const fake::Call& call : reads) {
        EXPECT_EQ(call.arg(Param::Attributes), 0u);
        EXPECT_EQ(call.arg(Param::DataSize), 0u);
        EXPECT_EQ(call.arg(Param::Data), 0u);
    }
}

TEST(DuplicateTable, TabRunFollowsTheNameLength) {
    struct Case {
        size_t units;
        const char* tabs;
    };
    const Case cases[] = {
        {1, "\t\t\t\t"}, {7, "\t\t\t\t"}, {8, "\t\t\t"}, {15, "\t\t\t"},
        {16, "\t\t"},    {23, "\t\t"},    {24, "\t"},    {40, "\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        FakeFirmware firmware;
        const std::u16string name = forty_units.substr(0, c.units);
        firmware.add_variable(variable(name, guid_with_data1(1), {1}));
        firmware.add_variable(variable(name, guid_with_data1(2), {1, 2}));
        (void)read_text(firmware, name, none, 0, 1);
        const std::string shown = fake::ascii(name);
        EXPECT_EQ(firmware.console_ascii(), table_head() + "0x0\t" + shown + c.tabs + "0x1\t\r\n" +
                                                "0x1\t" + shown + c.tabs + "0x2\t\r\n");
    }
}

TEST(DuplicateTable, IdsAndSizesInUppercaseHex) {
    FakeFirmware firmware;
    const size_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
    for (size_t i = 0; i < 11; ++i)
        firmware.add_variable(variable(u"Setup", guid_with_data1(static_cast<uint32_t>(i)),
                                       std::vector<uint8_t>(sizes[i])));
    (void)read_text(firmware, u"Setup", none, 0, 1);
    const char* rows[] = {
        "0x0\tSetup\t\t\t\t0x1\t\r\n", "0x1\tSetup\t\t\t\t0x2\t\r\n", "0x2\tSetup\t\t\t\t0x3\t\r\n",
        "0x3\tSetup\t\t\t\t0x4\t\r\n", "0x4\tSetup\t\t\t\t0x5\t\r\n", "0x5\tSetup\t\t\t\t0x6\t\r\n",
        "0x6\tSetup\t\t\t\t0x7\t\r\n", "0x7\tSetup\t\t\t\t0x8\t\r\n", "0x8\tSetup\t\t\t\t0x9\t\r\n",
        "0x9\tSetup\t\t\t\t0xA\t\r\n", "0xA\tSetup\t\t\t\t0xFF\t\r\n"};
    std::string expected = table_head();
    for (const char* row : rows) expected += row;
    EXPECT_EQ(firmware.console_ascii(), expected);
    EXPECT_EQ(firmware.count(Service::GetVariable), 11u);
}

// A failing size query leaves the rows before it on the screen and ends the
// request with its own error instead of IdRequired.
TEST(DuplicateTable, FailingSizeQueryStopsTheRows) {
    struct Case {
        Status status;
        const char* message;
    };
    const Case cases[] = {
        {uefi::status::DEVICE_ERROR,
         "error: Error while getting size of variable Setup with code DEVICE_ERROR"},
        {uefi::status::SUCCESS,
         "error: Error while getting size of variable Setup with code SUCCESS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FakeFirmware firmware;
        for (uint32_t i = 0; i < 3; ++i)
            firmware.add_variable(
                variable(u"Setup", guid_with_data1(i), std::vector<uint8_t>(i + 1)));
        firmware.fail_call(Service::GetVariable, 2, c.status);
        EXPECT_EQ(read_text(firmware, u"Setup", none, 0, 1), c.message);
        EXPECT_EQ(firmware.console_ascii(), table_head() + "0x0\tSetup\t\t\t\t0x1\t\r\n");
        EXPECT_EQ(firmware.count(Service::GetVariable), 2u);
    }
}

// Every request walks the store afresh: what one request changed, the next
// one sees, and nothing is kept in between.
// The walk's first block of records is in the lookup's own frame, the later
// ones in pool memory: a variable is found wherever it falls among them, and
// a lookup in a store that fits the first block takes pool memory for the
// content alone.
TEST(FindVariable, FoundWhereverItFallsAmongTheBlocks) {
    for (size_t size : {1, 38, 39, 40, 41, 78, 79, 80, 200}) {
        SCOPED_TRACE(size);
        FakeFirmware firmware;
        std::vector<std::u16string> names;
        for (size_t i = 0; i < size; ++i) {
            names.push_back(u"Var" + fake::u16(std::to_string(i)));
            firmware.add_variable(variable(names.back(), guid_with_data1(static_cast<uint32_t>(i)),
                                           {static_cast<uint8_t>(i), 0xEE}));
        }
        for (size_t at : {size_t{0}, size / 2, size - 1}) {
            SCOPED_TRACE(at);
            const size_t outstanding = firmware.outstanding_allocations();
            const size_t allocations = firmware.count(Service::AllocatePool);
            {
                LoadedVar loaded;
                ASSERT_TRUE(find_variable(runtime_of(firmware),
                                          Text16View{names[at].data(), names[at].size()}, none,
                                          loaded)
                                .is_ok());
                EXPECT_EQ(fake::u16(loaded.name), names[at]);
                EXPECT_EQ(loaded.vendor, guid_with_data1(static_cast<uint32_t>(at)));
                EXPECT_EQ(testing::hex_bytes(loaded.content.data(), loaded.content.size()),
                          testing::hex_bytes(firmware.variables()[at].data.data(), 2));
            }
            if (size <= 38) EXPECT_EQ(firmware.count(Service::AllocatePool) - allocations, 1u);
            EXPECT_EQ(firmware.outstanding_allocations(), outstanding);
        }
    }
}

// A short name is held in the walk's record, a longer one in storage of its
// own; either way it comes with the zero unit the firmware needs behind it,
// and a write stores the variable back under it.
TEST(FindVariable, LoadedNameOfEveryLength) {
    for (size_t length : {1, 31, 32, 33, 300}) {
        SCOPED_TRACE(length);
        FakeFirmware firmware;
        const std::u16string name(length, u'N');
        firmware.add_variable(variable(name, fake::test_vendor_guid, {7}));
        const size_t before = firmware.outstanding_allocations();
        {
            LoadedVar loaded;
            ASSERT_TRUE(find_variable(runtime_of(firmware), Text16View{name.data(), name.size()},
                                      none, loaded)
                            .is_ok());
            EXPECT_EQ(fake::u16(loaded.name), name);
            EXPECT_EQ(loaded.name.units[length], u'\0');
        }
        EXPECT_EQ(firmware.outstanding_allocations(), before);
        firmware.clear_calls();
        EXPECT_EQ(testing::write_text(firmware, name, none, 0, {0x08}, false), "written");
        auto writes = firmware.calls_to(Service::SetVariable);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].text, name);
        EXPECT_EQ(writes[0].data, std::vector<uint8_t>{0x08});
    }
}

TEST(FindVariable, NothingCarriedBetweenLookups) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", guid_with_data1(5), {5}));
    EXPECT_EQ(read_text(firmware, u"Setup", none, 0, 1), "05");
    firmware.add_variable(variable(u"Setup", guid_with_data1(1), {1}));
    EXPECT_EQ(read_text(firmware, u"Setup", 0, 0, 1), "01");
    EXPECT_EQ(fake::completed_walks(firmware), 2u);
}

// The lookup's own errors name the requested variable, as the access's do.
TEST(FindVariable, ErrorsNameTheRequestedVariable) {
    struct Case {
        size_t failing_read;
        const char* message;
    };
    const Case cases[] = {
        {1, "Error while getting size of variable Setup with code DEVICE_ERROR"},
        {2, "Error while getting content of variable Setup with code DEVICE_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"Setup", fake::test_vendor_guid, {1}));
        firmware.fail_call(Service::GetVariable, c.failing_read, uefi::status::DEVICE_ERROR);
        // The error names it by the request's own text, which outlives it.
        const Text16 requested = fake::text16(u"Setup");
        LoadedVar loaded;
        auto found = find_variable(runtime_of(firmware), requested, none, loaded);
        ASSERT_TRUE(found.is_error());
        EXPECT_EQ(testing::message_of(found.error()), c.message);
    }
}

}  // namespace
}  // namespace pk
