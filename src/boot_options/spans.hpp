#pragma once
// Borrowed runs of bytes and of UTF-16 code units: what the boot-option
// pieces take in, so that they depend on no text type of the rest of the
// tool. Neither owns its memory; neither need be zero-terminated.

#include "freestanding/core.hpp"
#include "freestanding/vector.hpp"

namespace pk {

struct ByteSpan {
    const uint8_t* bytes = nullptr;
    size_t size = 0;

    ByteSpan first(size_t count) const { return ByteSpan{bytes, count}; }
    ByteSpan from(size_t offset) const { return ByteSpan{bytes + offset, size - offset}; }
    bool operator==(ByteSpan other) const {
        if (size != other.size) return false;
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] != other.bytes[i]) return false;
        return true;
    }
};

struct Units16 {
    const char16_t* units = nullptr;
    size_t size = 0;
};

// Little-endian reads and writes: stored options need not be aligned.
inline uint16_t read_le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

inline uint32_t read_le32(const uint8_t* at) {
    return static_cast<uint32_t>(read_le16(at)) | static_cast<uint32_t>(read_le16(at + 2)) << 16;
}

// Room for `count` more bytes behind the content; answers where they go.
inline uint8_t* extend(Bytes& out, size_t count) {
    const size_t at = out.size();
    out.resize_for_overwrite(at + count);
    return out.data() + at;
}

inline void append_bytes(Bytes& out, ByteSpan bytes) {
    uint8_t* at = extend(out, bytes.size);
    if (bytes.size != 0) __builtin_memcpy(at, bytes.bytes, bytes.size);
}

inline void append_zeros(Bytes& out, size_t count) {
    uint8_t* at = extend(out, count);
    if (count != 0) __builtin_memset(at, 0, count);
}

inline void write_le16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void append_le16(Bytes& out, uint16_t value) { write_le16(extend(out, 2), value); }

inline void append_le32(Bytes& out, uint32_t value) {
    append_le16(out, static_cast<uint16_t>(value));
    append_le16(out, static_cast<uint16_t>(value >> 16));
}

inline ByteSpan span_of(const Bytes& bytes) { return ByteSpan{bytes.data(), bytes.size()}; }

}  // namespace pk
