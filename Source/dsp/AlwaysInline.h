#pragma once

// For the few functions of the tap kernels that the compiler may keep out of
// line where they are long: a call then passes their registers through memory,
// which in the kernels costs more than the work itself.
#if defined(__GNUC__) || defined(__clang__)
    #define KESTRANE_ALWAYS_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
    #define KESTRANE_ALWAYS_INLINE __forceinline
#else
    #define KESTRANE_ALWAYS_INLINE inline
#endif

// A loop over the sixteen taps or steps written out in full, so that each of
// its rows keeps a register of its own instead of an indexed place in memory.
#if defined(__GNUC__) || defined(__clang__)
    #define KESTRANE_UNROLLED _Pragma ("GCC unroll 16")
#else
    #define KESTRANE_UNROLLED
#endif
