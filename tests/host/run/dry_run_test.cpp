// The dry run through the entry point: every request runs as usual (lookup,
// table, id, range check, write_on_demand comparison, statuses) but no
// SetVariable is made and no reset happens; a write that would be stored
// says what the variable holds now, and the output still reads as a script.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"

namespace pk {
namespace {

using fake::counting_bytes;
using fake::FakeFirmware;
using fake::RunOutcome;
using fake::Service;
using uefi::Guid;
using uefi::Status;

const Guid vendor = fake::test_vendor_guid;
const Guid other_vendor = fake::global_variable_guid;

std::vector<fake::Variable> store() {
    return {{u"Setup", vendor, 0x7, counting_bytes(0x20)},
            {u"Twice", vendor, 0x7, {0xA0}},
            {u"Twice", other_vendor, 0x7, {0xB0}},
            {u"SecureBoot", other_vendor, 0x6, {0x00}}};
}

void fill_store(FakeFirmware& firmware) {
    for (const fake::Variable& variable : store()) firmware.add_variable(variable);
}

bool same_store(const FakeFirmware& firmware) {
    const std::vector<fake::Variable> before = store();
    const std::vector<fake::Variable>& after = firmware.variables();
    if (before.size() != after.size()) return false;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].name != after[i].name || before[i].data != after[i].data ||
            before[i].attributes != after[i].attributes)
            return false;
    return true;
}

struct Case {
    const char16_t* command_line;
    std::u16string script;  // on standard input; empty: none
    const char* console;
    Status status;
};

// SetVariable fails every time here, so a dry run that made one would
// show it; the count says so as well.
void check_dry_runs(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(fake::ascii(c->command_line) + " < " + fake::ascii(c->script));
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.fail_always(Service::SetVariable, uefi::status::WRITE_PROTECTED);
        firmware.set_command_line(c->command_line);
        firmware.queue_keys(c->script);
        RunOutcome outcome = firmware.run_entry_point();
        EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
        EXPECT_EQ(outcome.status, c->status);
        EXPECT_EQ(firmware.console_ascii(), c->console);
        EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
        EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
        EXPECT_TRUE(same_store(firmware));
    }
}

TEST(DryRun, WritesThatWouldBeStoredShowTheValueFound) {
    const Case cases[] = {
        {u"pokenv.efi --dry_run Setup:0x1=0x7A Setup:0x1 Setup:0x10(2)=0xBEEF", u"",
         "Setup:0x1=0x7A # Dry run, now 0x01\r\n"
         "Setup:0x1=0x01\r\n"
         "Setup:0x10(2)=0xBEEF # Dry run, now 0x1110\r\n",
         uefi::status::SUCCESS},
        // Padded like the result line: twice VALUE_SIZE digits, none for size 0.
        {u"pokenv.efi --d Setup:0x0(4)=5 Setup:0x18(8)=0 Setup:0x1F(0)=0 Setup:0x0(3)=0xFFFFFF",
         u"",
         "Setup:0x0(4)=0x00000005 # Dry run, now 0x03020100\r\n"
         "Setup:0x18(8)=0x0000000000000000 # Dry run, now 0x1F1E1D1C1B1A1918\r\n"
         "Setup:0x1F(0)=0x0 # Dry run, now 0x0\r\n"
         "Setup:0x0(3)=0xFFFFFF # Dry run, now 0x020100\r\n",
         uefi::status::SUCCESS},
        // Without write_on_demand an unchanged write would be stored too.
        {u"pokenv.efi --dry_run Setup:0x2=0x02", u"", "Setup:0x2=0x02 # Dry run, now 0x02\r\n",
         uefi::status::SUCCESS},
        // The comparison still runs; nothing stored, so a second write compares with the first
        // one's old bytes.
        {u"pokenv.efi --dry_run --write_on_demand Setup:0x2=0x02 Setup:0x3=0x7 Setup:0x3=0x7", u"",
         "Setup:0x2=0x02 # Writing skipped\r\n"
         "Setup:0x3=0x07 # Dry run, now 0x03\r\n"
         "Setup:0x3=0x07 # Dry run, now 0x03\r\n",
         uefi::status::SUCCESS},
        // The firmware would refuse this write; a dry run never asks it.
        {u"pokenv.efi --dry_run SecureBoot:0x0=0x1", u"",
         "SecureBoot:0x0=0x01 # Dry run, now 0x00\r\n", uefi::status::SUCCESS},
        {u"pokenv.efi --dry_run Twice(1):0x0=0x1", u"", "Twice(1):0x0=0x01 # Dry run, now 0xA0\r\n",
         uefi::status::SUCCESS},
    };
    check_dry_runs(std::begin(cases), std::end(cases));
}

