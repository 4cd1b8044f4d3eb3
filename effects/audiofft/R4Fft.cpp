#include "effects/audiofft/R4Fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace audiofft
{
namespace
{
bool isUsableLength (size_t n) noexcept
{
    return n >= 2 && std::has_single_bit (n) && n <= (size_t (1) << 30);
}

template <typename Vector>
void freeVector (Vector& v)
{
    Vector().swap (v);
}
} // namespace

void R4Fft::setLength (size_t newLength)
{
    if (newLength == length)
        return;

    if (! isUsableLength (newLength))
    {
        length = 0;
        freeVector (workArea);
        freeVector (tables);
        freeVector (buffer);
        freeVector (bitReversed);
        freeVector (groupTwiddles);
        freeVector (realTwiddles);
        freeVector (laterTwiddles);
        freeVector (realTwiddleReals);
        return;
    }

    workArea.resize (2 + (size_t) std::sqrt ((double) newLength));
    tables.resize (newLength / 2);
    buffer.resize (2 * newLength + kSplitGaps);
    length = newLength;

    const int nw = (int) (newLength / 4);
    const int nc = nw;
    makeTwiddleTable (nw);
    makeCosineTable (nc);

    // Every group's twiddle w and its powers w^2 and w^3, in twelve values per pair of groups k
    // and k + N/16, which the first stage takes together: the real parts of w for both, its
    // imaginary parts for both, then the same of w^2 and of w^3.
    const size_t groups = newLength / 8;
    const size_t pairs = groups > 1 ? groups / 2 : 1;
    groupTwiddles.assign (12 * pairs, 0.0);
    for (size_t k = 0; k < groups; ++k)
    {
        const double wr = tables[2 * k], wi = tables[2 * k + 1];
        const double w2r = wr * wr - wi * wi, w2i = 2.0 * wr * wi;
        const double parts[6] = { wr, wi, w2r, w2i, wr * w2r - wi * w2i, wr * w2i + wi * w2r };
        double* pair = groupTwiddles.data() + 12 * (k % pairs);
        for (size_t part = 0; part < 6; ++part)
            pair[2 * part + k / pairs] = parts[part];
    }

    const size_t laterGroups = groups > 4 ? groups / 4 : 1;
    laterTwiddles.assign (12 * laterGroups, 0.0);
    for (size_t k = 0; k < laterGroups && k < groups; ++k)
        for (size_t part = 0; part < 6; ++part)
            laterTwiddles[12 * k + 2 * part] = laterTwiddles[12 * k + 2 * part + 1] =
                groupTwiddles[12 * (k % pairs) + 2 * part + k / pairs];

    // The real twiddle step's factors per k, laid out for vector loads: (gr, gr) and (-gi, gi)
    // with gr = 1/2 - c[nc - k] and gi = c[k].
    const double* c = tables.data() + workArea[0];
    const auto quarter = (size_t) nc;
    realTwiddles.assign (4 * quarter, 0.0);
    realTwiddleReals.assign (std::max (quarter, size_t (1)), 0.0);
    for (size_t k = 1; k < quarter; ++k)
    {
        realTwiddles[2 * k] = realTwiddles[2 * k + 1] = realTwiddleReals[k] = 0.5 - c[quarter - k];
        realTwiddles[2 * quarter + 2 * k] = -c[k];
        realTwiddles[2 * quarter + 2 * k + 1] = c[k];
    }

    const int half = (int) (newLength / 2);
    const int bits = std::countr_zero ((unsigned) half);
    bitReversed.resize ((size_t) half);
    for (int t = 0; t < half; ++t)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((t >> b) & 1) << (bits - 1 - b);
        bitReversed[(size_t) t] = r;
    }
}

