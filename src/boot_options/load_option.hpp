#pragma once
// EFI_LOAD_OPTION, the value of a Boot####, Driver#### or SysPrep####
// variable: UINT32 Attributes, UINT16 FilePathListLength, the description
// (CHAR16 with its zero unit), FilePathListLength bytes of device paths,
// then optional data up to the end of the variable. Nothing in it is
// aligned, so it is read and written byte by byte.

#include "boot_options/boot_option_error.hpp"
#include "boot_options/spans.hpp"
#include "freestanding/result.hpp"

namespace pk {

// LOAD_OPTION_ACTIVE: the boot manager starts only options that carry it.
inline constexpr uint32_t load_option_active = 0x00000001;

struct LoadOption {
    uint32_t attributes = 0;
    // The four below borrow the stored bytes.
    ByteSpan description;  // UTF-16LE, without its zero unit
    ByteSpan file_path_list;
    ByteSpan image_path;  // FilePathList[0]: where the image is, with its end node
    ByteSpan optional_data;
};

// `file_path_list` must be one or more well-formed device paths;
// `optional_data` may be empty. The option is appended to `option`.
Result<void, BootOptionError> build_load_option(uint32_t attributes, Units16 description,
                                                ByteSpan file_path_list, ByteSpan optional_data,
                                                Bytes& option);

// Reads a stored option; every length is checked against the stored bytes,
// so a malformed option is an error and nothing is read past its end.
Result<LoadOption, BootOptionError> parse_load_option(ByteSpan stored);

// True when the option starts the image whose whole device path is
// `image_path`: its FilePathList[0] equals that path byte for byte. Further
// paths in the list are not where the image is and play no role. No case is
// folded and no instance or node is skipped: the entries this tool removes
// are the ones it made, with the very path it builds again each run; a looser
// match could take another tool's entry for a file that merely looks alike
// (a case-sensitive file system, another partition with the same name).
bool starts_image(const LoadOption& option, ByteSpan image_path);

}  // namespace pk
