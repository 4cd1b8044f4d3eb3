#pragma once

#include "effects/audiofft/FFTAbstract.h"
#include "effects/audiofft/R4FftKernels.h"

#include <vector>

namespace audiofft
{
// R4Fft is a radix-4 real transform: N float samples are widened into a double buffer, transformed
// in place as N/2 complex points plus a real-to-complex post-twiddle, and narrowed back. It owns
// its tables and its work buffer, so one object serves one caller at a time; it does not choose its
// length (the convolver does). Its transforms run on the widest KernelPath this processor has
// unless told otherwise.
class R4Fft final : public FFTAbstract
{
public:
    R4Fft() = default;

    // Builds the tables for N (a power of two, at least 2); the present length costs nothing and 0
    // releases everything. Any other length (1, or not a power of two) also leaves the object
    // empty, and an empty object's transforms write nothing.
    // allocates: when the length changes
    void setLength (size_t length) override;

    // audio thread
    void forward (const float* input, float* re, float* im) override;
    // audio thread
    void inverse (float* output, const float* re, const float* im) override;

    size_t getLength() const noexcept { return length; }

    // Runs the transforms on the given path from now on; a path that is not available leaves the
    // present one and returns false.
    bool setKernelPath (KernelPath path) noexcept;
    KernelPath getKernelPath() const noexcept { return kernelPath; }

private:
    R4FftKernelData kernelData() noexcept;

    void makeTwiddleTable (int nw);
    void makeCosineTable (int nc);

    // Writes the offsets that bitReversePermute needs for complexCount points into the work area.
    void fillBitReverseOffsets (int complexCount) noexcept;
    // Permutes complexCount interleaved complex points into bit-reversed order, using the offsets
    // last written for the same count.
    void bitReversePermute (double* a, int complexCount) const noexcept;

    KernelPath kernelPath = widestKernelPath();
    const R4FftKernels* kernels = &r4FftKernels (kernelPath);
    size_t length = 0;
    // [0] twiddle-table size N/4, [1] cosine-table size N/4, then the bit-reversal offsets (used
    // while the tables are built).
    std::vector<int> workArea;
    // N/4 twiddle values (N/8 complex roots of a quarter circle, in bit-reversed order), then N/4
    // values of the half-scaled cosine table used by the real-transform twiddles.
    std::vector<double> tables;
    // The transform's N doubles, then N more for the inverse's natural order: interleaved
    // complex points, or with the sse2 path N/2 real parts followed by N/2 imaginary parts (with
    // kSplitGap doubles after each N/2).
    std::vector<double> buffer;
    // bitReversed[t]: t with its log2(N/2) bits reversed, where complex point t goes before the
    // complex transform.
    std::vector<int> bitReversed;
    // The radix-4 group k of any stage multiplies by w = twiddle-table entry k, w^2 and w^3. The
    // first stage runs groups k and k + N/16 side by side; each such pair has twelve values: the
    // real parts of w for both, the imaginary parts for both, then the same of w^2 and w^3. So
    // group k < N/16 is at 12 k, one value in two.
    std::vector<double> groupTwiddles;
    // The real twiddle step's factors of every k: N/4 pairs (gr, gr), then N/4 pairs (-gi, gi).
    std::vector<double> realTwiddles;
    // For the sse2 path, which keeps real and imaginary parts apart: the twelve values of group k
    // for the stages after the first (k < N/32), whose lanes all belong to one group: the real
    // part of w twice, its imaginary part twice, then the same of w^2 and w^3.
    std::vector<double> laterTwiddles;
    // Also for the sse2 path: gr of every k < N/4 once, in order.
    std::vector<double> realTwiddleReals;
};
} // namespace audiofft
