#pragma once
// Conversions between the tool's Char16 text and std strings, for tests.
// Building a pk::Text16 needs pool memory: a FakeFirmware must be alive, or a
// PoolMemory where a test uses nothing else of it.

#include <string>

#include "fake/fake_firmware.hpp"
#include "freestanding/text16.hpp"

namespace pk::fake {

inline Text16 text16(const std::u16string& units) {
    return Text16(Text16View{units.data(), units.size()});
}

inline std::u16string u16(Text16View text) { return std::u16string(text.units, text.size); }

// Units below 0x80 as they are, every other unit as '?'.
inline std::string ascii(Text16View text) { return ascii(u16(text)); }

// The units the shell's '<' hands the tool for a file of these bytes: two
// per unit, low byte first; the last byte of an odd-length file pairs with
// the zero high byte of the tool's key stroke.
inline std::u16string delivered(const std::string& bytes) {
    std::u16string units;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        unsigned low = static_cast<unsigned char>(bytes[i]);
        unsigned high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        units.push_back(static_cast<char16_t>(low | high << 8));
    }
    return units;
}

}  // namespace pk::fake