// Reboot is ignored: a dry run never resets, with or without a write that
// would be stored.
TEST(DryRun, NeverResets) {
    const Case cases[] = {
        {u"pokenv.efi -r --dry_run Setup:0x1=0x7A", u"", "Setup:0x1=0x7A # Dry run, now 0x01\r\n",
         uefi::status::SUCCESS},
        {u"pokenv.efi --dry_run -r", u"", "", uefi::status::SUCCESS},
        {u"pokenv.efi --reboot --dry_run Setup:0x1", u"", "Setup:0x1=0x01\r\n",
         uefi::status::SUCCESS},
        {u"pokenv.efi", u"@reboot\n@dry_run\nSetup:0x1=0x7A\n",
         "Setup:0x1=0x7A # Dry run, now 0x01\r\n", uefi::status::SUCCESS},
        {u"pokenv.efi -r", u"@d\nSetup:0x1=0x7A\n", "Setup:0x1=0x7A # Dry run, now 0x01\r\n",
         uefi::status::SUCCESS},
        {u"pokenv.efi --dry_run", u"@r\nSetup:0x1=0x7A\n", "Setup:0x1=0x7A # Dry run, now 0x01\r\n",
         uefi::status::SUCCESS},
        {u"-r --dry_run", u"", "", uefi::status::SUCCESS},
    };
    check_dry_runs(std::begin(cases), std::end(cases));
}

// Failures end a dry run as they end any run, with the same messages and
// statuses.
TEST(DryRun, FailuresAreReportedAsUsual) {
    const Case cases[] = {
        {u"pokenv.efi --dry_run Setup:0x1=0x7A Missing:0x0=1 Setup:0x2=0x1", u"",
         "Setup:0x1=0x7A # Dry run, now 0x01\r\n"
         "Error writing variable:\r\nNo variable with specified name found\r\n",
         uefi::status::ABORTED},
        {u"pokenv.efi --dry_run Twice:0x0=0x1", u"",
         "Multiple variables with same name detected:\r\nID\tVarName\t\t\t\tSize\t\r\n\r\n"
         "0x0\tTwice\t\t\t\t0x1\t\r\n0x1\tTwice\t\t\t\t0x1\t\r\n"
         "Error writing variable:\r\nPlease re-run with variable id as shown in the above "
         "table\r\n",
         uefi::status::ABORTED},
        {u"pokenv.efi -r --dry_run Setup:0x20=0x1", u"",
         "Error writing variable:\r\n"
         "Specified offset 0x20 and value size 0x1 exceeds variable size 0x20\r\n",
         uefi::status::ABORTED},
        {u"pokenv.efi --dry_run Setup:0x1=0x100", u"",
         "Error parsing arguments:\r\n"
         "Specified value to write (0x100) is larger than specified size 1 bytes\r\n",
         uefi::status::INVALID_PARAMETER},
        {u"pokenv.efi", u"@dry_run\nSetup:0x1=0x100\n",
         "Error parsing input file:\r\n"
         "Specified value to write (0x100) is larger than specified size 1 bytes\r\n",
         uefi::status::INVALID_PARAMETER},
    };
    check_dry_runs(std::begin(cases), std::end(cases));
}

// What a dry run prints is a script that, fed back, does the writes for
// real: the lines a real run prints, the store as a real run leaves it.
TEST(DryRun, OutputFedBackAppliesTheWrites) {
    const char16_t* const requests =
        u"Setup:0x1=0x7A Setup:0x4(2)=0xBEEF Setup:0x6 Twice(0):0x0=0x1";
    std::u16string printed;
    {
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.set_command_line(u"pokenv.efi --dry_run " + std::u16string(requests));
        ASSERT_EQ(firmware.run_entry_point().status, uefi::status::SUCCESS);
        printed = firmware.console();
        EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
    }
    std::vector<uint8_t> real_setup;
    std::string real_console;
    {
        FakeFirmware firmware;
        fill_store(firmware);
        firmware.set_command_line(u"pokenv.efi " + std::u16string(requests));
        ASSERT_EQ(firmware.run_entry_point().status, uefi::status::SUCCESS);
        real_setup = firmware.find_variable(u"Setup", vendor)->data;
        real_console = firmware.console_ascii();
    }
    FakeFirmware firmware;
    fill_store(firmware);
    firmware.set_command_line(u"pokenv.efi");
    firmware.queue_keys(u"\uFEFF" + printed);
    ASSERT_EQ(firmware.run_entry_point().status, uefi::status::SUCCESS);
    EXPECT_EQ(firmware.console_ascii(), real_console);
    EXPECT_EQ(firmware.find_variable(u"Setup", vendor)->data, real_setup);
    EXPECT_EQ(firmware.find_variable(u"Twice", other_vendor)->data, std::vector<uint8_t>{0x01});
    // The read's line comes back as a write of the value it showed.
    EXPECT_EQ(firmware.count(Service::SetVariable), 4u);
}

}  // namespace
}  // namespace pk
