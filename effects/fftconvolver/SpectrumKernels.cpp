#include "effects/fftconvolver/SpectrumKernels.h"

#include "effects/audiofft/KernelClones.h"

#include <cstring>

namespace fftconvolver
{
namespace
{
TESSALY_FFT_INLINE Float8 load8 (const float* p) noexcept { return loadVector<Float8> (p); }
TESSALY_FFT_INLINE void store8 (float* p, Float8 v) noexcept { storeVector (p, v); }

TESSALY_FFT_INLINE float sumLanes (Float8 v) noexcept
{
    return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
}
} // namespace

void SpectrumBlock::copyFrom (const SpectrumBlock& other) noexcept
{
    const size_t n = binCount < other.binCount ? binCount : other.binCount;
    if (n > 0)
    {
        std::memcpy (re.data(), other.re.data(), n * sizeof (float));
        std::memcpy (im.data(), other.im.data(), n * sizeof (float));
    }
}

// Eight bins per step, then the rest one by one; the bins are independent.
TESSALY_FFT_KERNEL void multiplyAccumulateSpectra (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                                   const float* bRe, const float* bIm, size_t n) noexcept
{
    const size_t end8 = n - n % 8;
    size_t k = 0;
    for (; k < end8; k += 8)
    {
        const Float8 ar = load8 (aRe + k), ai = load8 (aIm + k);
        const Float8 br = load8 (bRe + k), bi = load8 (bIm + k);
        store8 (accRe + k, load8 (accRe + k) + (ar * br - ai * bi));
        store8 (accIm + k, load8 (accIm + k) + (ar * bi + ai * br));
    }
    for (; k < n; ++k)
    {
        accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

void multiplyAccumulateSpectra (SpectrumBlock& acc, const SpectrumBlock& a, const SpectrumBlock& b,
                                size_t n) noexcept
{
    multiplyAccumulateSpectra (acc.re.data(), acc.im.data(), a.re.data(), a.im.data(), b.re.data(),
                               b.im.data(), n);
}

void addArrays (float* out, const float* a, const float* b, size_t n) noexcept
{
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

// Each output is one contiguous dot product; sixteen partial sums in two vectors keep the
// multiplications independent. Taps come in multiples of eight (the caller pads them).
TESSALY_FFT_KERNEL void directFir (float* out, const float* window, const float* reversedTaps,
                                   size_t tapCount, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
    {
        const float* w = window + i;
        Float8 s0 {}, s1 {};
        size_t j = 0;
        for (; j + 16 <= tapCount; j += 16)
        {
            s0 += load8 (reversedTaps + j) * load8 (w + j);
            s1 += load8 (reversedTaps + j + 8) * load8 (w + j + 8);
        }
        if (j < tapCount)
            s0 += load8 (reversedTaps + j) * load8 (w + j);
        out[i] = sumLanes (s0 + s1);
    }
}
} // namespace fftconvolver
