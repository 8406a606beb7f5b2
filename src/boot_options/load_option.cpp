/*
 * Writes and reads load options as packed bytes. Building checks the description and the path list
 * first, then grows the output once and fills it from front to back. Parsing takes the same order
 * over stored bytes and yields spans into them, of which starts_image compares image_path.
 */
#include "boot_options/load_option.hpp"

#include "boot_options/device_path.hpp"

namespace pk {
namespace {

constexpr size_t header_size = 6;  // Attributes and FilePathListLength
constexpr size_t max_file_path_list_size = 0xFFFF;

}  // namespace

Result<void, BootOptionError> build_load_option(uint32_t attributes, Units16 description,
                                                ByteSpan file_path_list, ByteSpan optional_data,
                                                Bytes& option) {
    // A zero unit inside would end the description early for a reader, which would then take the
    // rest of it for device paths.
    for (size_t i = 0; i < description.size; ++i)
        if (description.units[i] == 0) return fail(BootOptionError::DescriptionHoldsZero);
    TRY(check_file_path_list(file_path_list));
    if (file_path_list.size > max_file_path_list_size)
        return fail(BootOptionError::FilePathListTooLong);

    // Room for the whole option at once, then each part written in place.
    const size_t description_bytes = 2 * (description.size + 1);
    // Two units of description, a 16-byte list and no optional data take 6 + 6 + 16 = 28 bytes.
    // `at` points into the buffer of `option`, which must not grow until the last part is written.
    uint8_t* at =
        extend(option, header_size + description_bytes + file_path_list.size + optional_data.size);
    write_le16(at, static_cast<uint16_t>(attributes));
    write_le16(at + 2, static_cast<uint16_t>(attributes >> 16));
    write_le16(at + 4, static_cast<uint16_t>(file_path_list.size));
    at += header_size;
    for (size_t i = 0; i < description.size; ++i, at += 2) write_le16(at, description.units[i]);
    write_le16(at, 0);
    at += 2;
    if (file_path_list.size != 0) __builtin_memcpy(at, file_path_list.bytes, file_path_list.size);
    at += file_path_list.size;
    if (optional_data.size != 0) __builtin_memcpy(at, optional_data.bytes, optional_data.size);
    return {};
}

Result<LoadOption, BootOptionError> parse_load_option(ByteSpan stored) {
    if (stored.size < header_size) return fail(BootOptionError::OptionTooShort);
    LoadOption option;
    option.attributes = read_le32(stored.bytes);
    const uint16_t list_size = read_le16(stored.bytes + 4);

    size_t offset = header_size;
    while (true) {
        // `offset` only moves past bytes known to exist, so the subtraction cannot wrap; a single
        // byte left over also counts as unterminated.
        if (stored.size - offset < 2) return fail(BootOptionError::DescriptionNotTerminated);
        if (read_le16(stored.bytes + offset) == 0) break;
        offset += 2;
    }
    option.description = ByteSpan{stored.bytes + header_size, offset - header_size};
    offset += 2;

    if (list_size > stored.size - offset) return fail(BootOptionError::FilePathListBeyondOption);
    option.file_path_list = ByteSpan{stored.bytes + offset, list_size};
    // A zero list_size gets this far and is refused here as FilePathListEmpty.
    option.image_path =
        option.file_path_list.first(TRY(check_file_path_list(option.file_path_list)));
    option.optional_data = stored.from(offset + list_size);
    return option;
}

bool starts_image(const LoadOption& option, ByteSpan image_path) {
    return option.image_path == image_path;
}

}  // namespace pk
