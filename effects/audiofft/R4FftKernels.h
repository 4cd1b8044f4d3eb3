#pragma once

#include "effects/audiofft/KernelPath.h"

namespace audiofft
{
// What R4Fft's transforms read (the tables setLength builds) and write (its work buffer); it owns
// nothing. Layouts are described beside R4Fft's members.
struct R4FftKernelData
{
    int length;                 // N, a power of two, at least 2
    const double* cosines;      // N/4 values
    const double* groupTwiddles; // 3N/4 values, at least 12
    const double* realTwiddles; // N values
    const double* laterTwiddles; // 3N/8 values, at least 12
    const double* realTwiddleReals; // N/4 values
    const int* bitReversed;     // N/2 indices
    double* buffer;             // 2N + kSplitGaps values
};

// The sse2 path leaves this many doubles free after each of its N/2 real parts and N/2
// imaginary parts: with a point's two parts at the same offset within a 4 KiB page, which is
// all that the processor first compares of a load and an earlier store, the stages that store
// one and load the other measurably slow down.
inline constexpr int kSplitGap = 8;
inline constexpr int kSplitGaps = 3 * kSplitGap;

// The forward and the inverse transform of one KernelPath.
struct R4FftKernels
{
    // input: N samples; re, im: N/2 + 1 bins each.
    // audio thread
    void (*forward) (const R4FftKernelData& data, const float* input, float* re, float* im) noexcept;
    // output: N samples; re, im: N/2 + 1 bins each (im[0] and im[N/2] are not read).
    // audio thread
    void (*inverse) (const R4FftKernelData& data, float* output, const float* re, const float* im) noexcept;
};

// The kernels of an available path.
const R4FftKernels& r4FftKernels (KernelPath path) noexcept;

// The sse2 path's transforms in split form (R4FftSplitKernels.cpp), for N >= 16.
// audio thread
void splitForward (const R4FftKernelData& data, const float* input, float* re, float* im) noexcept;
// audio thread
void splitInverse (const R4FftKernelData& data, float* output, const float* re, const float* im) noexcept;
} // namespace audiofft
