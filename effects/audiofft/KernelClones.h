#pragma once

// The transforms and the convolvers' inner loops run for every block of the cabinet, so their
// kernels are compiled three times: for plain x86-64 (SSE2, the baseline of every target), for
// processors with AVX2 and FMA and for those with AVX-512, chosen once at load time. Everything a kernel calls is inlined
// into both versions. Defining TESSALY_FFT_PLAIN_ONLY builds the plain version alone, so that it
// can be tested on a processor that would choose the other. Sanitizer builds take the plain
// version too: the load-time choice runs before the sanitizer runtime is set up and crashes the
// program before main. Other targets (the Windows build) get the plain version.
#if (defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)) && ! defined(TESSALY_FFT_PLAIN_ONLY)
 #define TESSALY_FFT_PLAIN_ONLY 1
#endif
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && ! defined(TESSALY_FFT_PLAIN_ONLY)
 #define TESSALY_FFT_KERNEL __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
 #define TESSALY_FFT_KERNEL
#endif
#define TESSALY_FFT_INLINE __attribute__ ((always_inline)) inline

#include <cstring>

// Eight floats: one register with AVX, two with plain SSE2 (the compiler splits every operation).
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
