#pragma once

#include "effects/audiofft/KernelPath.h"
#include "effects/fftconvolver/Buffer.h"

#include <cstddef>

namespace fftconvolver
{
// SpectrumBlock holds one half spectrum in split form (real parts, imaginary parts); it does not
// know which transform produced it.
struct SpectrumBlock
{
    SpectrumBlock() = default;
    // allocates
    explicit SpectrumBlock (size_t bins) { resizeZeroed (bins); }

    // allocates: when the bin count changes
    void resizeZeroed (size_t bins)
    {
        binCount = bins;
        re.resizeZeroed (bins);
        im.resizeZeroed (bins);
    }

    void release() noexcept
    {
        binCount = 0;
        re.release();
        im.release();
    }

    // audio thread
    void clear() noexcept
    {
        re.clear();
        im.clear();
    }

    // audio thread
    void copyFrom (const SpectrumBlock& other) noexcept;

    size_t binCount = 0;
    Buffer<float> re;
    Buffer<float> im;
};

// The kernels below run on the widest KernelPath this processor has; spectrumKernels gives those
// of any available path.

// acc += a * b as complex numbers, bin by bin, for n bins.
// audio thread
void multiplyAccumulateSpectra (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                const float* bRe, const float* bIm, size_t n) noexcept;
// audio thread
void multiplyAccumulateSpectra (SpectrumBlock& acc, const SpectrumBlock& a, const SpectrumBlock& b,
                                size_t n) noexcept;

// out[k] = a[k] + b[k]; out may be a or b.
// audio thread
void addArrays (float* out, const float* a, const float* b, size_t n) noexcept;

// out[i] = sum over j < tapCount of reversedTaps[j] window[i + j], for count outputs: a direct FIR
// whose taps are stored newest-last, so window[i + tapCount - 1] is the newest input of out[i].
// tapCount is a multiple of 8.
// audio thread
void directFir (float* out, const float* window, const float* reversedTaps, size_t tapCount,
                size_t count) noexcept;

// The vector kernels above compiled for one KernelPath.
struct SpectrumKernels
{
    // audio thread
    void (*multiplyAccumulateSpectra) (float* accRe, float* accIm, const float* aRe, const float* aIm,
                                       const float* bRe, const float* bIm, size_t n) noexcept;
    // audio thread
    void (*directFir) (float* out, const float* window, const float* reversedTaps, size_t tapCount,
                       size_t count) noexcept;
};

// The kernels of an available path.
const SpectrumKernels& spectrumKernels (audiofft::KernelPath path) noexcept;
} // namespace fftconvolver
