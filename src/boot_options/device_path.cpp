/*
 * Walks device paths node by node, each node's length field leading to the next. One walker does
 * the reading and reports where the path ends; the other functions use its result to measure one
 * path, to check a packed list, or to join a device's path and a file's path into an image's.
 */
#include "boot_options/device_path.hpp"

namespace pk {
namespace {

struct PathShape {
    size_t size;            // up to and including the end-entire node
    size_t end_node_start;  // where the end-entire node begins
    bool multi_instance;
};

// An 8-byte node followed by 7F FF 04 00 gives size 12 and end_node_start 8.
[[gnu::always_inline]] inline Result<PathShape, BootOptionError> walk_path(ByteSpan bytes) {
    PathShape shape{0, 0, false};
    while (true) {
        const size_t left = bytes.size - shape.size;
        if (left == 0) return fail(BootOptionError::PathWithoutEnd);
        if (left < device_path::node_header_size) return fail(BootOptionError::NodeBeyondPath);
        const uint8_t* node = bytes.bytes + shape.size;
        const uint16_t length = read_le16(node + 2);
        // A length of 0 would keep the walk on the same node for ever; with at least 4 and at most
        // `left`, each round advances and `left` never wraps.
        if (length < device_path::node_header_size) return fail(BootOptionError::NodeTooShort);
        if (length > left) return fail(BootOptionError::NodeBeyondPath);
        const size_t start = shape.size;
        shape.size += length;
        if (node[0] != device_path::end_type) continue;
        if (node[1] == device_path::end_entire_subtype) {
            shape.end_node_start = start;
            return shape;
        }
        if (node[1] == device_path::end_instance_subtype) shape.multi_instance = true;
    }
}

Result<PathShape, BootOptionError> single_instance_path(ByteSpan path) {
    PathShape shape = TRY(walk_path(path));
    if (shape.size != path.size) return fail(BootOptionError::BytesAfterPathEnd);
    if (shape.multi_instance) return fail(BootOptionError::MultiInstancePath);
    return shape;
}

}  // namespace

[[gnu::always_inline]] Result<size_t, BootOptionError> device_path_size(ByteSpan bytes) {
    return TRY(walk_path(bytes)).size;
}

Result<size_t, BootOptionError> check_file_path_list(ByteSpan list) {
    if (list.size == 0) return fail(BootOptionError::FilePathListEmpty);
    const size_t first = TRY(device_path_size(list));
    for (size_t offset = first; offset < list.size;)
        offset += TRY(device_path_size(list.from(offset)));
    return first;
}

Result<void, BootOptionError> image_device_path(ByteSpan device, ByteSpan file, Bytes& path) {
    const PathShape device_shape = TRY(walk_path(device));
    if (device_shape.multi_instance) return fail(BootOptionError::MultiInstancePath);
    TRY(single_instance_path(file));
    // Both paths have passed by now, so an error leaves `path` as it was.
    append_bytes(path, device.first(device_shape.end_node_start));
    append_bytes(path, file);
    return {};
}

}  // namespace pk
