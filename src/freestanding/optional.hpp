#pragma once
#include "freestanding/core.hpp"

namespace pk {

struct NoneType {};
inline constexpr NoneType none{};

namespace optional_detail {

// The storage of an Optional. For a plain T it needs no destructor, so an
// Optional of a plain value ends with no code, and it copies as its bytes:
// a struct of such Optionals is copied in whole words, not field by field.
template <typename T, bool Trivial = __is_trivially_copyable(T)>
struct Storage {
    Storage() {}
    Storage(T&& value) : value_(move(value)), present_(true) {}
    Storage(const T& value) : value_(value), present_(true) {}
    Storage(const Storage& other) : present_(other.present_) {
        if (present_) new (&value_) T(other.value_);
    }
    Storage(Storage&& other) : present_(other.present_) {
        if (present_) new (&value_) T(move(other.value_));
    }
    Storage& operator=(const Storage& other) {
        if (this == &other) return *this;
        reset();
        if (other.present_) new (&value_) T(other.value_);
        present_ = other.present_;
        return *this;
    }
    Storage& operator=(Storage&& other) {
        if (this == &other) return *this;
        reset();
        if (other.present_) new (&value_) T(move(other.value_));
        present_ = other.present_;
        return *this;
    }
    ~Storage() { reset(); }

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

template <typename T>
struct Storage<T, true> {
    Storage() {}
    Storage(const T& value) : value_(value), present_(true) {}
    Storage(const Storage&) = default;
    Storage& operator=(const Storage&) = default;

    union {
        T value_;
    };
    bool present_ = false;
};

}  // namespace optional_detail

template <typename T>
class Optional : optional_detail::Storage<T> {
    using Storage = optional_detail::Storage<T>;

public:
    Optional() {}
    Optional(NoneType) {}
    Optional(T&& value) : Storage(move(value)) {}
    Optional(const T& value) : Storage(value) {}

    bool has_value() const { return this->present_; }
    explicit operator bool() const { return this->present_; }
    T& value() { return checked(this->value_, this->present_, absent_message); }
    const T& value() const { return checked(this->value_, this->present_, absent_message); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    bool operator==(const Optional& other) const {
        if (this->present_ != other.present_) return false;
        return !this->present_ || this->value_ == other.value_;
    }

private:
    static constexpr const char* absent_message = "Optional::value() without a value";
};

}  // namespace pk
