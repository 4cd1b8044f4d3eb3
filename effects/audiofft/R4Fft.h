#pragma once

#include "effects/audiofft/FFTAbstract.h"

#include <vector>

namespace audiofft
{
struct TopStageOutput;
template <bool isInverse> struct GroupTwiddlePairs;

// R4Fft is a radix-4 real transform: N float samples are widened into a double buffer, transformed
// in place as N/2 complex points plus a real-to-complex post-twiddle, and narrowed back. It owns
// its tables and its work buffer, so one object serves one caller at a time; it does not choose its
// length (the convolver does).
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

private:
    void forwardKernel (const float* input, float* re, float* im) noexcept;
    void inverseKernel (float* output, const float* re, const float* im) noexcept;

    void makeTwiddleTable (int nw);
    void makeCosineTable (int nc);

    // Lengths 2 and 4. direction +1: N real samples in a -> packed half spectrum (a[0] = X[0],
    // a[1] = X[N/2], a[2] = Re X[1], a[3] = -Im X[1]); direction -1: the reverse, scaled by N/2.
    void smallRealTransform (int direction, double* a) const noexcept;

    // Writes the offsets that bitReversePermute needs for complexCount points into the work area.
    void fillBitReverseOffsets (int complexCount) noexcept;
    // Permutes complexCount interleaved complex points into bit-reversed order, using the offsets
    // last written for the same count.
    void bitReversePermute (double* a, int complexCount) const noexcept;

    // Complex transforms of N/2 points on bit-reversed input, natural-order output. The forward one
    // uses e^(+2 pi i / (N/2)), so the real transform built on it yields the conjugate spectrum,
    // which is the packed layout above; the inverse uses the conjugate root.
    void complexForward (double* a) const noexcept;
    // The last stage writes through out: back into a, or narrowed into the output samples.
    template <bool isInverse>
    void complexTransform (double* a, bool firstStageDone, const TopStageOutput& out) const noexcept;
    // Takes N/2 complex points in natural order (samples, or doubles) into a in bit-reversed order
    // and runs the first stage on them, in one pass.
    template <bool isInverse, typename Sample>
    void firstStageFromNaturalOrder (const Sample* source, double* a) const noexcept;
    template <bool isInverse> void radix4FirstStage (double* a) const noexcept;
    template <bool isInverse> void radix4MiddleStage (double* a, int span) const noexcept;
    // The twiddles of group k in both halves of a pair, and of groups k and k + 1 side by side.
    template <bool isInverse> GroupTwiddlePairs<isInverse> groupTwiddles (int k) const noexcept;
    template <bool isInverse> GroupTwiddlePairs<isInverse> groupTwiddlePairs (int k) const noexcept;
    template <bool isInverse>
    void topStage (double* a, int span, const TopStageOutput& out) const noexcept;
    template <bool isInverse> void radix8TopStage (double* a, int span, const TopStageOutput& out) const noexcept;

    // From the complex transform in a (conjugate layout) to the half spectrum, and back into a in
    // natural order.
    void realForwardTwiddleInto (const double* a, float* re, float* im) const noexcept;
    void realInverseTwiddleFrom (double* a, const float* re, const float* im) const noexcept;

    size_t length = 0;
    // [0] twiddle-table size N/4, [1] cosine-table size N/4, then the bit-reversal offsets.
    std::vector<int> workArea;
    // N/4 twiddle values (N/8 complex roots of a quarter circle, in bit-reversed order), then N/4
    // values of the half-scaled cosine table used by the real-transform twiddles.
    std::vector<double> tables;
    // The transform's N doubles, then N more for the inverse's natural order.
    std::vector<double> buffer;
    // bitReversed[t]: t with its log2(N/2) bits reversed, where complex point t goes before the
    // complex transform.
    std::vector<int> bitReversed;
    // For every group k of the first stage: w^2 and w^3 of its twiddle w (table entry k).
    std::vector<double> groupPowers;
    // The real twiddle step's factors of every k: N/4 pairs (gr, gr), then N/4 pairs (-gi, gi).
    std::vector<double> realTwiddles;
};
} // namespace audiofft
