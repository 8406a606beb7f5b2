#include "variables/value_access.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/fixtures_and_checks.hpp"
#include "store_fixture.hpp"

namespace pk {
namespace {

using fake::counting_bytes;
using fake::FakeFirmware;
using fake::Param;
using fake::Service;
using testing::guid_with_data1;
using testing::read_text;
using testing::variable;
using testing::write_text;

const Guid setup_guid = fake::test_vendor_guid;

std::vector<uint8_t> stored(const FakeFirmware& firmware, const std::u16string& name = u"Setup") {
    const fake::Variable* found = firmware.find_variable(name, setup_guid);
    return found ? found->data : std::vector<uint8_t>{};
}

// The same bounds for reads and writes, on a 16-byte variable holding
// 00 01 ... 0F. A write out of range calls no SetVariable.
TEST(ValueRange, InsideOrOutOfRange) {
    struct Case {
        uint64_t offset;
        uint64_t size;
        const char* read;
    };
    const Case cases[] = {
        {0x0, 1, "00"},
        {0xF, 1, "0F"},
        {0x0, 16, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
        {0x10, 0, ""},
        {0x0, 0, ""},
        {0xF, 2, "error: Specified offset 0xF and value size 0x2 exceeds variable size 0x10"},
        {0x10, 1, "error: Specified offset 0x10 and value size 0x1 exceeds variable size 0x10"},
        {0x11, 0, "error: Specified offset 0x11 and value size 0x0 exceeds variable size 0x10"},
        {0x0, 17, "error: Specified offset 0x0 and value size 0x11 exceeds variable size 0x10"},
        {0xFFFFFFFFFFFFFFFF, 1,
         "error: Specified offset 0xFFFFFFFFFFFFFFFF and value size 0x1 exceeds variable size "
         "0x10"},
        {0x1, 0xFFFFFFFFFFFFFFFF,
         "error: Specified offset 0x1 and value size 0xFFFFFFFFFFFFFFFF exceeds variable size "
         "0x10"},
        {0xFFFFFFFFFFFFFFF8, 8,
         "error: Specified offset 0xFFFFFFFFFFFFFFF8 and value size 0x8 exceeds variable size "
         "0x10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"Setup", setup_guid, counting_bytes(16)));
        EXPECT_EQ(read_text(firmware, u"Setup", none, c.offset, c.size), c.read);
        if (c.size > 17) continue;
        const std::vector<uint8_t> value(c.size, 0xEE);
        const bool inside = c.read[0] != 'e';
        EXPECT_EQ(write_text(firmware, u"Setup", none, c.offset, value, false),
                  inside ? "written" : c.read);
        EXPECT_EQ(firmware.count(Service::SetVariable), inside ? 1u : 0u);
    }
}

// A read costs one walk, one size query and one content read, and writes
// nothing.
TEST(ReadValue, BytesInStoredOrder) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Other", guid_with_data1(1), {1, 2, 3}));
    firmware.add_variable(variable(u"Setup", setup_guid, {0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0}));
    firmware.clear_calls();
    EXPECT_EQ(read_text(firmware, u"Setup", none, 3, 4), "78 56 34 12");
    EXPECT_EQ(fake::completed_walks(firmware), 1u);
    EXPECT_EQ(firmware.count(Service::GetVariable), 2u);
    EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
    EXPECT_EQ(firmware.console(), u"");
}

// The whole variable goes back under its own name, GUID and attributes;
// only the value's bytes differ from what was read.
TEST(WriteValue, StoresTheWholeVariableBack) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", setup_guid, counting_bytes(0x20), 0x3));
    firmware.clear_calls();
    EXPECT_EQ(write_text(firmware, u"Setup", none, 0x10, {0x34, 0x12}, false), "written");

    std::vector<uint8_t> expected = counting_bytes(0x20);
    expected[0x10] = 0x34;
    expected[0x11] = 0x12;
    EXPECT_EQ(stored(firmware), expected);
    EXPECT_EQ(fake::completed_walks(firmware), 1u);
    EXPECT_EQ(firmware.count(Service::GetVariable), 2u);
    auto writes = firmware.calls_to(Service::SetVariable);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].text, u"Setup");
    EXPECT_EQ(writes[0].guid, setup_guid);
    EXPECT_EQ(writes[0].arg(Param::Attributes), 0x3u);
    EXPECT_EQ(writes[0].arg(Param::DataSize), 0x20u);
    EXPECT_EQ(writes[0].data, expected);
    EXPECT_EQ(firmware.find_variable(u"Setup", setup_guid)->attributes, 0x3u);
}

