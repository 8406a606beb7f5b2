// The fake firmware answers as UEFI firmware does, since every other test
// trusts it: the variable services, protocol opens, pool accounting, failure
// injection, and the loud failures for what the tool must never do.

#include "fake/fake_firmware.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pk::fake {
namespace {

namespace status = uefi::status;

// What one GetNextVariableName call left behind. The name stays empty unless the call succeeded,
// so a refused step carries just its status and the size.
struct WalkStep {
    Status status;
    uint64_t size;  // VariableNameSize after the call
    std::u16string name;
};

// Makes one step of the walk. On entry name and vendor say where the walk stands (an empty name
// starts it); the firmware writes the next vendor straight into vendor, and name follows on
// success, so passing the same two variables again continues the walk.
WalkStep next_name(FakeFirmware& firmware, std::u16string& name, Guid& vendor, uint64_t size) {
    // One unit more than size covers, so the terminating zero can be placed just past the size
    // announced: size 2 gives 2 units, size 17 gives 9. The name may hold at most size / 2 units,
    // or the copy and the zero would run past the end. The nonzero fill keeps untouched units from
    // passing for a terminator.
    std::vector<char16_t> buffer(size / 2 + 1, 0xAAAA);
    std::copy(name.begin(), name.end(), buffer.begin());
    buffer[name.size()] = 0;
    uint64_t in_out = size;
    Status result = firmware.system_table()->runtime_services->get_next_variable_name(
        &in_out, buffer.data(), &vendor);
    WalkStep step{result, in_out, {}};
    // A refused call leaves name as it was, so the caller can repeat the same step with a larger
    // size.
    if (result == status::SUCCESS) {
        step.name = std::u16string(buffer.data());
        name = step.name;
    }
    return step;
}

// Two of the three variables share a name and differ in vendor, so the walk reaches the third just
// when the position is looked up by name and GUID together; by name alone it would find the first
// Boot0001 again.
TEST(FakeFirmware, GetNextVariableNameWalksInStoreOrder) {
    FakeFirmware firmware;
    Guid second_vendor = test_vendor_guid;
    second_vendor.data1 = 1;
    firmware.add_variable({u"Boot0001", global_variable_guid, 0x7, {1}});
    firmware.add_variable({u"A", second_vendor, 0x7, {2}});
    firmware.add_variable({u"Boot0001", test_vendor_guid, 0x7, {3}});

    std::u16string name;
    Guid vendor{};
    EXPECT_EQ(next_name(firmware, name, vendor, 4).status, status::BUFFER_TOO_SMALL);
    // One byte short of the 18 needed. The refusal reports the full size required, and the next
    // call succeeds with exactly that.
    WalkStep refused = next_name(firmware, name, vendor, 17);
    EXPECT_EQ(refused.status, status::BUFFER_TOO_SMALL);
    EXPECT_EQ(refused.size, 18u);  // 8 units and the zero, in bytes
    WalkStep first = next_name(firmware, name, vendor, 18);
    EXPECT_EQ(first.status, status::SUCCESS);
    EXPECT_EQ(first.size, 18u);
    EXPECT_EQ(first.name, u"Boot0001");
    EXPECT_EQ(vendor, global_variable_guid);
    WalkStep second = next_name(firmware, name, vendor, 100);
    EXPECT_EQ(second.name, u"A");
    // The size is rewritten on success too: "A" and its zero take 4 bytes, though 100 were
    // offered.
    EXPECT_EQ(second.size, 4u);
    EXPECT_EQ(vendor, second_vendor);
    EXPECT_EQ(next_name(firmware, name, vendor, 100).name, u"Boot0001");
    EXPECT_EQ(vendor, test_vendor_guid);
    // The position is now the last variable, so nothing follows it.
    EXPECT_EQ(next_name(firmware, name, vendor, 100).status, status::NOT_FOUND);

    // A name and GUID not in the store, and a name with no zero unit
    // within the size given, are refused.
    std::u16string unknown = u"Boot0001";
    // A vendor under which no Boot0001 is stored, although the name itself exists twice.
    Guid other = test_vendor_guid;
    other.data1 = 99;
    EXPECT_EQ(next_name(firmware, unknown, other, 100).status, status::INVALID_PARAMETER);
    std::u16string unterminated = u"A";
    Guid a_vendor = second_vendor;
    // The helper's buffer holds "A" and a zero, but size 2 covers the letter alone, so the
    // terminator lies outside what the firmware may read. The same name with size 100 is accepted
    // on the next line.
    EXPECT_EQ(next_name(firmware, unterminated, a_vendor, 2).status, status::INVALID_PARAMETER);
    EXPECT_EQ(next_name(firmware, unterminated, a_vendor, 100).status, status::SUCCESS);
}

TEST(FakeFirmware, GetVariableAndSetVariable) {
    FakeFirmware firmware;
    auto* runtime = firmware.system_table()->runtime_services;
    firmware.add_variable({u"Setup", test_vendor_guid, 0x7, {1, 2, 3}});
    firmware.add_variable({u"Other", test_vendor_guid, 0x6, {9}});

    uint64_t size = 0;
    uint32_t attributes = 0;
    // Asking for the size: no buffer and size 0 give BUFFER_TOO_SMALL with the needed 3 bytes in
    // size. The attributes pointer may be null.
    EXPECT_EQ(runtime->get_variable(u"Setup", &test_vendor_guid, nullptr, &size, nullptr),
              status::BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3u);
    uint8_t data[8] = {};
    // Goes in as the capacity, 8, and comes back as the length of the content, 3.
    size = sizeof(data);
    EXPECT_EQ(runtime->get_variable(u"Setup", &test_vendor_guid, &attributes, &size, data),
              status::SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(attributes, 0x7u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 3), (std::vector<uint8_t>{1, 2, 3}));
    // Setup exists under the other vendor, so a matching name is not enough.
    EXPECT_EQ(runtime->get_variable(u"Setup", &global_variable_guid, nullptr, &size, data),
              status::NOT_FOUND);

    const uint8_t replaced[] = {7, 7, 7, 7};
    EXPECT_EQ(runtime->set_variable(u"Setup", &test_vendor_guid, 0x7, 4, replaced),
              status::SUCCESS);
    // The longer content replaces the old in place: Setup keeps its position at index 0 and grows
    // from 3 to 4 bytes.
    EXPECT_EQ(firmware.variables()[0].data, (std::vector<uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(firmware.calls().back().data, (std::vector<uint8_t>{7, 7, 7, 7}));
    // A variable keeps its attributes; authenticated writes need a header.
    EXPECT_EQ(runtime->set_variable(u"Setup", &test_vendor_guid, 0x3, 4, replaced),
              status::INVALID_PARAMETER);
    // Db is not in the store, so this refusal cannot come from a clash with existing attributes as
    // the one above does.
    EXPECT_EQ(runtime->set_variable(u"Db", &test_vendor_guid, 0x27, 4, replaced),
              status::SECURITY_VIOLATION);
    // A new variable goes to the end of the store, which is the order the name walk follows.
    EXPECT_EQ(runtime->set_variable(u"New", &test_vendor_guid, 0x3, 1, replaced), status::SUCCESS);
    EXPECT_EQ(firmware.variables().back().name, u"New");
    // Size 0 deletes the variable, and Other, second until now, moves to the front.
    EXPECT_EQ(runtime->set_variable(u"Setup", &test_vendor_guid, 0x7, 0, nullptr), status::SUCCESS);
    EXPECT_EQ(firmware.find_variable(u"Setup", test_vendor_guid), nullptr);
    EXPECT_EQ(firmware.variables().front().name, u"Other");
}

// Follows one protocol on the image handle through open, refused second open, close and refused
// second close.
TEST(FakeFirmware, ProtocolOpensAndCloses) {
    FakeFirmware firmware;
    auto* boot = firmware.system_table()->boot_services;
    uefi::Handle image = firmware.image_handle();
    const Guid& guid = uefi::loaded_image_protocol_guid;
    void* interface = nullptr;
    EXPECT_EQ(boot->open_protocol(image, &guid, &interface, image, nullptr, 0x20), status::SUCCESS);
    ASSERT_NE(interface, nullptr);
    EXPECT_TRUE(firmware.loaded_image_open());
    // The same open is refused while the first is still held.
    EXPECT_EQ(boot->open_protocol(image, &guid, &interface, image, nullptr, 0x20),
              status::ACCESS_DENIED);
    // The image handle does not carry this protocol, which is a different answer from one that is
    // carried but in use.
    EXPECT_EQ(boot->open_protocol(image, &test_vendor_guid, &interface, image, nullptr, 0x2),
              status::UNSUPPORTED);
    EXPECT_EQ(boot->close_protocol(image, &guid, image, nullptr), status::SUCCESS);
    EXPECT_FALSE(firmware.loaded_image_open());
    // The close above ended the open, so there is nothing left to match.
    EXPECT_EQ(boot->close_protocol(image, &guid, image, nullptr), status::NOT_FOUND);
    const auto opens = firmware.calls_to(Service::OpenProtocol);
    // The log keeps the calls in order, so index 0 is the first open. The guid field is compared
    // because arg() would give the address of the GUID.
    EXPECT_EQ(opens[0].arg(Param::Attributes), 0x20u);
    EXPECT_EQ(opens[0].guid, guid);
}

// The image's device handle carries a device path, the image handle none;
// a close ends only the opens of its own handle and protocol.
TEST(FakeFirmware, DevicePathOfTheImagesDevice) {
    FakeFirmware firmware;
    auto* boot = firmware.system_table()->boot_services;
    uefi::Handle image = firmware.image_handle();
    const Guid& path_guid = uefi::device_path_protocol_guid;
    void* interface = nullptr;
    EXPECT_EQ(boot->open_protocol(image, &uefi::loaded_image_protocol_guid, &interface, image,
                                  nullptr, 0x2),
              status::SUCCESS);
    // Taken out before interface is reused, since the later opens overwrite that variable.
    const auto* loaded = static_cast<const uefi::LoadedImageProtocol*>(interface);
    uefi::Handle device = loaded->device_handle;
    const std::vector<uint8_t> file = file_path_of(u"\\pokenv.efi");
    // The path arrives as a bare pointer without a length, so the expected bytes decide how much
    // is read.
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(loaded->file_path),
                                   static_cast<const uint8_t*>(loaded->file_path) + file.size()),
              file);

    EXPECT_EQ(boot->open_protocol(image, &path_guid, &interface, image, nullptr, 0x2),
              status::UNSUPPORTED);
    EXPECT_EQ(boot->open_protocol(device, &path_guid, &interface, image, nullptr, 0x2),
              status::SUCCESS);
    const std::vector<uint8_t> disk = shell_disk_path();
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(interface),
                                   static_cast<const uint8_t*>(interface) + disk.size()),
              disk);
    // The loaded image on the image handle and the path on the device handle; the refused open
    // does not count.
    EXPECT_EQ(firmware.protocols_open(), 2u);
    // This protocol is open on the image handle but not on the device handle, so the close finds
    // no match and both opens stay.
    EXPECT_EQ(boot->close_protocol(device, &uefi::loaded_image_protocol_guid, image, nullptr),
              status::NOT_FOUND);
    EXPECT_EQ(boot->close_protocol(device, &path_guid, image, nullptr), status::SUCCESS);
    EXPECT_TRUE(firmware.loaded_image_open());
    EXPECT_EQ(boot->close_protocol(image, &uefi::loaded_image_protocol_guid, image, nullptr),
              status::SUCCESS);
    EXPECT_EQ(firmware.protocols_open(), 0u);

    // Takes effect on the next open: the same handle that just gave a path no longer has the
    // protocol.
    firmware.set_device_path(std::nullopt);
    EXPECT_EQ(boot->open_protocol(device, &path_guid, &interface, image, nullptr, 0x2),
              status::UNSUPPORTED);
}

