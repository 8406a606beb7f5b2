#pragma once
#include "freestanding/core.hpp"

namespace pk {

struct NoneType {};
inline constexpr NoneType none{};

template <typename T>
class Optional {
public:
    Optional() {}
    Optional(NoneType) {}
    Optional(T value) : value_(move(value)), present_(true) {}
    Optional(const Optional& other) : present_(other.present_) {
        if (present_) new (&value_) T(other.value_);
    }
    Optional(Optional&& other) : present_(other.present_) {
        if (present_) new (&value_) T(move(other.value_));
    }
    Optional& operator=(Optional other) {
        reset();
        present_ = other.present_;
        if (present_) new (&value_) T(move(other.value_));
        return *this;
    }
    ~Optional() { reset(); }

    bool has_value() const { return present_; }
    explicit operator bool() const { return present_; }
    T& value() { return checked(value_, present_, absent_message); }
    const T& value() const { return checked(value_, present_, absent_message); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    bool operator==(const Optional& other) const {
        if (present_ != other.present_) return false;
        return !present_ || value_ == other.value_;
    }

private:
    static constexpr const char* absent_message = "Optional::value() without a value";

    void reset() {
        if (present_) value_.~T();
        present_ = false;
    }
    // Constructed only while present_ is true.
    union {
        T value_;
    };
    bool present_ = false;
};

}  // namespace pk
