#pragma once
#include "freestanding/core.hpp"

namespace pk {

// Wraps an error so that a Result can be built from it unambiguously.
template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure<E> fail(E error) { return Failure<E>{move(error)}; }

// Either a value or an error, never both and never neither.
template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value) : ok_(true) { new (&storage_) T(move(value)); }
    template <typename F>
    Result(Failure<F> failure) : ok_(false) { new (&storage_) E(move(failure.error)); }
    Result(Result&& other) : ok_(other.ok_) {
        if (ok_) new (&storage_) T(move(other.value()));
        else new (&storage_) E(move(other.error()));
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;
    ~Result() {
        if (ok_) value().~T();
        else error().~E();
    }

    bool is_ok() const { return ok_; }
    bool is_error() const { return !ok_; }
    T& value() { return *reinterpret_cast<T*>(&storage_); }
    const T& value() const { return *reinterpret_cast<const T*>(&storage_); }
    E& error() { return *reinterpret_cast<E*>(&storage_); }
    const E& error() const { return *reinterpret_cast<const E*>(&storage_); }
    T release_value() { return move(value()); }
    E release_error() { return move(error()); }

private:
    static constexpr size_t size = sizeof(T) > sizeof(E) ? sizeof(T) : sizeof(E);
    static constexpr size_t alignment = alignof(T) > alignof(E) ? alignof(T) : alignof(E);
    alignas(alignment) unsigned char storage_[size];
    bool ok_;
};

// Success without a value, or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <typename F>
    Result(Failure<F> failure) : ok_(false) { new (&storage_) E(move(failure.error)); }
    Result(Result&& other) : ok_(other.ok_) {
        if (!ok_) new (&storage_) E(move(other.error()));
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;
    ~Result() {
        if (!ok_) error().~E();
    }

    bool is_ok() const { return ok_; }
    bool is_error() const { return !ok_; }
    E& error() { return *reinterpret_cast<E*>(&storage_); }
    const E& error() const { return *reinterpret_cast<const E*>(&storage_); }
    E release_error() { return move(error()); }

private:
    alignas(E) unsigned char storage_[sizeof(E)];
    bool ok_ = true;
};

}  // namespace pk

// Evaluates a Result; on error returns the error from the enclosing function,
// otherwise yields the value (or nothing for Result<void, E>).
#define TRY(expression)                                          \
    ({                                                           \
        auto _try_result = (expression);                         \
        if (_try_result.is_error())                              \
            return ::pk::fail(_try_result.release_error());      \
        ::pk::unwrap_for_try(_try_result);                       \
    })

namespace pk {
template <typename T, typename E>
T unwrap_for_try(Result<T, E>& result) { return result.release_value(); }
template <typename E>
void unwrap_for_try(Result<void, E>&) {}
}  // namespace pk
