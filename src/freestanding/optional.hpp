#pragma once
#include "freestanding/core.hpp"

namespace pk {

struct NoneType {};
inline constexpr NoneType none{};

template <typename T>
class Optional {
public:
    Optional() = default;
    Optional(NoneType) {}
    Optional(T value) : present_(true) { new (&storage_) T(move(value)); }
    Optional(const Optional& other) : present_(other.present_) {
        if (present_) new (&storage_) T(other.value());
    }
    Optional(Optional&& other) : present_(other.present_) {
        if (present_) new (&storage_) T(move(other.value()));
    }
    Optional& operator=(Optional other) {
        reset();
        present_ = other.present_;
        if (present_) new (&storage_) T(move(other.value()));
        return *this;
    }
    ~Optional() { reset(); }

    bool has_value() const { return present_; }
    explicit operator bool() const { return present_; }
    T& value() { return *reinterpret_cast<T*>(&storage_); }
    const T& value() const { return *reinterpret_cast<const T*>(&storage_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    bool operator==(const Optional& other) const {
        if (present_ != other.present_) return false;
        return !present_ || value() == other.value();
    }

private:
    void reset() {
        if (present_) value().~T();
        present_ = false;
    }
    alignas(T) unsigned char storage_[sizeof(T)];
    bool present_ = false;
};

}  // namespace pk
