#pragma once
// Bytes for the boot-option tests: the load option that the shell's
// `bcfg boot add 99 fs0:\pokenv.efi "PokeBoot"` made in OVMF, written as
// it was read back with dmpstore, and builders for small device paths.

#include <cstdint>
#include <string>
#include <vector>

#include "boot_options/spans.hpp"

namespace pk::boot_bytes {

using ByteVector = std::vector<uint8_t>;

inline ByteVector hex(const std::string& digits) {
    ByteVector bytes;
    std::string pair;
    for (char digit : digits) {
        if (digit == ' ') continue;
        pair += digit;
        if (pair.size() == 2) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
            pair.clear();
        }
    }
    return bytes;
}

inline ByteVector utf16le(const std::u16string& text, bool zero_unit) {
    ByteVector bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (zero_unit) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

inline ByteVector operator+(ByteVector a, const ByteVector& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline ByteSpan span(const ByteVector& bytes) { return ByteSpan{bytes.data(), bytes.size()}; }
inline ByteVector vec(ByteSpan bytes) { return ByteVector(bytes.bytes, bytes.bytes + bytes.size); }
inline ByteVector vec(const Bytes& bytes) { return ByteVector(bytes.begin(), bytes.end()); }
inline Units16 units(const std::u16string& text) { return Units16{text.data(), text.size()}; }

// A node of the given type and subtype around `data`; its length counts the
// header unless `length` overrides it.
inline ByteVector node(uint8_t type, uint8_t subtype, const ByteVector& data, int length = -1) {
    const size_t size = length < 0 ? data.size() + 4 : static_cast<size_t>(length);
    ByteVector bytes{type, subtype, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    return bytes + data;
}

inline const ByteVector end_node = hex("7FFF0400");
inline const ByteVector instance_end = hex("7F010400");

inline ByteVector file_node(const std::u16string& path) {
    return node(0x04, 0x04, utf16le(path, true));
}

// ACPI PNP0A03 / PCI 1F.2 / SATA port 0: the nodes that lead to the disk.
inline const ByteVector disk_nodes =
    hex("02010C00D041030A00000000 01010600021F 03120A000000FFFF0000");
inline const ByteVector disk_path = disk_nodes + end_node;
inline const ByteVector file_path =
    hex("04041C00") + utf16le(u"\\pokenv.efi", true) + hex("7FFF0400");
inline const ByteVector image_path = disk_nodes + file_path;

inline const ByteVector pokeboot_option =
    hex("01000000 3C00") + utf16le(u"PokeBoot", true) + image_path;

}  // namespace pk::boot_bytes
