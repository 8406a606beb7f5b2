/*
 * Checks how a device's path and a file's path are joined into one image path, and which bytes
 * pass as an option's file path list. Joining drops the device's end node and puts the file path,
 * with its own end node, behind the remaining nodes. The two operations differ in strictness:
 * joining refuses a path of several instances, while the list check accepts one.
 */
#include "boot_options/device_path.hpp"

#include <gtest/gtest.h>

#include "boot_options/option_bytes.hpp"
#include "fake/fake_firmware.hpp"

namespace pk {
namespace {

using namespace boot_bytes;

// The path that image_device_path appends to an empty buffer.
Result<Bytes, BootOptionError> joined_path(ByteSpan device, ByteSpan file) {
    Bytes path;
    // On failure TRY leaves with the error, so a partly filled path is not handed out.
    TRY(image_device_path(device, file, path));
    return path;
}

TEST(ImageDevicePath, DiskPathThenFilePathMakeThePathTheShellStored) {
    fake::FakeFirmware firmware;
    auto joined = joined_path(span(disk_path), span(file_path));
    ASSERT_TRUE(joined.is_ok()) << message(joined.error());
    EXPECT_EQ(vec(joined.value()), image_path);

    // A device whose path is its end node alone gives the file path itself;
    // a longer end node is dropped whole.
    auto bare = joined_path(span(end_node), span(file_path));
    ASSERT_TRUE(bare.is_ok());
    EXPECT_EQ(vec(bare.value()), file_path);
    auto long_end = joined_path(span(disk_nodes + node(0x7F, 0xFF, {0, 0})), span(file_path));
    ASSERT_TRUE(long_end.is_ok());
    EXPECT_EQ(vec(long_end.value()), image_path);
}

TEST(ImageDevicePath, EitherPartMalformedIsRefused) {
    fake::FakeFirmware firmware;
    struct Case {
        const char* what;
        ByteVector path;
        BootOptionError error;
    };
    // The node longer than the path has 6 bytes but claims 7. It swallows the first byte of the
    // 4-byte end node and leaves 3, too few for another header, so the error is NodeBeyondPath and
    // not PathWithoutEnd.
    const Case cases[] = {
        {"empty", {}, BootOptionError::PathWithoutEnd},
        {"no end node", disk_nodes, BootOptionError::PathWithoutEnd},
        {"a cut header", hex("7FFF04"), BootOptionError::NodeBeyondPath},
        {"a node longer than the path", node(0x01, 0x01, {0x02, 0x1F}, 7) + end_node,
         BootOptionError::NodeBeyondPath},
        {"a node of length 3", node(0x01, 0x01, {}, 3) + end_node, BootOptionError::NodeTooShort},
        {"bytes after the end", disk_path + hex("00"), BootOptionError::BytesAfterPathEnd},
        {"a second path after the end", disk_path + disk_path, BootOptionError::BytesAfterPathEnd},
        {"two instances", disk_nodes + instance_end + disk_path,
         BootOptionError::MultiInstancePath},
    };
    for (const Case& c : cases) {
        auto as_device = joined_path(span(c.path), span(file_path));
        if (c.error == BootOptionError::BytesAfterPathEnd) {
            // The device's path is measured by its nodes: what lies behind
            // its end node is not its.
            ASSERT_TRUE(as_device.is_ok()) << c.what;
            EXPECT_EQ(vec(as_device.value()), image_path) << "device: " << c.what;
        } else {
            ASSERT_TRUE(as_device.is_error()) << c.what;
            EXPECT_EQ(as_device.error(), c.error) << "device: " << c.what;
        }
        // The file part must be one path up to its last byte, so here bytes behind the end node
        // are an error as well.
        auto as_file = joined_path(span(disk_path), span(c.path));
        ASSERT_TRUE(as_file.is_error()) << c.what;
        EXPECT_EQ(as_file.error(), c.error) << "file: " << c.what;
    }
}

TEST(FilePathList, PathsPackedBackToBackMustFillTheList) {
    fake::FakeFirmware firmware;
    struct Case {
        const char* what;
        ByteVector list;
        bool valid;
    };
    // An end node finishes one path and the next byte starts another, so a trailing 7F counts as a
    // header that is cut short. An instance end does not finish the path.
    const Case cases[] = {
        {"one path", image_path, true},
        {"two paths", image_path + disk_path, true},
        {"two instances in one path", disk_nodes + instance_end + image_path, true},
        {"the end node alone", end_node, true},
        {"empty", {}, false},
        {"a second path without end", image_path + disk_nodes, false},
        {"a byte after the last path", image_path + hex("7F"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_file_path_list(span(c.list)).is_ok(), c.valid) << c.what;
}

}  // namespace
}  // namespace pk
