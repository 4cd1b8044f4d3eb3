#pragma once

// How the vector kernels are compiled once per KernelPath. A kernel is written once, as
// always-inlined templates over its vector types, and instantiated in one function per path:
// plain for sse2, and with the attributes below for the wider paths, so that every helper it
// calls is compiled for that path's instruction set as it is inlined. The paths are ordinary
// functions chosen at run time (KernelPath.h), not load-time clones, so the sanitizers' runtimes
// see nothing unusual and their builds test every path. The wider paths are built by GCC for
// x86-64 ELF targets; defining TESSALY_FFT_PLAIN_ONLY leaves the sse2 path alone (for tools that
// should not see the others), and so does the Windows build, where the compiler cannot keep the
// stack aligned for the wider registers.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && ! defined(__clang__) \
    && ! defined(TESSALY_FFT_PLAIN_ONLY)
 #define TESSALY_WIDE_KERNELS 1
 #define TESSALY_AVX2_KERNEL __attribute__ ((target ("arch=x86-64-v3")))
 #define TESSALY_AVX512_KERNEL __attribute__ ((target ("arch=x86-64-v4")))
#else
 #define TESSALY_WIDE_KERNELS 0
#endif
#define TESSALY_FFT_INLINE __attribute__ ((always_inline)) inline

#include <cstring>

typedef float Float2 __attribute__ ((vector_size (8)));
typedef float Float4 __attribute__ ((vector_size (16)));
typedef float Float8 __attribute__ ((vector_size (32)));

// A vector from any address of its element type, and back.
template <typename Vector, typename Scalar>
TESSALY_FFT_INLINE Vector loadVector (const Scalar* p) noexcept
{
    Vector v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename Vector, typename Scalar>
TESSALY_FFT_INLINE void storeVector (Scalar* p, Vector v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}
