#pragma once
#include "freestanding/core.hpp"
#include "freestanding/memory.hpp"

namespace pk {

namespace vector_detail {

// What every Vector keeps, whatever its element type, so that growing its
// memory is one body shared by all of them. Counts in 32 bits keep it at 16
// bytes, which a move copies and a new Vector zeroes in a few instructions.
struct Buffer {
    void* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
};

// No buffer comes near 32-bit counts (no variable or script does); asking
// for one beyond them ends as running out of memory, before any memory is
// taken, with the bytes it asked for.
inline uint32_t checked_count(size_t count, size_t element_size) {
    if (count > UINT32_MAX)
        out_of_memory(count > SIZE_MAX / element_size ? SIZE_MAX : count * element_size);
    return static_cast<uint32_t>(count);
}

// Copies `size` bytes 32 at a time, then one at a time. Not the library's
// memcpy, which the host build would use and which copies a large block one
// byte per instruction.
[[clang::no_builtin("memcpy")]] inline void move_bytes(void* to, const void* from, size_t size) {
    struct Chunk {
        uint64_t words[4];
    };
    auto* to_chunk = static_cast<Chunk*>(to);
    auto* from_chunk = static_cast<const Chunk*>(from);
    for (; size >= sizeof(Chunk); size -= sizeof(Chunk)) *to_chunk++ = *from_chunk++;
    auto* to_byte = reinterpret_cast<uint8_t*>(to_chunk);
    auto* from_byte = reinterpret_cast<const uint8_t*>(from_chunk);
    while (size-- > 0) *to_byte++ = *from_byte++;
}

// Room for `wanted` elements of `element_size` bytes in all. The elements
// move to the new memory as bytes: no element type keeps a pointer into
// itself. Out of line in every build, so that the inlined callers stay
// small.
[[gnu::noinline]] inline void reserve(Buffer& buffer, size_t wanted, size_t element_size) {
    if (wanted <= buffer.capacity) return;
    const uint32_t capacity = checked_count(wanted, element_size);
    void* grown = allocate(wanted * element_size);
    move_bytes(grown, buffer.data, buffer.size * element_size);
    release(buffer.data);
    buffer.data = grown;
    buffer.capacity = capacity;
}

// Room for at least `count` elements, growing by doubling (8 at first).
[[gnu::noinline]] inline void grow_to(Buffer& buffer, size_t count, size_t element_size) {
    reserve(buffer, max(count, max(2 * size_t{buffer.capacity}, size_t{8})), element_size);
}

// Where one more element goes, already counted.
[[gnu::noinline]] inline void* push_slot(Buffer& buffer, size_t element_size) {
    if (buffer.size == buffer.capacity) grow_to(buffer, buffer.size + 1, element_size);
    return static_cast<char*>(buffer.data) + buffer.size++ * element_size;
}

// `count` elements of all-zero bytes, set in one pass over the memory, into
// a buffer that holds nothing yet.
[[gnu::noinline]] inline void zero_fill(Buffer& buffer, size_t count, size_t element_size) {
    if (count != 0) {
        buffer.capacity = checked_count(count, element_size);
        buffer.data = allocate(count * element_size);
        __builtin_memset(buffer.data, 0, count * element_size);
    }
    buffer.size = static_cast<uint32_t>(count);
}

}  // namespace vector_detail

// A growable array that owns its elements; memory comes from pk::allocate.
template <typename T>
class Vector {
public:
    Vector() = default;
    Vector(const Vector& other) { append_all(other); }
    Vector(Vector&& other) noexcept {
        buffer_.data = other.buffer_.data;
        buffer_.size = other.buffer_.size;
        buffer_.capacity = other.buffer_.capacity;
        other.buffer_.data = nullptr;
        other.buffer_.size = other.buffer_.capacity = 0;
    }
    Vector& operator=(const Vector& other) {
        Vector copy(other);
        swap(copy);
        return *this;
    }
    // Takes the other's elements without a temporary at the caller; its
    // own end with `taken`. One body per element type, called.
    [[gnu::noinline]] Vector& operator=(Vector&& other) noexcept {
        Vector taken(move(other));
        swap(taken);
        return *this;
    }
    ~Vector() {
        clear();
        release(buffer_.data);
    }

    static Vector filled(size_t count, const T& value) {
        Vector result;
        result.reserve(count);
        for (size_t i = 0; i < count; ++i) new (&result.data()[i]) T(value);
        result.buffer_.size = static_cast<uint32_t>(count);
        return result;
    }

    // `count` elements of all-zero bytes, set in one pass over the memory.
    static Vector zero_filled(size_t count) requires __is_trivially_copyable(T) {
        Vector result;
        vector_detail::zero_fill(result.buffer_, count, sizeof(T));
        return result;
    }

    size_t size() const { return buffer_.size; }
    bool empty() const { return buffer_.size == 0; }
    T* data() { return static_cast<T*>(buffer_.data); }
    const T* data() const { return static_cast<const T*>(buffer_.data); }
    T& operator[](size_t index) { return data()[index]; }
    const T& operator[](size_t index) const { return data()[index]; }
    T* begin() { return data(); }
    T* end() { return data() + buffer_.size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + buffer_.size; }
    T& back() { return data()[buffer_.size - 1]; }
    const T& back() const { return data()[buffer_.size - 1]; }

    // Inline: the call of the shared slot function is all that each place
    // adds.
    [[gnu::always_inline]] void push_back(T value) {
        new (vector_detail::push_slot(buffer_, sizeof(T))) T(move(value));
    }

    // Makes the vector `count` elements long; elements added are left
    // unset for the caller to write. Grows by doubling like push_back.
    void resize_for_overwrite(size_t count) requires __is_trivially_copyable(T) {
        if (count > buffer_.capacity) vector_detail::grow_to(buffer_, count, sizeof(T));
        buffer_.size = static_cast<uint32_t>(count);
    }

    void pop_back() {
        --buffer_.size;
        data()[buffer_.size].~T();
    }

    void append_all(const Vector& other) {
        reserve(buffer_.size + other.size());
        for (const T& item : other) push_back(item);
    }

    void reserve(size_t wanted) { vector_detail::reserve(buffer_, wanted, sizeof(T)); }

    void clear() {
        if constexpr (__is_trivially_destructible(T)) {
            buffer_.size = 0;
        } else {
            while (buffer_.size > 0) pop_back();
        }
    }

    void swap(Vector& other) noexcept {
        void* data = buffer_.data;
        const uint32_t size = buffer_.size;
        const uint32_t capacity = buffer_.capacity;
        buffer_.data = other.buffer_.data;
        buffer_.size = other.buffer_.size;
        buffer_.capacity = other.buffer_.capacity;
        other.buffer_.data = data;
        other.buffer_.size = size;
        other.buffer_.capacity = capacity;
    }

    bool operator==(const Vector& other) const {
        if (size() != other.size()) return false;
        for (size_t i = 0; i < size(); ++i)
            if (!(data()[i] == other.data()[i])) return false;
        return true;
    }

private:
    vector_detail::Buffer buffer_;
};

using Bytes = Vector<uint8_t>;

}  // namespace pk