// The variable chosen by id is the one written.
TEST(WriteValue, WritesTheVariableTheIdSelects) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", guid_with_data1(2), {0}));
    firmware.add_variable(variable(u"Setup", guid_with_data1(1), {0}));
    EXPECT_EQ(write_text(firmware, u"Setup", 1, 0, {0x1A}, false), "written");
    EXPECT_EQ(firmware.find_variable(u"Setup", guid_with_data1(2))->data,
              std::vector<uint8_t>{0x1A});
    EXPECT_EQ(firmware.find_variable(u"Setup", guid_with_data1(1))->data, std::vector<uint8_t>{0});
}

TEST(WriteValue, WriteOnDemandSkipsBytesAlreadyStored) {
    struct Case {
        const char* what;
        std::vector<uint8_t> value;
        bool write_on_demand;
        const char* outcome;
    };
    // The variable holds 00 1A 2B 3C; the value goes to offset 1.
    const Case cases[] = {
        {"same byte", {0x1A}, true, "skipped"},
        {"other byte", {0x1B}, true, "written"},
        {"same byte, always write", {0x1A}, false, "written"},
        {"first byte same, second not", {0x1A, 0x2C}, true, "written"},
        {"last byte same, first not", {0x1B, 0x2B}, true, "written"},
        {"all bytes same", {0x1A, 0x2B, 0x3C}, true, "skipped"},
        {"no bytes", {}, true, "skipped"},
        {"no bytes, always write", {}, false, "written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"Setup", setup_guid, {0x00, 0x1A, 0x2B, 0x3C}));
        EXPECT_EQ(write_text(firmware, u"Setup", none, 1, c.value, c.write_on_demand), c.outcome);
        const bool written = std::string(c.outcome) == "written";
        EXPECT_EQ(firmware.count(Service::SetVariable), written ? 1u : 0u);
        std::vector<uint8_t> expected = {0x00, 0x1A, 0x2B, 0x3C};
        for (size_t i = 0; i < c.value.size(); ++i) expected[1 + i] = c.value[i];
        EXPECT_EQ(stored(firmware), expected);
        if (written) EXPECT_EQ(firmware.calls_to(Service::SetVariable)[0].data, expected);
    }
}

// A dry run does everything but store: the lookup, the range check and the
// write_on_demand comparison run as usual, the bytes found are handed back,
// and SetVariable is never called (here it would fail every time).
TEST(WriteValue, DryRunComparesButNeverStores) {
    struct Case {
        uint64_t offset;
        std::vector<uint8_t> value;
        bool write_on_demand;
        const char* outcome;
    };
    // The variable holds 00 1A 2B 3C.
    const Case cases[] = {
        {1, {0x1A}, false, "would store, found 1A"},
        {1, {0x1B}, true, "would store, found 1A"},
        {1, {0x1A}, true, "skipped"},
        {1, {0x1B, 0x2B}, true, "would store, found 1A 2B"},
        {1, {0x1A, 0x2B, 0x3C}, true, "skipped"},
        {0, {0x00, 0x1A, 0x2B, 0x3D}, false, "would store, found 00 1A 2B 3C"},
        {4, {}, true, "skipped"},
        {4, {}, false, "would store, found "},
        {2,
         {0x01, 0x02, 0x03},
         false,
         "error: Specified offset 0x2 and value size 0x3 exceeds variable size 0x4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"Setup", setup_guid, {0x00, 0x1A, 0x2B, 0x3C}));
        firmware.fail_always(Service::SetVariable, uefi::status::DEVICE_ERROR);
        EXPECT_EQ(write_text(firmware, u"Setup", none, c.offset, c.value, c.write_on_demand, true),
                  c.outcome);
        EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
        EXPECT_EQ(fake::completed_walks(firmware), 1u);
        EXPECT_EQ(stored(firmware), (std::vector<uint8_t>{0x00, 0x1A, 0x2B, 0x3C}));
    }
}

// The comparison uses the content read for this very request, so the
// second of two equal writes sees the first one's bytes.
TEST(WriteValue, SecondEqualWriteIsSkipped) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", setup_guid, {0x00, 0x00}));
    EXPECT_EQ(write_text(firmware, u"Setup", none, 1, {0x1A}, true), "written");
    EXPECT_EQ(write_text(firmware, u"Setup", none, 1, {0x1A}, true), "skipped");
    EXPECT_EQ(firmware.count(Service::SetVariable), 1u);
    EXPECT_EQ(fake::completed_walks(firmware), 2u);
    EXPECT_EQ(stored(firmware), (std::vector<uint8_t>{0x00, 0x1A}));
}

TEST(WriteValue, RefusedWrite) {
    struct Case {
        Status status;
        const char* outcome;
    };
    const Case cases[] = {
        {uefi::status::WRITE_PROTECTED,
         "error: Error while setting content of variable SecureBoot with code WRITE_PROTECTED"},
        {uefi::status::SECURITY_VIOLATION,
         "error: Error while setting content of variable SecureBoot with code SECURITY_VIOLATION"},
        {3,
         "error: Error while setting content of variable SecureBoot with code WARN_WRITE_FAILURE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"SecureBoot", setup_guid, {0x00}));
        firmware.fail_call(Service::SetVariable, 1, c.status);
        EXPECT_EQ(write_text(firmware, u"SecureBoot", none, 0, {0x01}, false), c.outcome);
        EXPECT_EQ(firmware.count(Service::SetVariable), 1u);
    }
}

// Every error of the lookup reaches the caller unchanged, for reads and
// writes alike; none of them writes anything, and only IdRequired prints.
TEST(ValueAccess, LookupErrorsPassThrough) {
    struct Case {
        std::u16string name;
        Optional<uint64_t> var_id;
        std::function<void(FakeFirmware&)> inject;
        const char* outcome;
    };
    auto no_injection = [](FakeFirmware&) {};
    auto failing = [](Service service, size_t nth, Status status) {
        return [=](FakeFirmware& firmware) { firmware.fail_call(service, nth, status); };
    };
    const Case cases[] = {
        {u"setup", none, no_injection, "error: No variable with specified name found"},
        {u"Setup", none, failing(Service::GetNextVariableName, 2, uefi::status::DEVICE_ERROR),
         "error: Error while enumerating UEFI variables with code DEVICE_ERROR"},
        {u"Twice", none, no_injection,
         "error: Please re-run with variable id as shown in the above table"},
        {u"Twice", 2, no_injection,
         "error: Variable id 0x2 not found: the variables with specified name have ids 0x0 to 0x1"},
        {u"Setup", none, failing(Service::GetVariable, 1, uefi::status::NOT_FOUND),
         "error: Error while getting size of variable Setup with code NOT_FOUND"},
        // A size query that claims success names no size: an error, never a stop.
        {u"Setup", none, failing(Service::GetVariable, 1, uefi::status::SUCCESS),
         "error: Error while getting size of variable Setup with code SUCCESS"},
        {u"Setup", none, failing(Service::GetVariable, 2, uefi::status::DEVICE_ERROR),
         "error: Error while getting content of variable Setup with code DEVICE_ERROR"},
        {u"Setup", none, failing(Service::GetVariable, 2, uefi::status::BUFFER_TOO_SMALL),
         "error: Error while getting content of variable Setup with code BUFFER_TOO_SMALL"},
    };
    for (bool writing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writing ? "write: " : "read: ") + c.outcome);
            FakeFirmware firmware;
            firmware.add_variable(variable(u"Setup", setup_guid, {0x00}));
            firmware.add_variable(variable(u"Twice", guid_with_data1(1), {0x00}));
            firmware.add_variable(variable(u"Twice", guid_with_data1(2), {0x00}));
            c.inject(firmware);
            EXPECT_EQ(writing ? write_text(firmware, c.name, c.var_id, 0, {0x01}, false)
                              : read_text(firmware, c.name, c.var_id, 0, 1),
                      c.outcome);
            EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
            const bool table = c.name == u"Twice" && !c.var_id;
            EXPECT_EQ(firmware.console().empty(), !table);
        }
    }
}

}  // namespace
}  // namespace pk

