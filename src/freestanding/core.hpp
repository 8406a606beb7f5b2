#pragma once
// The few language-support pieces the image needs, written here because the
// image links no C++ standard library. Host and image builds share them.

#include <stddef.h>
#include <stdint.h>

namespace pk {

template <typename T>
struct remove_reference {
    using type = T;
};
template <typename T>
struct remove_reference<T&> {
    using type = T;
};
template <typename T>
struct remove_reference<T&&> {
    using type = T;
};

template <typename T>
constexpr typename remove_reference<T>::type&& move(T&& value) noexcept {
    return static_cast<typename remove_reference<T>::type&&>(value);
}

template <typename T>
constexpr T&& forward(typename remove_reference<T>::type& value) noexcept {
    return static_cast<T&&>(value);
}

template <typename T>
constexpr T min(T a, T b) {
    return b < a ? b : a;
}

template <typename T>
constexpr T max(T a, T b) {
    return a < b ? b : a;
}

// The decimal digits of `number`, least significant first, into `digits`;
// answers how many there are (1 to 20).
size_t decimal_digits_reversed(uint64_t number, char (&digits)[20]);

// The text at `index` in a run of zero-terminated texts laid end to end,
// which a table of messages keeps without a pointer (and a relocation) per
// text.
const char* nth_text(const char* texts, size_t index);

// Guards the reads of a member that may not be alive (Result::value() on an
// error, an empty Optional's value). Host builds stop at once with `what` on
// standard error; the image keeps no such check, its callers test first.
#if defined(POKENV_HOSTED)
[[noreturn]] void access_check_failed(const char* what);
inline void check_access(bool allowed, const char* what) {
    if (!allowed) access_check_failed(what);
}
#else
inline void check_access(bool, const char*) {}
#endif

// `member` after check_access(alive, what).
template <typename T>
T& checked(T& member, bool alive, const char* what) {
    check_access(alive, what);
    return member;
}

}  // namespace pk

// Placement new: the hosted build takes it from <new>, the image declares it.
#if defined(POKENV_HOSTED)
#include <new>
#else
inline void* operator new(size_t, void* place) noexcept { return place; }
inline void* operator new[](size_t, void* place) noexcept { return place; }
#endif
