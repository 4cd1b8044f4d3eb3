#include "effects/fftconvolver/SpectrumKernels.h"

#include <cstring>

namespace fftconvolver
{
void SpectrumBlock::copyFrom (const SpectrumBlock& other) noexcept
{
    const size_t n = binCount < other.binCount ? binCount : other.binCount;
    if (n > 0)
    {
        std::memcpy (re.data(), other.re.data(), n * sizeof (float));
        std::memcpy (im.data(), other.im.data(), n * sizeof (float));
    }
}

// Four bins per iteration, then the rest one by one; the bins are independent, so the compiler
// is free to vectorise either loop.
void multiplyAccumulateSpectra (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                const float* bRe, const float* bIm, size_t n) noexcept
{
    const size_t end4 = n - n % 4;
    size_t k = 0;
    for (; k < end4; k += 4)
    {
        accRe[k + 0] += aRe[k + 0] * bRe[k + 0] - aIm[k + 0] * bIm[k + 0];
        accRe[k + 1] += aRe[k + 1] * bRe[k + 1] - aIm[k + 1] * bIm[k + 1];
        accRe[k + 2] += aRe[k + 2] * bRe[k + 2] - aIm[k + 2] * bIm[k + 2];
        accRe[k + 3] += aRe[k + 3] * bRe[k + 3] - aIm[k + 3] * bIm[k + 3];
        accIm[k + 0] += aRe[k + 0] * bIm[k + 0] + aIm[k + 0] * bRe[k + 0];
        accIm[k + 1] += aRe[k + 1] * bIm[k + 1] + aIm[k + 1] * bRe[k + 1];
        accIm[k + 2] += aRe[k + 2] * bIm[k + 2] + aIm[k + 2] * bRe[k + 2];
        accIm[k + 3] += aRe[k + 3] * bIm[k + 3] + aIm[k + 3] * bRe[k + 3];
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
} // namespace fftconvolver