namespace pk {
namespace {

// A firmware that reports a size of 0 breaks the rule that UEFI variables
// are never empty. Reading it works (no bytes), but writing it back would take
// a SetVariable with DataSize 0, which deletes it, so that write is skipped.
// (An injected BUFFER_TOO_SMALL leaves DataSize at the 0 the query passed in;
// the content read then fills a buffer of no bytes.)
TEST(ValueAccess, ReportedSizeZeroIsNeverStoredBack) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", setup_guid, {0x1A}));
    firmware.fail_call(Service::GetVariable, 1, uefi::status::BUFFER_TOO_SMALL);
    firmware.fail_call(Service::GetVariable, 2, uefi::status::SUCCESS);
    EXPECT_EQ(read_text(firmware, u"Setup", none, 0, 0), "");
    for (bool write_on_demand : {false, true}) {
        firmware.fail_call(Service::GetVariable, 1, uefi::status::BUFFER_TOO_SMALL);
        firmware.fail_call(Service::GetVariable, 2, uefi::status::SUCCESS);
        EXPECT_EQ(write_text(firmware, u"Setup", none, 0, {}, write_on_demand), "skipped");
    }
    EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
    EXPECT_EQ(stored(firmware), std::vector<uint8_t>{0x1A});
}

}  // namespace
}  // namespace pk