// fail_call counts from the moment it is called; the injected status comes
// back with nothing else done.
TEST(FakeFirmware, InjectedFailuresDoNothingElse) {
    FakeFirmware firmware;
    auto* runtime = firmware.system_table()->runtime_services;
    firmware.add_variable({u"Setup", test_vendor_guid, 0x7, {1}});
    uint64_t size = 0;
    (void)runtime->get_variable(u"Setup", &test_vendor_guid, nullptr, &size, nullptr);
    // One GetVariable call has already been made. Counting from here, the next call is number 1
    // and still gets the store's answer, and the one after it fails; counting from construction
    // would make the next call fail.
    firmware.fail_call(Service::GetVariable, 2, status::DEVICE_ERROR);
    size = 0;
    EXPECT_EQ(runtime->get_variable(u"Setup", &test_vendor_guid, nullptr, &size, nullptr),
              status::BUFFER_TOO_SMALL);
    // The call before wrote 1 here. Clearing it lets the check below tell an untouched size from
    // one the store filled in.
    size = 0;
    EXPECT_EQ(runtime->get_variable(u"Setup", &test_vendor_guid, nullptr, &size, nullptr),
              status::DEVICE_ERROR);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(firmware.calls().back().result, status::DEVICE_ERROR);
    const uint8_t byte = 5;
    firmware.fail_always(Service::SetVariable, status::WRITE_PROTECTED);
    EXPECT_EQ(runtime->set_variable(u"Setup", &test_vendor_guid, 0x7, 1, &byte),
              status::WRITE_PROTECTED);
    // Still 1 and not 5: the refused write never reached the store.
    EXPECT_EQ(firmware.variables()[0].data, std::vector<uint8_t>{1});
}

