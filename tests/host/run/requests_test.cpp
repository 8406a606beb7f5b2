// Run control end to end: a command line in, result lines, error headings,
// the exit status and the warm reset out, against a fake variable store.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "firmware/services.hpp"
#include "variables/lookup.hpp"

namespace pk {
namespace {

using fake::completed_walks;
using fake::counting_bytes;
using fake::FakeFirmware;
using fake::RunOutcome;
using fake::Service;
using uefi::Guid;

// With two vendors one name can exist twice in the store. The id in a request such as Twice(1)
// then picks the copy by its place in GUID order.
const Guid vendor = fake::test_vendor_guid;
const Guid other_vendor = fake::global_variable_guid;

// Expected lines, offsets and ids in the tests below all rest on these contents. Setup holds its
// own offset in each byte, 0x00 to 0x1F, so a one-byte read shows where it came from, and 0x20 is
// the first offset beyond its end. Changing a size or byte here changes the expected console text.
void fill_store(FakeFirmware& firmware) {
    firmware.add_variable({u"Setup", vendor, 0x7, counting_bytes(0x20)});
    // The single byte tells the copies apart: 0xA0 answers for Twice(1) and 0xB0 for Twice(0),
    // although the 0xA0 copy is added first.
    firmware.add_variable({u"Twice", vendor, 0x7, {0xA0}});
    firmware.add_variable({u"Twice", other_vendor, 0x7, {0xB0}});
    firmware.add_variable({u"SecureBoot", other_vendor, 0x6, {0x00}});
}

// The lookup result is dereferenced unchecked, so Setup must be in the store, as it is after
// fill_store. The bytes are returned as a copy, to be compared whole: a stray write at another
// offset fails the test too.
std::vector<uint8_t> setup_bytes(const FakeFirmware& firmware) {
    return firmware.find_variable(u"Setup", vendor)->data;
}

// Requests run left to right against the live store, so the third one reads back the 0x1234 the
// second has just written. The last has size 0 at the final offset 0x1F, which still succeeds and
// prints 0x0.
TEST(Requests, ResultLinesInRequestOrder) {
    FakeFirmware firmware;
    fill_store(firmware);
    firmware.set_command_line(
        u"pokenv.efi Setup:0x1 Setup:0x10(2)=0x1234 Setup:0x10(2) Twice(1):0x0 Setup:0x1F(0)");
    RunOutcome outcome = firmware.run_entry_point();
    EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
    EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
    // Twice's id 1 is the variable with the greater GUID: 8BE4DF61 sorts
    // before EC87D643.
    EXPECT_EQ(firmware.console_ascii(),
              "Setup:0x1=0x01\r\n"
              "Setup:0x10(2)=0x1234\r\n"
              "Setup:0x10(2)=0x1234\r\n"
              "Twice(1):0x0=0xA0\r\n"
              "Setup:0x1F(0)=0x0\r\n");
    std::vector<uint8_t> expected = counting_bytes(0x20);
    // Values are stored least significant byte first: 0x1234 of size 2 at offset 0x10 puts 0x34
    // there and 0x12 at 0x11.
    expected[0x10] = 0x34;
    expected[0x11] = 0x12;
    EXPECT_EQ(setup_bytes(firmware), expected);
    EXPECT_EQ(firmware.count(Service::SetVariable), 1u);
    EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
    // One complete walk over the variable names per request: the four Setup requests do not share
    // a lookup.
    EXPECT_EQ(completed_walks(firmware), 5u);
}

// The comparison is with the content stored at that moment. Offset 1 already holds 0x01, so it is
// skipped; offset 2 goes from 0x02 to 0x1A and is written; the repeated request then finds 0x1A
// and is skipped.
TEST(Requests, WriteOnDemandMarksSkippedWrites) {
    FakeFirmware firmware;
    fill_store(firmware);
    firmware.set_command_line(
        u"pokenv.efi --write_on_demand Setup:0x1=0x01 Setup:0x2=0x1A Setup:0x2=0x1A");
    RunOutcome outcome = firmware.run_entry_point();
    EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
    EXPECT_EQ(firmware.console_ascii(),
              "Setup:0x1=0x01 # Writing skipped\r\n"
              "Setup:0x2=0x1A\r\n"
              "Setup:0x2=0x1A # Writing skipped\r\n");
    EXPECT_EQ(firmware.count(Service::SetVariable), 1u);
    EXPECT_EQ(setup_bytes(firmware)[2], 0x1A);
    // Each result line, its mark and line break included, in one piece.
    EXPECT_EQ(
        firmware.output_pieces(),
        (std::vector<std::u16string>{u"Setup:0x1=0x01 # Writing skipped\r\n", u"Setup:0x2=0x1A\r\n",
                                     u"Setup:0x2=0x1A # Writing skipped\r\n"}));
}

// The first failure prints its heading and message and ends the run with
// EFI_ABORTED: earlier writes stay stored, later requests do not run, and
// -r does not reset.
TEST(Requests, FirstFailureEndsTheRun) {
    // Apart from the failing walk, the command lines have one shape: a write of 0x11 that
    // succeeds, a request that fails, and in most a later write of 0x22 that must leave no trace.
    // All carry -r, so a reset after a failure would show.
    struct Case {
        const char* what;
        std::u16string command_line;
        std::function<void(FakeFirmware&)> inject;
        std::string console;
        // Walks that reached the end of the names. A missing name or a wrong id still costs a full
        // walk, so the failing request counts here; a walk broken off by an error does not.
        size_t walks;
        // Calls to SetVariable, refused ones included, so the refused write has 2 although one
        // value was stored.
        size_t writes;
    };
    auto nothing = [](FakeFirmware&) {};
    const std::string first_line = "Setup:0x0=0x11\r\n";
    // Printed ahead of the error heading when a name is ambiguous and the request gives no id. An
    // id out of range gets the message with the valid ids instead, without this table.
    const std::string table =
        "Multiple variables with same name detected:\r\n"
        "ID\tVarName\t\t\t\tSize\t\r\n"
        "\r\n"
        "0x0\tTwice\t\t\t\t0x1\t\r\n"
        "0x1\tTwice\t\t\t\t0x1\t\r\n";
    const Case cases[] = {
        {"missing variable", u"pokenv.efi -r Setup:0x0=0x11 Missing:0x0 Setup:0x1=0x22", nothing,
         first_line + "Error reading variable:\r\nNo variable with specified name found\r\n", 2, 1},
        {"offset beyond the variable",
         u"pokenv.efi -r Setup:0x0=0x11 Setup:0x20=0x1 Setup:0x1=0x22", nothing,
         first_line + "Error writing variable:\r\n"
                      "Specified offset 0x20 and value size 0x1 exceeds variable size 0x20\r\n",
         2, 1},
        {"refused write", u"pokenv.efi -r Setup:0x0=0x11 SecureBoot:0x0=0x1 Setup:0x1=0x22",
         [](FakeFirmware& firmware) {
             // Call 1 stores Setup's 0x11, so call 2 is the write to SecureBoot.
             firmware.fail_call(Service::SetVariable, 2, uefi::status::WRITE_PROTECTED);
         },
         first_line +
             "Error writing variable:\r\n"
             "Error while setting content of variable SecureBoot with code WRITE_PROTECTED\r\n",
         2, 2},
        {"id needed", u"pokenv.efi -r Setup:0x0=0x11 Twice:0x0 Setup:0x1=0x22", nothing,
         first_line + table +
             "Error reading variable:\r\nPlease re-run with variable id as shown in the above "
             "table\r\n",
         2, 1},
        {"id beyond the table", u"pokenv.efi -r Setup:0x0=0x11 Twice(5):0x0=0x1 Setup:0x1=0x22",
         nothing,
         first_line +
             "Error writing variable:\r\n"
             "Variable id 0x5 not found: the variables with specified name have ids 0x0 to 0x1\r\n",
         2, 1},
        {"size query answering SUCCESS", u"pokenv.efi -r Setup:0x0=0x11 Setup:0x1=0x22",
         [](FakeFirmware& firmware) {
             // A write queries the size and then reads the content, so the first request uses
             // GetVariable calls 1 and 2, and call 3 is the second request's size query. That
             // query normally answers BUFFER_TOO_SMALL; a plain SUCCESS gives no usable size and
             // must count as a failure.
             firmware.fail_call(Service::GetVariable, 3, uefi::status::SUCCESS);
         },
         first_line + "Error writing variable:\r\n"
                      "Error while getting size of variable Setup with code SUCCESS\r\n",
         2, 1},
        {"walk failing", u"pokenv.efi -r Setup:0x0 Setup:0x1",
         [](FakeFirmware& firmware) {
             // The very first lookup fails, so neither request prints a result line.
             firmware.fail_always(Service::GetNextVariableName, uefi::status::DEVICE_ERROR);
         },
         "Error reading variable:\r\n"
         "Error while enumerating UEFI variables with code DEVICE_ERROR\r\n",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFirmware firmware;
        fill_store(firmware);
        c.inject(firmware);
        firmware.set_command_line(c.command_line);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, uefi::status::ABORTED);
        EXPECT_EQ(firmware.console_ascii(), c.console);
        EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        EXPECT_EQ(completed_walks(firmware), c.walks);
        EXPECT_EQ(firmware.count(Service::SetVariable), c.writes);
        std::vector<uint8_t> expected = counting_bytes(0x20);
        // Byte 0 changes if the first write ran. Byte 1 keeps 0x01 throughout, which proves that
        // the trailing 0x22 write was not reached.
        if (c.writes > 0) expected[0] = 0x11;
        EXPECT_EQ(setup_bytes(firmware), expected);
    }
}

// With write_on_demand a run whose writes were all skipped has changed
// nothing, so reboot resets only after a run that stored a write.
TEST(Requests, WarmResetOnlyAfterFullSuccessWithReboot) {
    struct Case {
        std::u16string command_line;
        bool reset;
        std::string console;
    };
    // Without write_on_demand, -r resets after any successful run, even one that only read, had no
    // requests or wrote the value already there. The position of -r among the words does not
    // matter. A write of size 0 has no byte that could differ, so write_on_demand skips it.
    const Case cases[] = {
        {u"pokenv.efi -r Setup:0x0=0x1A", true, "Setup:0x0=0x1A\r\n"},
        {u"pokenv.efi --reboot Setup:0x0", true, "Setup:0x0=0x00\r\n"},
        {u"pokenv.efi -r", true, ""},
        {u"pokenv.efi Setup:0x0=0x1A", false, "Setup:0x0=0x1A\r\n"},
        {u"pokenv.efi -r Setup:0x0=0x00", true, "Setup:0x0=0x00\r\n"},
        // With write_on_demand, only a run that stored a write resets.
        {u"pokenv.efi -r --write_on_demand Setup:0x0=0x1A", true, "Setup:0x0=0x1A\r\n"},
        {u"pokenv.efi -r --write_on_demand Setup:0x0=0x00", false,
         "Setup:0x0=0x00 # Writing skipped\r\n"},
        {u"pokenv.efi --write_on_demand Setup:0x0=0x00 -r Setup:0x1=0x07 Setup:0x2=0x02", true,
         "Setup:0x0=0x00 # Writing skipped\r\nSetup:0x1=0x07\r\nSetup:0x2=0x02 # Writing "
         "skipped\r\n"},
        {u"pokenv.efi -r --write_on_demand Setup:0x1=0x07 Setup:0x1=0x07", true,
         "Setup:0x1=0x07\r\nSetup:0x1=0x07 # Writing skipped\r\n"},
        {u"pokenv.efi -r --write_on_demand Setup:0x0 Twice(0):0x0", false,
         "Setup:0x0=0x00\r\nTwice(0):0x0=0xB0\r\n"},
        {u"pokenv.efi -r --write_on_demand Setup:0x1F(0)=0", false,
         "Setup:0x1F(0)=0x0 # Writing skipped\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.set_command_line(c.command_line);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(firmware.console_ascii(), c.console);
        EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
        if (c.reset) {
            fake::expect_warm_reset(firmware, outcome);
        } else {
            EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
            EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        }
    }
}

// In OVMF every AllocatePool and FreePool is a firmware call that costs
// far more than the instructions around it: a request, read or write, from
// the command line or a script, takes pool memory for its lookup and for
// nothing else. The input's own buffers stay below their first growth here.
TEST(Requests, EachRequestTakesPoolMemoryForItsLookupOnly) {
    // The cost of one lookup is measured rather than written down as a number, on the same store
    // as the runs below, so the test survives a change in how the lookup allocates.
    size_t lookup = 0;
    {
        FakeFirmware firmware;
        fill_store(firmware);
        const size_t before = firmware.count(Service::AllocatePool);
        const std::u16string name = u"Setup";
        LoadedVar found;
        // A fatal check, since a failed lookup would leave a meaningless count to compare with.
        ASSERT_TRUE(find_variable(SystemTableCalls(firmware.system_table()).runtime_services(),
                                  Text16View{name.data(), name.size()}, none, found)
                        .is_ok());
        lookup = firmware.count(Service::AllocatePool) - before;
    }
    struct Case {
        const char* what;
        bool script;
        std::u16string request;  // a word, or a script's lines
    };
    // Command line requests start with the space that separates words, so they can be appended
    // repeatedly. Repeating the script's assignment defines v again each time; every $v takes the
    // first definition, so each repetition adds exactly one write.
    const Case cases[] = {
        {"read, command line", false, u" Setup:0x1(2)"},
        {"write, command line", false, u" Setup:0x2=0x5"},
        {"read, script", true, u"Setup:0x1(2) # read\r\n"},
        {"assignment, script", true, u"v:=Setup:0x2\r\n$v=0x5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts the allocations of a whole run on a fresh firmware, with the request repeated the
        // given number of times.
        auto allocations = [&](size_t requests) {
            FakeFirmware firmware;
            fill_store(firmware);
            std::u16string input;
            for (size_t i = 0; i < requests; ++i) input += c.request;
            firmware.set_command_line(c.script ? u"pokenv.efi" : u"pokenv.efi" + input);
            if (c.script) firmware.queue_keys(input);
            RunOutcome outcome = firmware.run_entry_point();
            EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
            return firmware.count(Service::AllocatePool);
        };
        // Subtracting two runs cancels what a run allocates regardless of its requests, leaving
        // the cost of the 6 - 2 = 4 extra ones. Larger counts could push an input buffer into
        // growing, and that allocation would then show up in the difference.
        EXPECT_EQ(allocations(6) - allocations(2), 4 * lookup);
    }
}

}  // namespace
}  // namespace pk