namespace pk {
namespace {

// A content read whose size or attributes are not the variable's: neither
// shown nor stored back, and nothing written. The 16-byte Setup holds
// 00 01 ... 0F with attributes NV+BS+RT; the write puts EE at offset 0.
TEST(ValueAccess, ContentReadThatIsNotTheVariable) {
    struct Case {
        const char* what;
        size_t nth;  // of GetVariable: 1 the size query, 2 the content read
        fake::Answer answer;
        std::string read;
        std::string write;
    };
    const std::string over_reported =
        "error: Variable Setup was reported as 0x11 bytes but read as 0x10 bytes";
    auto no_access_for = [](const std::string& hex) {
        return "error: Variable Setup was read with attributes 0x" + hex +
               ", which grant no access: writing it back would delete it";
    };
    const Case cases[] = {
        {"size query over-reports",
         1,
         {uefi::status::BUFFER_TOO_SMALL, 0x11, {}},
         over_reported,
         over_reported},
        {"size query under-reports",
         1,
         {uefi::status::BUFFER_TOO_SMALL, 0xF, {}},
         "error: Error while getting content of variable Setup with code BUFFER_TOO_SMALL",
         "error: Error while getting content of variable Setup with code BUFFER_TOO_SMALL"},
        {"content read reports fewer bytes",
         2,
         {uefi::status::SUCCESS, 0xF, {}},
         "error: Variable Setup was reported as 0x10 bytes but read as 0xF bytes",
         "error: Variable Setup was reported as 0x10 bytes but read as 0xF bytes"},
        {"content read reports more bytes",
         2,
         {uefi::status::SUCCESS, 0x11, {}},
         "error: Variable Setup was reported as 0x10 bytes but read as 0x11 bytes",
         "error: Variable Setup was reported as 0x10 bytes but read as 0x11 bytes"},
        // Reading stores nothing, so attributes without access are harmless.
        {"no attributes", 2, {uefi::status::SUCCESS, {}, 0}, "00", no_access_for("0")},
        {"non-volatile only", 2, {uefi::status::SUCCESS, {}, 0x1}, "00", no_access_for("1")},
        {"every other bit",
         2,
         {uefi::status::SUCCESS, {}, 0xFFFFFFF9},
         "00",
         no_access_for("FFFFFFF9")},
    };
    for (bool writing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writing ? "write: " : "read: ") + c.what);
            FakeFirmware firmware;
            firmware.add_variable(variable(u"Setup", setup_guid, counting_bytes(16)));
            firmware.override_answer(Service::GetVariable, c.nth, c.answer);
            EXPECT_EQ(writing ? write_text(firmware, u"Setup", none, 0, {0xEE}, false)
                              : read_text(firmware, u"Setup", none, 0, 1),
                      writing ? c.write : c.read);
            EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
            EXPECT_EQ(stored(firmware), counting_bytes(16));
        }
    }
}

// write_on_demand's skip comes before the attribute check: a skipped write
// stores nothing, so it succeeds whatever the attributes; a changed byte is
// refused.
TEST(ValueAccess, SkippedWriteNeedsNoAccessAttributes) {
    for (uint8_t value : {0x00, 0xEE}) {
        SCOPED_TRACE(value);
        FakeFirmware firmware;
        firmware.add_variable(variable(u"Setup", setup_guid, counting_bytes(16)));
        firmware.override_answer(Service::GetVariable, 2, {uefi::status::SUCCESS, {}, 0});
        EXPECT_EQ(write_text(firmware, u"Setup", none, 0, {value}, true),
                  value == 0 ? "skipped"
                             : "error: Variable Setup was read with attributes 0x0, which grant "
                               "no access: writing it back would delete it");
        EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
        EXPECT_EQ(stored(firmware), counting_bytes(16));
    }
}

// A dry run answers as the real run would: the write it shows would be
// refused here.
TEST(ValueAccess, DryRunMeetsTheAccessCheck) {
    FakeFirmware firmware;
    firmware.add_variable(variable(u"Setup", setup_guid, counting_bytes(16)));
    firmware.override_answer(Service::GetVariable, 2, {uefi::status::SUCCESS, {}, 0});
    EXPECT_EQ(write_text(firmware, u"Setup", none, 0, {0xEE}, false, true),
              "error: Variable Setup was read with attributes 0x0, which grant no access: "
              "writing it back would delete it");
    EXPECT_EQ(firmware.count(Service::SetVariable), 0u);
}

}  // namespace
}  // namespace pk