void R4Fft::makeTwiddleTable (int nw)
{
    workArea[0] = nw;
    workArea[1] = 1;
    if (nw <= 2)
        return;

    // Complex entry p (0 <= p < nw/2) is e^(i 2 pi p / (N/2)), a quarter circle; the upper half
    // mirrors the lower one through cos/sin symmetry so only h/2 angles are evaluated.
    double* w = tables.data();
    const int h = nw / 2;
    const double delta = std::atan (1.0) / h;
    w[0] = 1.0;
    w[1] = 0.0;
    w[h] = std::cos (delta * h);
    w[h + 1] = w[h];
    if (h > 2)
    {
        for (int j = 2; j < h; j += 2)
        {
            const double c = std::cos (delta * j);
            const double s = std::sin (delta * j);
            w[j] = c;
            w[j + 1] = s;
            w[nw - j] = s;
            w[nw - j + 1] = c;
        }
    }
    fillBitReverseOffsets (h);
    bitReversePermute (w, h);
}

void R4Fft::makeCosineTable (int nc)
{
    workArea[1] = nc;
    if (nc <= 1)
        return;

    // c[j] = cos(2 pi j / N) / 2 for 0 < j < nc; c[0] is not used by the twiddles.
    double* c = tables.data() + workArea[0];
    const int h = nc / 2;
    const double delta = std::atan (1.0) / h;
    c[0] = std::cos (delta * h);
    c[h] = 0.5 * c[0];
    for (int j = 1; j < h; ++j)
    {
        c[j] = 0.5 * std::cos (delta * j);
        c[nc - j] = 0.5 * std::sin (delta * j);
    }
}

// An index of L bits is split into a high part of floor(L/2) bits, for odd L a middle bit, and
// a low part of floor(L/2) bits; reversing it swaps and reverses the outer parts and keeps the
// middle bit. So one table of reversed parts (at most sqrt(N) entries) drives the whole
// permutation, and the pairs to exchange can be enumerated directly: (a, m, rev v) and
// (v, m, rev a) for every v > a. The table holds ceil(L/2)-bit reversals; the floor(L/2)-bit
// reversal is the same entry shifted right for odd L.
void R4Fft::fillBitReverseOffsets (int complexCount) noexcept
{
    const int bits = std::countr_zero ((unsigned) complexCount);
    const int tableBits = (bits + 1) / 2;
    int* reversed = workArea.data() + 2;
    reversed[0] = 0;
    for (int b = 1; b < (1 << tableBits); ++b)
        reversed[b] = (reversed[b >> 1] >> 1) | ((b & 1) << (tableBits - 1));
}

void R4Fft::bitReversePermute (double* a, int complexCount) const noexcept
{
    const int bits = std::countr_zero ((unsigned) complexCount);
    const int outerBits = bits / 2;
    const int shift = (bits + 1) / 2 - outerBits; // 1 when there is a middle bit
    const int highShift = bits - outerBits;
    const int outerCount = 1 << outerBits;
    const int* reversed = workArea.data() + 2;

    for (int middle = 0; middle <= shift; ++middle)
    {
        const int middleBits = middle << outerBits;
        for (int high = 0; high < outerCount; ++high)
        {
            const int xHigh = (high << highShift) | middleBits;
            const int yLow = (reversed[high] >> shift) | middleBits;
            for (int v = high + 1; v < outerCount; ++v)
            {
                const int x = xHigh | (reversed[v] >> shift);
                const int y = (v << highShift) | yLow;
                std::swap (a[2 * x], a[2 * y]);
                std::swap (a[2 * x + 1], a[2 * y + 1]);
            }
        }
    }
}

bool R4Fft::setKernelPath (KernelPath path) noexcept
{
    if (! isKernelPathAvailable (path))
        return false;
    kernelPath = path;
    kernels = &r4FftKernels (path);
    return true;
}

R4FftKernelData R4Fft::kernelData() noexcept
{
    R4FftKernelData data;
    data.length = (int) length;
    data.cosines = tables.data() + workArea[0];
    data.groupTwiddles = groupTwiddles.data();
    data.realTwiddles = realTwiddles.data();
    data.laterTwiddles = laterTwiddles.data();
    data.realTwiddleReals = realTwiddleReals.data();
    data.bitReversed = bitReversed.data();
    data.buffer = buffer.data();
    return data;
}

void R4Fft::forward (const float* input, float* re, float* im)
{
    if (length != 0)
        kernels->forward (kernelData(), input, re, im);
}

void R4Fft::inverse (float* output, const float* re, const float* im)
{
    if (length != 0)
        kernels->inverse (kernelData(), output, re, im);
}
} // namespace audiofft
