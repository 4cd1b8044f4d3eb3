/*
 * Provides the convolvers' complex multiply-accumulate of split spectra and their direct FIR. Each
 * is written once as a template over an eight-float vector and compiled once per KernelPath. The
 * SSE2 path builds that vector from two four-float registers (SplitFloat8), while the AVX2 and
 * AVX-512 paths use one Float8, with the additions in the same order. spectrumKernels maps a path
 * to its table of function pointers, and the free functions call the table of the widest path.
 */
#include "effects/fftconvolver/SpectrumKernels.h"

#include "effects/audiofft/KernelTargets.h"

#include <cstring>
#include <type_traits>

namespace fftconvolver
{
namespace
{
// Eight floats in two SSE2 registers: the lanes and the operations of one AVX register, so the
// sums come out the same on every path.
struct SplitFloat8
{
    Float4 low, high;
};

// Lane-wise on both halves, so each of the eight lanes gets the operation a Float8 would apply.
TESSALY_FFT_INLINE SplitFloat8 operator+ (SplitFloat8 a, SplitFloat8 b) noexcept { return { a.low + b.low, a.high + b.high }; }
TESSALY_FFT_INLINE SplitFloat8 operator- (SplitFloat8 a, SplitFloat8 b) noexcept { return { a.low - b.low, a.high - b.high }; }
TESSALY_FFT_INLINE SplitFloat8 operator* (SplitFloat8 a, SplitFloat8 b) noexcept { return { a.low * b.low, a.high * b.high }; }
TESSALY_FFT_INLINE SplitFloat8& operator+= (SplitFloat8& a, SplitFloat8 b) noexcept { return a = a + b; }

// Float8 gets one eight-float load; the split form gets two four-float loads at p and p + 4.
template <typename V>
TESSALY_FFT_INLINE V load8 (const float* p) noexcept
{
    if constexpr (std::is_same_v<V, Float8>)
        return loadVector<Float8> (p);
    else
        return { loadVector<Float4> (p), loadVector<Float4> (p + 4) };
}

TESSALY_FFT_INLINE void store8 (float* p, Float8 v) noexcept { storeVector (p, v); }

TESSALY_FFT_INLINE void store8 (float* p, SplitFloat8 v) noexcept
{
    storeVector (p, v.low);
    storeVector (p + 4, v.high);
}

TESSALY_FFT_INLINE float sumLanes (Float8 v) noexcept
{
    // A fixed pairwise tree. The SplitFloat8 overload groups its lanes the same way, so both give
    // the same total for the same lanes.
    return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
}

TESSALY_FFT_INLINE float sumLanes (SplitFloat8 v) noexcept
{
    return ((v.low[0] + v.low[1]) + (v.low[2] + v.low[3])) + ((v.high[0] + v.high[1]) + (v.high[2] + v.high[3]));
}
} // namespace

void SpectrumBlock::copyFrom (const SpectrumBlock& other) noexcept
{
    // Copies only the bins both blocks have. Bins of this block past other's count keep their
    // values, and with no common bins nothing is touched.
    const size_t n = binCount < other.binCount ? binCount : other.binCount;
    if (n > 0)
    {
        std::memcpy (re.data(), other.re.data(), n * sizeof (float));
        std::memcpy (im.data(), other.im.data(), n * sizeof (float));
    }
}

namespace
{
// Eight bins per step, then the rest one by one; the bins are independent.
template <typename V>
TESSALY_FFT_INLINE void multiplyAccumulateWith (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                                const float* bRe, const float* bIm, size_t n) noexcept
{
    // For example, n = 13 gives end8 = 8: one vector step, then five bins through the scalar loop
    // with the same formula.
    const size_t end8 = n - n % 8;
    size_t k = 0;
    for (; k < end8; k += 8)
    {
        const V ar = load8<V> (aRe + k), ai = load8<V> (aIm + k);
        const V br = load8<V> (bRe + k), bi = load8<V> (bIm + k);
        // (ar + i ai)(br + i bi) has real part ar br - ai bi and imaginary part ar bi + ai br.
        // Each step loads its bins' inputs before storing their accumulators.
        store8 (accRe + k, load8<V> (accRe + k) + (ar * br - ai * bi));
        store8 (accIm + k, load8<V> (accIm + k) + (ar * bi + ai * br));
    }
    for (; k < n; ++k)
    {
        accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

// Each output is one contiguous dot product; sixteen partial sums in two vectors keep the
// multiplications independent. Taps come in multiples of eight (the caller pads them).
template <typename V>
TESSALY_FFT_INLINE void directFirWith (float* out, const float* window, const float* reversedTaps, size_t tapCount,
                                       size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
    {
        // Output i reads window[i] through window[i + tapCount - 1], so the window must hold count
        // + tapCount - 1 floats.
        const float* w = window + i;
        V s0 {}, s1 {};
        size_t j = 0;
        // Taps go sixteen at a time, alternately into s0 and s1. For example, 24 taps give one
        // pass for taps 0..15 and the step below for 16..23. Taps past the last multiple of eight
        // are not read.
        for (; j + 16 <= tapCount; j += 16)
        {
            s0 += load8<V> (reversedTaps + j) * load8<V> (w + j);
            s1 += load8<V> (reversedTaps + j + 8) * load8<V> (w + j + 8);
        }
        if (j < tapCount)
            s0 += load8<V> (reversedTaps + j) * load8<V> (w + j);
        // The two accumulators are added lane by lane before the single horizontal sum.
        out[i] = sumLanes (s0 + s1);
    }
}

void multiplyAccumulateSse2 (float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                             const float* bIm, size_t n) noexcept
{
    multiplyAccumulateWith<SplitFloat8> (accRe, accIm, aRe, aIm, bRe, bIm, n);
}

void directFirSse2 (float* out, const float* window, const float* reversedTaps, size_t tapCount, size_t count) noexcept
{
    directFirWith<SplitFloat8> (out, window, reversedTaps, tapCount, count);
}

// The table any processor can use; spectrumKernels falls back to it.
constexpr SpectrumKernels sse2Kernels { multiplyAccumulateSse2, directFirSse2 };

#if TESSALY_WIDE_KERNELS
// The same templates with one eight-lane register, compiled for AVX2.
TESSALY_AVX2_KERNEL void multiplyAccumulateAvx2 (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                                 const float* bRe, const float* bIm, size_t n) noexcept
{
    multiplyAccumulateWith<Float8> (accRe, accIm, aRe, aIm, bRe, bIm, n);
}

TESSALY_AVX2_KERNEL void directFirAvx2 (float* out, const float* window, const float* reversedTaps, size_t tapCount,
                                        size_t count) noexcept
{
    directFirWith<Float8> (out, window, reversedTaps, tapCount, count);
}

// Eight floats per vector here too: a wider one would change the order of the FIR's sums.
TESSALY_AVX512_KERNEL void multiplyAccumulateAvx512 (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                                     const float* bRe, const float* bIm, size_t n) noexcept
{
    multiplyAccumulateWith<Float8> (accRe, accIm, aRe, aIm, bRe, bIm, n);
}

TESSALY_AVX512_KERNEL void directFirAvx512 (float* out, const float* window, const float* reversedTaps,
                                            size_t tapCount, size_t count) noexcept
{
    directFirWith<Float8> (out, window, reversedTaps, tapCount, count);
}

constexpr SpectrumKernels avx2Kernels { multiplyAccumulateAvx2, directFirAvx2 };
constexpr SpectrumKernels avx512Kernels { multiplyAccumulateAvx512, directFirAvx512 };
#endif
} // namespace

// Only avx512 and avx2 have tables of their own, and only when wide kernels are compiled in. Every
// other path gets SSE2, and the (void) cast keeps the parameter used when the wide tables are
// compiled out.
const SpectrumKernels& spectrumKernels (audiofft::KernelPath path) noexcept
{
#if TESSALY_WIDE_KERNELS
    if (path == audiofft::KernelPath::avx512)
        return avx512Kernels;
    if (path == audiofft::KernelPath::avx2)
        return avx2Kernels;
#endif
    (void) path;
    return sse2Kernels;
}

void multiplyAccumulateSpectra (float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                                const float* bIm, size_t n) noexcept
{
    // Looks up the widest path's table on each call and forwards every argument unchanged.
    spectrumKernels (audiofft::widestKernelPath()).multiplyAccumulateSpectra (accRe, accIm, aRe, aIm, bRe, bIm, n);
}

void directFir (float* out, const float* window, const float* reversedTaps, size_t tapCount, size_t count) noexcept
{
    spectrumKernels (audiofft::widestKernelPath()).directFir (out, window, reversedTaps, tapCount, count);
}

void multiplyAccumulateSpectra (SpectrumBlock& acc, const SpectrumBlock& a, const SpectrumBlock& b,
                                size_t n) noexcept
{
    // Each of the three blocks must hold at least n bins; n comes from the caller, not from
    // binCount.
    multiplyAccumulateSpectra (acc.re.data(), acc.im.data(), a.re.data(), a.im.data(), b.re.data(),
                               b.im.data(), n);
}

void addArrays (float* out, const float* a, const float* b, size_t n) noexcept
{
    // Four per step, then the rest. Each out[k] is written only after its own a[k] and b[k] are
    // read, so out may be a or b.
    const size_t end4 = n - n % 4;
    size_t k = 0;
    for (; k < end4; k += 4)
    {
        out[k + 0] = a[k + 0] + b[k + 0];
        out[k + 1] = a[k + 1] + b[k + 1];
        out[k + 2] = a[k + 2] + b[k + 2];
        out[k + 3] = a[k + 3] + b[k + 3];
    }
    for (; k < n; ++k)
        out[k] = a[k] + b[k];
}
} // namespace fftconvolver
