#pragma once
#include "freestanding/core.hpp"

namespace pk {

// Wraps an error so that a Result can be built from it unambiguously.
template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure<E> fail(E error) {
    return Failure<E>{move(error)};
}

// Either a value or an error, never both and never neither.
template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(move(value)), ok_(true) {}
    template <typename F>
    Result(Failure<F> failure) : error_(move(failure.error)), ok_(false) {}
    Result(Result&& other) : ok_(other.ok_) {
        if (ok_)
            new (&value_) T(move(other.value_));
        else
            new (&error_) E(move(other.error_));
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;
    ~Result() {
        if (ok_)
            value_.~T();
        else
            error_.~E();
    }

    bool is_ok() const { return ok_; }
    bool is_error() const { return !ok_; }
    T& value() { return checked(value_, ok_, "Result::value() on an error"); }
    const T& value() const { return checked(value_, ok_, "Result::value() on an error"); }
    E& error() { return checked(error_, !ok_, "Result::error() on a value"); }
    const E& error() const { return checked(error_, !ok_, "Result::error() on a value"); }
    T release_value() { return move(value()); }
    E release_error() { return move(error()); }

private:
    // ok_ tells which member is alive.
    union {
        T value_;
        E error_;
    };
    bool ok_;
};

// Success without a value, or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() {}
    template <typename F>
    Result(Failure<F> failure) : error_(move(failure.error)), ok_(false) {}
    Result(Result&& other) : ok_(other.ok_) {
        if (!ok_) new (&error_) E(move(other.error_));
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;
    ~Result() {
        if (!ok_) error_.~E();
    }

    bool is_ok() const { return ok_; }
    bool is_error() const { return !ok_; }
    E& error() { return checked(error_, !ok_, "Result::error() on a value"); }
    const E& error() const { return checked(error_, !ok_, "Result::error() on a value"); }
    E release_error() { return move(error()); }

private:
    // Alive only when ok_ is false.
    union {
        E error_;
    };
    bool ok_ = true;
};

}  // namespace pk

// Evaluates a Result; on error returns the error from the enclosing function,
// otherwise yields the value (or nothing for Result<void, E>).
#define TRY(expression)                                                             \
    ({                                                                              \
        auto _try_result = (expression);                                            \
        if (_try_result.is_error()) return ::pk::fail(_try_result.release_error()); \
        ::pk::unwrap_for_try(_try_result);                                          \
    })

namespace pk {
template <typename T, typename E>
T unwrap_for_try(Result<T, E>& result) {
    return result.release_value();
}
template <typename E>
void unwrap_for_try(Result<void, E>&) {}
}  // namespace pk
