#pragma once
#include "freestanding/core.hpp"

namespace pk {

// Wraps an error so that a Result can be built from it unambiguously.
template <typename E>
struct Failure {
    E error;
};

// A temporary error that only the Result it makes moves, once, from where
// it was made. It refers to the temporary, so the compiler refuses to let
// it outlive the statement: return the Result, never the Failure.
template <typename E>
struct [[gsl::Pointer]] Failure<E&&> {
    E&& error;
};

// A plain error is copied; any other is copied from a named one, and only
// referred to when it is a temporary.
template <typename E>
Failure<E> fail(const E& error) {
    return Failure<E>{error};
}
template <typename E>
inline constexpr bool referred_error = !__is_lvalue_reference(E) && !__is_trivially_copyable(E);
template <typename E>
requires referred_error<E> Failure<E&&> fail(E&& error [[clang::lifetimebound]]) {
    return Failure<E&&>{static_cast<E&&>(error)};
}

// An error that TRY moves out of one Result straight into the next.
template <typename E>
struct PassedError {
    E& error;
};

namespace result_detail {

struct NoValue {};
struct ValueTag {};
struct ErrorTag {};

// The storage of a Result. When the value and the error are both trivially
// copyable, so is the storage: moving a Result copies its bytes and ending
// it does nothing, with no code at any call site.
template <typename T, typename E,
          bool Trivial = __is_trivially_copyable(T) && __is_trivially_copyable(E)>
struct Storage {
    template <typename V>
    Storage(ValueTag, V&& value) : value_(forward<V>(value)), ok_(true) {}
    template <typename F>
    Storage(ErrorTag, F&& error) : error_(forward<F>(error)), ok_(false) {}
    Storage(Storage&& other) : ok_(other.ok_) {
        if (ok_)
            new (&value_) T(move(other.value_));
        else
            new (&error_) E(move(other.error_));
    }
    ~Storage() {
        if (ok_)
            value_.~T();
        else
            error_.~E();
    }

    // ok_ tells which member is alive.
    union {
        T value_;
        E error_;
    };
    bool ok_;
};

template <typename T, typename E>
struct Storage<T, E, true> {
    template <typename V>
    Storage(ValueTag, V&& value) : value_(forward<V>(value)), ok_(true) {}
    template <typename F>
    Storage(ErrorTag, F&& error) : error_(forward<F>(error)), ok_(false) {}

    union {
        T value_;
        E error_;
    };
    bool ok_;
};

}  // namespace result_detail

// Either a value or an error, never both and never neither.
template <typename T, typename E>
class [[nodiscard]] Result : result_detail::Storage<T, E> {
    using Storage = result_detail::Storage<T, E>;

public:
    // A plain value is built where it goes; any other is moved there once.
    Result(T value) requires(__is_trivially_copyable(T))
        : Storage(result_detail::ValueTag{}, value) {}
    Result(T&& value) requires(!__is_trivially_copyable(T))
        : Storage(result_detail::ValueTag{}, move(value)) {}
    Result(const T& value) requires(!__is_trivially_copyable(T))
        : Storage(result_detail::ValueTag{}, value) {}
    template <typename F>
    Result(Failure<F>&& failure) : Storage(result_detail::ErrorTag{}, move(failure.error)) {}
    template <typename F>
    Result(PassedError<F> passed) : Storage(result_detail::ErrorTag{}, move(passed.error)) {}
    Result(Result&&) = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    bool is_ok() const { return this->ok_; }
    bool is_error() const { return !this->ok_; }
    T& value() { return checked(this->value_, this->ok_, "Result::value() on an error"); }
    const T& value() const {
        return checked(this->value_, this->ok_, "Result::value() on an error");
    }
    E& error() { return checked(this->error_, !this->ok_, "Result::error() on a value"); }
    const E& error() const {
        return checked(this->error_, !this->ok_, "Result::error() on a value");
    }
    T release_value() { return move(value()); }
    E release_error() { return move(error()); }
};

// Success without a value, or an error.
template <typename E>
class [[nodiscard]] Result<void, E> : result_detail::Storage<result_detail::NoValue, E> {
    using Storage = result_detail::Storage<result_detail::NoValue, E>;

public:
    Result() : Storage(result_detail::ValueTag{}, result_detail::NoValue{}) {}
    template <typename F>
    Result(Failure<F>&& failure) : Storage(result_detail::ErrorTag{}, move(failure.error)) {}
    template <typename F>
    Result(PassedError<F> passed) : Storage(result_detail::ErrorTag{}, move(passed.error)) {}
    Result(Result&&) = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    bool is_ok() const { return this->ok_; }
    bool is_error() const { return !this->ok_; }
    E& error() { return checked(this->error_, !this->ok_, "Result::error() on a value"); }
    const E& error() const {
        return checked(this->error_, !this->ok_, "Result::error() on a value");
    }
    E release_error() { return move(error()); }
};

template <typename T, typename E>
T unwrap_for_try(Result<T, E>& result) {
    return result.release_value();
}
template <typename E>
void unwrap_for_try(Result<void, E>&) {}

template <typename T, typename E>
PassedError<E> pass_error(Result<T, E>& result) {
    return PassedError<E>{result.error()};
}

}  // namespace pk

// Evaluates a Result; on error returns the error from the enclosing function,
// otherwise yields the value (or nothing for Result<void, E>).
#define TRY(expression)                                                   \
    ({                                                                    \
        auto _try_result = (expression);                                  \
        if (_try_result.is_error()) return ::pk::pass_error(_try_result); \
        ::pk::unwrap_for_try(_try_result);                                \
    })
