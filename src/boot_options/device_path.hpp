#pragma once
// Device paths (EFI_DEVICE_PATH_PROTOCOL) as bytes: a run of nodes, each a
// type byte, a subtype byte and a UINT16 length that counts the 4-byte
// header, closed by an end-entire node (7F FF 04 00). An end-instance node
// (7F 01) separates instances inside one path.

#include "boot_options/boot_option_error.hpp"
#include "boot_options/spans.hpp"
#include "freestanding/result.hpp"

namespace pk {

namespace device_path {
inline constexpr uint8_t end_type = 0x7F;
inline constexpr uint8_t end_entire_subtype = 0xFF;
inline constexpr uint8_t end_instance_subtype = 0x01;
inline constexpr uint8_t media_type = 0x04;
inline constexpr uint8_t media_file_path_subtype = 0x04;
inline constexpr size_t node_header_size = 4;
}  // namespace device_path

// The size of the device path at the start of `bytes`, up to and including
// its first end-entire node; every node up to there must lie within `bytes`.
Result<size_t, BootOptionError> device_path_size(ByteSpan bytes);

// `list` is a load option's FilePathList: one or more device paths packed
// back to back that fill it exactly. Answers the size of the first path.
Result<size_t, BootOptionError> check_file_path_list(ByteSpan list);

// The whole path of an image: the path of its device handle without that
// path's end node, then the image's file path relative to the device (a
// MEDIA_FILEPATH node and the end node, as the loaded image gives it). The
// device's path is the one at the start of `device`, measured by its nodes;
// `file` must be exactly one path. Both must be single-instance paths: a
// second instance of the device would leave the file on the first one only,
// which is not the image that runs. The path is appended to `path`.
Result<void, BootOptionError> image_device_path(ByteSpan device, ByteSpan file, Bytes& path);

}  // namespace pk
