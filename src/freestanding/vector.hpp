#pragma once
#include "freestanding/core.hpp"
#include "freestanding/memory.hpp"

namespace pk {

// A growable array that owns its elements; memory comes from pk::allocate.
template <typename T>
class Vector {
public:
    Vector() = default;
    Vector(const Vector& other) { append_all(other); }
    Vector(Vector&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    Vector& operator=(Vector other) noexcept {
        swap(other);
        return *this;
    }
    ~Vector() {
        clear();
        release(data_);
    }

    static Vector filled(size_t count, const T& value) {
        Vector result;
        result.reserve(count);
        for (size_t i = 0; i < count; ++i) new (&result.data_[i]) T(value);
        result.size_ = count;
        return result;
    }

    // `count` elements of all-zero bytes, set in one pass over the memory.
    static Vector zero_filled(size_t count) requires __is_trivially_copyable(T) {
        Vector result;
        result.reserve(count);
        __builtin_memset(static_cast<void*>(result.data_), 0, count * sizeof(T));
        result.size_ = count;
        return result;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t index) { return data_[index]; }
    const T& operator[](size_t index) const { return data_[index]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void push_back(T value) {
        if (size_ == capacity_) reserve(capacity_ == 0 ? 8 : capacity_ * 2);
        new (&data_[size_]) T(move(value));
        ++size_;
    }

    // Makes the vector `count` elements long; elements added are left
    // unset for the caller to write. Grows by doubling like push_back.
    void resize_for_overwrite(size_t count) requires __is_trivially_copyable(T) {
        if (count > capacity_) reserve(max(count, max(2 * capacity_, size_t{8})));
        size_ = count;
    }

    void pop_back() {
        --size_;
        data_[size_].~T();
    }

    void append_all(const Vector& other) {
        reserve(size_ + other.size_);
        for (const T& item : other) push_back(item);
    }

    void reserve(size_t wanted) {
        if (wanted <= capacity_) return;
        T* grown = static_cast<T*>(allocate(wanted * sizeof(T)));
        if constexpr (__is_trivially_copyable(T)) {
            if (size_ != 0) __builtin_memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
        } else {
            for (size_t i = 0; i < size_; ++i) {
                new (&grown[i]) T(move(data_[i]));
                data_[i].~T();
            }
        }
        release(data_);
        data_ = grown;
        capacity_ = wanted;
    }

    void clear() {
        if constexpr (__is_trivially_destructible(T)) {
            size_ = 0;
        } else {
            while (size_ > 0) pop_back();
        }
    }

    void swap(Vector& other) noexcept {
        T* data = data_;
        size_t size = size_;
        size_t capacity = capacity_;
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = data;
        other.size_ = size;
        other.capacity_ = capacity;
    }

    bool operator==(const Vector& other) const {
        if (size_ != other.size_) return false;
        for (size_t i = 0; i < size_; ++i)
            if (!(data_[i] == other.data_[i])) return false;
        return true;
    }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

using Bytes = Vector<uint8_t>;

}  // namespace pk
