#pragma once
// The few language-support pieces the image needs, written here because the
// image links no C++ standard library. Host and image builds share them.

#include <stddef.h>
#include <stdint.h>

namespace pk {

template <typename T> struct remove_reference { using type = T; };
template <typename T> struct remove_reference<T&> { using type = T; };
template <typename T> struct remove_reference<T&&> { using type = T; };

template <typename T>
constexpr typename remove_reference<T>::type&& move(T&& value) noexcept {
    return static_cast<typename remove_reference<T>::type&&>(value);
}

template <typename T>
constexpr T&& forward(typename remove_reference<T>::type& value) noexcept {
    return static_cast<T&&>(value);
}

template <typename T>
constexpr T min(T a, T b) { return b < a ? b : a; }

template <typename T>
constexpr T max(T a, T b) { return a < b ? b : a; }

// The decimal digits of `number`, least significant first, into `digits`;
// answers how many there are (1 to 20).
size_t decimal_digits_reversed(uint64_t number, char (&digits)[20]);

}  // namespace pk

// Placement new: the hosted build takes it from <new>, the image declares it.
#if defined(POKENV_HOSTED)
#include <new>
#else
inline void* operator new(size_t, void* place) noexcept { return place; }
inline void* operator new[](size_t, void* place) noexcept { return place; }
#endif