// Each block must raise exactly one nonfatal failure containing the given text, otherwise the
// enclosing test fails. The firmware lives inside the block so that failures raised by its
// destructor, such as the leak report here, are caught as well.
TEST(FakeFirmware, MisuseFailsTheTestLoudly) {
    EXPECT_NONFATAL_FAILURE(
        {
            FakeFirmware firmware;
            auto* boot = firmware.system_table()->boot_services;
            void* block = nullptr;
            (void)boot->allocate_pool(2, 16, &block);
        },
        "pool block(s) never freed");
    // The address of a local variable, which AllocatePool never handed out.
    EXPECT_NONFATAL_FAILURE(
        {
            FakeFirmware firmware;
            int not_pool = 0;
            (void)firmware.system_table()->boot_services->free_pool(&not_pool);
        },
        "FreePool");
    // GetTime is not among the services in Service, yet its table slot can be called: it reports
    // itself by name and answers UNSUPPORTED. The inner check has to hold, since a second failure
    // would break the expectation of exactly one.
    EXPECT_NONFATAL_FAILURE(
        {
            FakeFirmware firmware;
            using Unexpected = Status(EFIAPI*)();
            auto get_time =
                reinterpret_cast<Unexpected>(firmware.system_table()->runtime_services->get_time);
            EXPECT_EQ(get_time(), status::UNSUPPORTED);
        },
        "RuntimeServices.GetTime");
    EXPECT_NONFATAL_FAILURE(
        {
            FakeFirmware firmware;
            auto* out = firmware.system_table()->con_out;
            std::u16string long_piece(129, u'x');
            (void)out->output_string(out, long_piece.c_str());
        },
        "129 units");
    EXPECT_NONFATAL_FAILURE(
        {
            FakeFirmware firmware;
            auto* err = firmware.system_table()->std_err;
            (void)err->output_string(err, u"oops");
        },
        "StdErr");
    // A test reading the argument of a parameter its service does not take.
    EXPECT_NONFATAL_FAILURE(
        {
            FakeFirmware firmware;
            (void)firmware.system_table()->boot_services->stall(1);
            EXPECT_EQ(firmware.calls().back().arg(Param::DataSize), 0u);
        },
        "Stall takes no parameter DataSize");
}

// These two cases end the process instead of recording a failure, so EXPECT_DEATH runs each in a
// child process and matches the text against its error output.
TEST(FakeFirmwareDeathTest, SecondInstanceAndStrayResetAbort) {
    EXPECT_DEATH(
        {
            FakeFirmware first;
            FakeFirmware second;
        },
        "second FakeFirmware");
    // Called directly and not through run_entry_point or run_until_reset, so there is no run that
    // the reset could end.
    EXPECT_DEATH(
        {
            FakeFirmware firmware;
            firmware.system_table()->runtime_services->reset_system(uefi::ResetType::cold, 0, 0,
                                                                    nullptr);
        },
        "ResetSystem outside");
}

}  // namespace
}  // namespace pk::fake
