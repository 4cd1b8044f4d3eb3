#include "effects/audiofft/R4Fft.h"

#include "effects/audiofft/KernelClones.h"

#include <bit>
#include <cmath>
#include <cstring>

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

// One complex double (re, im) in a two-lane vector: every complex addition is one instruction
// and a product with a twiddle three, on the plain x86-64 instruction set as on others.
typedef double Complex2 __attribute__ ((vector_size (16)));

TESSALY_FFT_INLINE Complex2 load (const double* p) noexcept { return loadVector<Complex2> (p); }
TESSALY_FFT_INLINE void store (double* p, Complex2 v) noexcept { storeVector (p, v); }

TESSALY_FFT_INLINE Complex2 swapParts (Complex2 v) noexcept { return __builtin_shufflevector (v, v, 1, 0); }

// The rotation by the fourth root of unity that the direction implies: +i for the forward
// (positive-exponent) transform, -i for the inverse.
template <bool isInverse>
TESSALY_FFT_INLINE Complex2 rotateQuarter (Complex2 x) noexcept
{
    if constexpr (isInverse)
        return swapParts (x) * Complex2 { 1.0, -1.0 };
    else
        return swapParts (x) * Complex2 { -1.0, 1.0 };
}

template <bool isInverse>
TESSALY_FFT_INLINE void butterfly4Plain (double* p0, double* p1, double* p2, double* p3) noexcept
{
    const Complex2 x0 = load (p0), x1 = load (p1), x2 = load (p2), x3 = load (p3);
    const Complex2 s01 = x0 + x1, d01 = x0 - x1;
    const Complex2 s23 = x2 + x3;
    const Complex2 r23 = rotateQuarter<isInverse> (x2 - x3);
    store (p0, s01 + s23);
    store (p2, s01 - s23);
    store (p1, d01 + r23);
    store (p3, d01 - r23);
}

// Two complex doubles side by side (re0, im0, re1, im1): one register with AVX, two with plain
// SSE2. The stages whose butterflies come in neighbouring pairs run two at once in them.
typedef double ComplexPair __attribute__ ((vector_size (32)));

TESSALY_FFT_INLINE ComplexPair loadPair (const double* p) noexcept { return loadVector<ComplexPair> (p); }
TESSALY_FFT_INLINE void storePair (double* p, ComplexPair v) noexcept { storeVector (p, v); }

TESSALY_FFT_INLINE ComplexPair swapParts (ComplexPair v) noexcept { return __builtin_shufflevector (v, v, 1, 0, 3, 2); }

// The first complex of each of two pairs, and the second.
TESSALY_FFT_INLINE ComplexPair firsts (ComplexPair a, ComplexPair b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 4, 5); }
TESSALY_FFT_INLINE ComplexPair seconds (ComplexPair a, ComplexPair b) noexcept { return __builtin_shufflevector (a, b, 2, 3, 6, 7); }

struct TwiddlePair
{
    ComplexPair real;
    ComplexPair imag;
};

TESSALY_FFT_INLINE ComplexPair multiply (ComplexPair x, const TwiddlePair& w) noexcept
{
    return x * w.real + swapParts (x) * w.imag;
}

template <bool isInverse>
TESSALY_FFT_INLINE ComplexPair rotateQuarter (const ComplexPair& x) noexcept
{
    if constexpr (isInverse)
        return swapParts (x) * ComplexPair { 1.0, -1.0, 1.0, -1.0 };
    else
        return swapParts (x) * ComplexPair { -1.0, 1.0, -1.0, 1.0 };
}

} // namespace

// The twiddles of one radix-4 group, or of two neighbouring groups (one per half of each pair):
// w1 from the table and its powers w2 = w1^2, w3 = w1^3, prepared for products (conjugated for
// the inverse).
template <bool isInverse>
struct GroupTwiddlePairs
{
    TESSALY_FFT_INLINE GroupTwiddlePairs (const ComplexPair& p1, const ComplexPair& p2, const ComplexPair& p3) noexcept
        : w1 (prepare (p1)), w2 (prepare (p2)), w3 (prepare (p3))
    {
    }

    // x w = x (wr, wr) + swap(x) (-wi, wi); the conjugate flips the second factor's signs.
    static TESSALY_FFT_INLINE TwiddlePair prepare (const ComplexPair& w) noexcept
    {
        constexpr double s = isInverse ? 1.0 : -1.0;
        return { __builtin_shufflevector (w, w, 0, 0, 2, 2),
                 __builtin_shufflevector (w, w, 1, 1, 3, 3) * ComplexPair { s, -s, s, -s } };
    }

    TwiddlePair w1, w2, w3;
};

namespace
{
// One complex in both halves of a pair.
TESSALY_FFT_INLINE ComplexPair broadcastComplex (const double* p) noexcept
{
    return ComplexPair { p[0], p[1], p[0], p[1] };
}

// Four complex doubles: one register with AVX-512, two with AVX, four with plain SSE2. The stages
// whose spans hold at least four points run four butterflies at once in them.
typedef double ComplexQuad __attribute__ ((vector_size (64)));

struct TwiddleQuad
{
    ComplexQuad real;
    ComplexQuad imag;
};

TESSALY_FFT_INLINE ComplexQuad twice (ComplexPair v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3, 0, 1, 2, 3); }
TESSALY_FFT_INLINE TwiddleQuad twice (const TwiddlePair& w) noexcept { return { twice (w.real), twice (w.imag) }; }

TESSALY_FFT_INLINE ComplexQuad swapParts (ComplexQuad v) noexcept
{
    return __builtin_shufflevector (v, v, 1, 0, 3, 2, 5, 4, 7, 6);
}

TESSALY_FFT_INLINE ComplexQuad multiply (ComplexQuad x, const TwiddleQuad& w) noexcept
{
    return x * w.real + swapParts (x) * w.imag;
}

template <bool isInverse>
TESSALY_FFT_INLINE ComplexQuad rotateQuarter (const ComplexQuad& x) noexcept
{
    constexpr double s = isInverse ? -1.0 : 1.0;
    return swapParts (x) * ComplexQuad { -s, s, -s, s, -s, s, -s, s };
}

// One radix-4 butterfly on registers (two or four at once), twiddles w1, w2, w3 of the group.
template <bool isInverse, typename Vector, typename Twiddle>
TESSALY_FFT_INLINE void butterfly4 (Vector& x0, Vector& x1, Vector& x2, Vector& x3, const Twiddle& w1,
                                    const Twiddle& w2, const Twiddle& w3) noexcept
{
    const Vector s01 = x0 + x1, d01 = x0 - x1;
    const Vector s23 = x2 + x3;
    const Vector r23 = rotateQuarter<isInverse> (x2 - x3);
    x0 = s01 + s23;
    x2 = multiply (s01 - s23, w2);
    x1 = multiply (d01 + r23, w1);
    x3 = multiply (d01 - r23, w3);
}

template <bool isInverse>
TESSALY_FFT_INLINE void butterfly4 (ComplexPair& x0, ComplexPair& x1, ComplexPair& x2, ComplexPair& x3,
                                    const GroupTwiddlePairs<isInverse>& w) noexcept
{
    butterfly4<isInverse> (x0, x1, x2, x3, w.w1, w.w2, w.w3);
}

template <bool isInverse, typename Vector>
TESSALY_FFT_INLINE void butterfly4Plain (Vector& x0, Vector& x1, Vector& x2, Vector& x3) noexcept
{
    const Vector s01 = x0 + x1, d01 = x0 - x1;
    const Vector s23 = x2 + x3;
    const Vector r23 = rotateQuarter<isInverse> (x2 - x3);
    x0 = s01 + s23;
    x2 = s01 - s23;
    x1 = d01 + r23;
    x3 = d01 - r23;
}

typedef float Float4 __attribute__ ((vector_size (16)));

// Complex point `offset` after first, and the same after second, widened to one pair.
template <typename Sample>
TESSALY_FFT_INLINE ComplexPair gatherPair (const Sample* first, const Sample* second, int offset) noexcept
{
    const Sample* p = first + 2 * offset;
    const Sample* q = second + 2 * offset;
    return ComplexPair { (double) p[0], (double) p[1], (double) q[0], (double) q[1] };
}

} // namespace

// Where the last stage puts its points: back into the buffer, or (the inverse) scaled and
// narrowed straight into the output samples, which saves a pass over the buffer. The results are
// those of a separate pass: each value is scaled in double and rounded to float once.
struct TopStageOutput
{
    double* a;
    float* narrowed; // null: back into a
    double scale;

    TESSALY_FFT_INLINE void put (double* q, ComplexQuad v) const noexcept
    {
        if (narrowed == nullptr)
        {
            storeVector (q, v);
            return;
        }
        storeVector (narrowed + (q - a), __builtin_convertvector (v * scale, Float8));
    }

    // After a last stage that wrote into a: the separate pass.
    void narrowAll (size_t n) const noexcept
    {
        if (narrowed != nullptr)
            for (size_t j = 0; j < n; ++j)
                narrowed[j] = (float) (a[j] * scale);
    }
};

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
        freeVector (groupPowers);
        freeVector (realTwiddles);
        return;
    }

    workArea.resize (2 + (size_t) std::sqrt ((double) newLength));
    tables.resize (newLength / 2);
    buffer.resize (2 * newLength);
    length = newLength;

    const int nw = (int) (newLength / 4);
    const int nc = nw;
    makeTwiddleTable (nw);
    makeCosineTable (nc);

    // The powers w^2 and w^3 of every group's twiddle, side by side per group.
    const size_t groups = newLength / 8;
    groupPowers.resize (4 * groups);
    for (size_t k = 0; k < groups; ++k)
    {
        const double wr = tables[2 * k], wi = tables[2 * k + 1];
        const double w2r = wr * wr - wi * wi, w2i = 2.0 * wr * wi;
        groupPowers[4 * k] = w2r;
        groupPowers[4 * k + 1] = w2i;
        groupPowers[4 * k + 2] = wr * w2r - wi * w2i;
        groupPowers[4 * k + 3] = wr * w2i + wi * w2r;
    }

    // The real twiddle step's factors per k, laid out for vector loads: (gr, gr) and (-gi, gi)
    // with gr = 1/2 - c[nc - k] and gi = c[k].
    const double* c = tables.data() + workArea[0];
    const auto quarter = (size_t) nc;
    realTwiddles.assign (4 * quarter, 0.0);
    for (size_t k = 1; k < quarter; ++k)
    {
        realTwiddles[2 * k] = realTwiddles[2 * k + 1] = 0.5 - c[quarter - k];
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

TESSALY_FFT_INLINE void R4Fft::bitReversePermute (double* a, int complexCount) const noexcept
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

template <bool isInverse>
TESSALY_FFT_INLINE GroupTwiddlePairs<isInverse> R4Fft::groupTwiddles (int k) const noexcept
{
    const double* powers = groupPowers.data() + 4 * k;
    return { broadcastComplex (tables.data() + 2 * k), broadcastComplex (powers), broadcastComplex (powers + 2) };
}

template <bool isInverse>
TESSALY_FFT_INLINE GroupTwiddlePairs<isInverse> R4Fft::groupTwiddlePairs (int k) const noexcept
{
    // (w2, w3) of group k, then of group k + 1.
    const double* powers = groupPowers.data() + 4 * k;
    const ComplexPair first = loadPair (powers), second = loadPair (powers + 4);
    return { loadPair (tables.data() + 2 * k), firsts (first, second), seconds (first, second) };
}

// The groups of the first stage are four neighbouring points each, with twiddles of their own;
// two neighbouring groups are transposed into pairs, transformed together and transposed back.
template <bool isInverse>
TESSALY_FFT_INLINE void R4Fft::radix4FirstStage (double* a) const noexcept
{
    const int groups = (int) (length / 8);
    for (int k = 0; k < groups; k += 2)
    {
        const GroupTwiddlePairs<isInverse> twiddles = groupTwiddlePairs<isInverse> (k);
        double* p = a + 8 * k;
        const ComplexPair a01 = loadPair (p), a23 = loadPair (p + 4);
        const ComplexPair b01 = loadPair (p + 8), b23 = loadPair (p + 12);
        ComplexPair x0 = firsts (a01, b01), x1 = seconds (a01, b01);
        ComplexPair x2 = firsts (a23, b23), x3 = seconds (a23, b23);
        butterfly4<isInverse> (x0, x1, x2, x3, twiddles);
        storePair (p, firsts (x0, x1));
        storePair (p + 4, firsts (x2, x3));
        storePair (p + 8, seconds (x0, x1));
        storePair (p + 12, seconds (x2, x3));
    }
}

// Every later stage has spans of at least 4 points, so its butterflies run four at a time.
template <bool isInverse>
TESSALY_FFT_INLINE void R4Fft::radix4MiddleStage (double* a, int span) const noexcept
{
    const int complexCount = (int) (length / 2);
    const int groups = complexCount / (4 * span);
    for (int k = 0; k < groups; ++k)
    {
        const GroupTwiddlePairs<isInverse> pairs = groupTwiddles<isInverse> (k);
        const TwiddleQuad w1 = twice (pairs.w1), w2 = twice (pairs.w2), w3 = twice (pairs.w3);
        double* p = a + 2 * (4 * span * k);
        for (int j = 0; j < span; j += 4)
        {
            double* q = p + 2 * j;
            ComplexQuad x0 = loadVector<ComplexQuad> (q), x1 = loadVector<ComplexQuad> (q + 2 * span);
            ComplexQuad x2 = loadVector<ComplexQuad> (q + 4 * span), x3 = loadVector<ComplexQuad> (q + 6 * span);
            butterfly4<isInverse> (x0, x1, x2, x3, w1, w2, w3);
            storeVector (q, x0);
            storeVector (q + 2 * span, x1);
            storeVector (q + 4 * span, x2);
            storeVector (q + 6 * span, x3);
        }
    }
}

// The last radix-4 stage has two groups, the first with twiddles of 1; the radix-2 stage after it
// pairs each of the first group's outputs with the same output of the second.
template <bool isInverse>
TESSALY_FFT_INLINE void R4Fft::radix8TopStage (double* a, int span, const TopStageOutput& out) const noexcept
{
    const GroupTwiddlePairs<isInverse> pairs = groupTwiddles<isInverse> (1);
    const TwiddleQuad w1 = twice (pairs.w1), w2 = twice (pairs.w2), w3 = twice (pairs.w3);
    for (int j = 0; j < span; j += 4)
    {
        double* q = a + 2 * j;
        ComplexQuad x[8];
        for (int m = 0; m < 8; ++m)
            x[m] = loadVector<ComplexQuad> (q + 2 * m * span);
        butterfly4Plain<isInverse> (x[0], x[1], x[2], x[3]);
        butterfly4<isInverse> (x[4], x[5], x[6], x[7], w1, w2, w3);
        for (int m = 0; m < 4; ++m)
        {
            out.put (q + 2 * m * span, x[m] + x[m + 4]);
            out.put (q + 2 * (m + 4) * span, x[m] - x[m + 4]);
        }
    }
}

// The top radix-4 stage (4 span == N/2) or radix-2 stage (2 span == N/2), four points at a time.
template <bool isInverse>
TESSALY_FFT_INLINE void R4Fft::topStage (double* a, int span, const TopStageOutput& out) const noexcept
{
    if (4 * span == (int) (length / 2))
    {
        for (int j = 0; j < span; j += 4)
        {
            double* q = a + 2 * j;
            ComplexQuad x0 = loadVector<ComplexQuad> (q), x1 = loadVector<ComplexQuad> (q + 2 * span);
            ComplexQuad x2 = loadVector<ComplexQuad> (q + 4 * span), x3 = loadVector<ComplexQuad> (q + 6 * span);
            butterfly4Plain<isInverse> (x0, x1, x2, x3);
            out.put (q, x0);
            out.put (q + 2 * span, x1);
            out.put (q + 4 * span, x2);
            out.put (q + 6 * span, x3);
        }
    }
    else
    {
        for (int j = 0; j < span; j += 4)
        {
            double* p = a + 2 * j;
            double* q = p + 2 * span;
            const ComplexQuad x0 = loadVector<ComplexQuad> (p), x1 = loadVector<ComplexQuad> (q);
            out.put (p, x0 + x1);
            out.put (q, x0 - x1);
        }
    }
}

template <bool isInverse>
TESSALY_FFT_INLINE void R4Fft::complexTransform (double* a, bool firstStageDone, const TopStageOutput& out) const noexcept
{
    const int complexCount = (int) (length / 2);
    int span = 1;
    if (complexCount > 4)
    {
        if (! firstStageDone)
            radix4FirstStage<isInverse> (a);
        span = 4;
    }
    while (4 * span < complexCount)
    {
        // When a radix-2 stage is left to do, it is done in the same pass as the last radix-4
        // stage.
        if (8 * span == complexCount && span % 4 == 0)
        {
            radix8TopStage<isInverse> (a, span, out);
            return;
        }
        radix4MiddleStage<isInverse> (a, span);
        span *= 4;
    }

    // The top stage is the one whose twiddles are all 1. The span is a power of 4 here: vector
    // wide from 4 points up, point by point for the single point of the smallest lengths.
    if (span % 4 == 0)
    {
        topStage<isInverse> (a, span, out);
        return;
    }

    if (4 * span == complexCount)
    {
        for (int j = 0; j < span; ++j)
        {
            double* q = a + 2 * j;
            butterfly4Plain<isInverse> (q, q + 2 * span, q + 4 * span, q + 6 * span);
        }
    }
    else
    {
        for (int j = 0; j < span; ++j)
        {
            double* p = a + 2 * j;
            double* q = p + 2 * span;
            const Complex2 x0 = load (p), x1 = load (q);
            store (p, x0 + x1);
            store (q, x0 - x1);
        }
    }
    out.narrowAll (length);
}

TESSALY_FFT_INLINE void R4Fft::complexForward (double* a) const noexcept { complexTransform<false> (a, false, { a, nullptr, 1.0 }); }

// The first stage reads its four points straight from the natural order: position 4k + m of the
// bit-reversed order holds point rev(4k) + rev2(m) N/8, and group k + 1 (k even) starts N/16
// points after group k. So the points are permuted (and widened, for samples) and put through
// the first stage in one pass, with no scattered stores.
template <bool isInverse, typename Sample>
TESSALY_FFT_INLINE void R4Fft::firstStageFromNaturalOrder (const Sample* source, double* a) const noexcept
{
    const int complexCount = (int) (length / 2);
    const int quarter = complexCount / 4;
    const int eighth = complexCount / 8;
    const int* reversed = bitReversed.data();
    for (int k = 0; k < quarter; k += 2)
    {
        const Sample* first = source + 2 * reversed[4 * k];
        const Sample* second = first + 2 * eighth;
        ComplexPair x0 = gatherPair (first, second, 0), x1 = gatherPair (first, second, 2 * quarter);
        ComplexPair x2 = gatherPair (first, second, quarter), x3 = gatherPair (first, second, 3 * quarter);
        butterfly4<isInverse> (x0, x1, x2, x3, groupTwiddlePairs<isInverse> (k));
        double* out = a + 8 * k;
        storePair (out, firsts (x0, x1));
        storePair (out + 4, firsts (x2, x3));
        storePair (out + 8, seconds (x0, x1));
        storePair (out + 12, seconds (x2, x3));
    }
}

// With Z = the complex transform of z[t] = x[2t] + i x[2t+1] and g = (1 + i e^(i theta)) / 2,
// theta = 2 pi k / N, the spectrum of x at k and N/2 - k follows from t = (Z[k] - conj Z[N/2-k]) g:
// X[k] = Z[k] - t and X[N/2-k] = Z[N/2-k] + conj t (in the conjugate layout kept in a). The step
// writes the half spectrum as it goes, so the buffer is read once after the complex transform.
TESSALY_FFT_INLINE void R4Fft::realForwardTwiddleInto (const double* a, float* re, float* im) const noexcept
{
    const int nc = workArea[1];
    const double* c = tables.data() + workArea[0];
    const int half = (int) (length / 2);

    re[0] = (float) (a[0] + a[1]);
    re[half] = (float) (a[0] - a[1]);
    im[0] = 0.0f;
    im[half] = 0.0f;
    re[nc] = (float) a[2 * nc];
    im[nc] = (float) -a[2 * nc + 1];

    const auto step = [&] (int k) noexcept
    {
        const Complex2 z = load (a + 2 * k), mirror = load (a + 2 * (half - k));
        const double gr = 0.5 - c[nc - k];
        const double gi = c[k];
        const Complex2 d = z - mirror * Complex2 { 1.0, -1.0 };
        const Complex2 t = d * Complex2 { gr, gr } + swapParts (d) * Complex2 { -gi, gi };
        const Complex2 x = z - t;
        const Complex2 y = mirror + t * Complex2 { 1.0, -1.0 };
        re[k] = (float) x[0];
        im[k] = (float) -x[1];
        re[half - k] = (float) y[0];
        im[half - k] = (float) -y[1];
    };
    step (1);
    // Then four neighbouring k at a time; their mirrors are neighbours too, in reverse order, and
    // the spectrum goes out as four real and four imaginary parts.
    const ComplexQuad conjugate { 1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0 };
    const double* grs = realTwiddles.data();
    const double* gis = realTwiddles.data() + 2 * nc;
    int k = 2;
    for (; k + 3 < nc; k += 4)
    {
        const ComplexQuad z = loadVector<ComplexQuad> (a + 2 * k);
        const ComplexQuad mirrorsReversed = loadVector<ComplexQuad> (a + 2 * (half - k - 3));
        const ComplexQuad mirror = __builtin_shufflevector (mirrorsReversed, mirrorsReversed, 6, 7, 4, 5, 2, 3, 0, 1);
        const ComplexQuad d = z - mirror * conjugate;
        const ComplexQuad t = d * loadVector<ComplexQuad> (grs + 2 * k) + swapParts (d) * loadVector<ComplexQuad> (gis + 2 * k);
        const Float8 x = __builtin_convertvector ((z - t) * conjugate, Float8);
        const Float8 y = __builtin_convertvector ((mirror + t * conjugate) * conjugate, Float8);
        storeVector (re + k, __builtin_shufflevector (x, x, 0, 2, 4, 6));
        storeVector (im + k, __builtin_shufflevector (x, x, 1, 3, 5, 7));
        storeVector (re + half - k - 3, __builtin_shufflevector (y, y, 6, 4, 2, 0));
        storeVector (im + half - k - 3, __builtin_shufflevector (y, y, 7, 5, 3, 1));
    }
    for (; k < nc; ++k)
        step (k);
}

// The exact inverse of the post-twiddle (the same step with conj g), read from the half spectrum
// into a in natural order.
TESSALY_FFT_INLINE void R4Fft::realInverseTwiddleFrom (double* a, const float* re, const float* im) const noexcept
{
    const int nc = workArea[1];
    const double* c = tables.data() + workArea[0];
    const int half = (int) (length / 2);

    const double h = 0.5 * ((double) re[0] - (double) re[half]);
    store (a, Complex2 { (double) re[0] - h, h });
    store (a + 2 * nc, Complex2 { (double) re[nc], -(double) im[nc] });

    // Four neighbouring k at a time (after the first), read as four real and four imaginary
    // parts; their mirrors are neighbours too, in reverse order.
    const ComplexQuad conjugate { 1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0 };
    const double* grs = realTwiddles.data();
    const double* gis = realTwiddles.data() + 2 * nc;
    int k = 1;
    for (; k + 3 < nc; k += 4)
    {
        const Float4 zr = loadVector<Float4> (re + k), zi = loadVector<Float4> (im + k);
        const Float4 mr = loadVector<Float4> (re + half - k - 3), mi = loadVector<Float4> (im + half - k - 3);
        const ComplexQuad z = __builtin_convertvector (__builtin_shufflevector (zr, zi, 0, 4, 1, 5, 2, 6, 3, 7), ComplexQuad) * conjugate;
        const ComplexQuad mirror = __builtin_convertvector (__builtin_shufflevector (mr, mi, 3, 7, 2, 6, 1, 5, 0, 4), ComplexQuad) * conjugate;
        const ComplexQuad d = z - mirror * conjugate;
        const ComplexQuad t = d * loadVector<ComplexQuad> (grs + 2 * k) - swapParts (d) * loadVector<ComplexQuad> (gis + 2 * k);
        const ComplexQuad y = mirror + t * conjugate;
        storeVector (a + 2 * k, z - t);
        storeVector (a + 2 * (half - k - 3), __builtin_shufflevector (y, y, 6, 7, 4, 5, 2, 3, 0, 1));
    }
    for (; k < nc; ++k)
    {
        const Complex2 z { (double) re[k], -(double) im[k] };
        const Complex2 mirror { (double) re[half - k], -(double) im[half - k] };
        const double gr = 0.5 - c[nc - k];
        const double gi = c[k];
        const Complex2 d = z - mirror * Complex2 { 1.0, -1.0 };
        const Complex2 t = d * Complex2 { gr, gr } + swapParts (d) * Complex2 { gi, -gi };
        store (a + 2 * k, z - t);
        store (a + 2 * (half - k), mirror + t * Complex2 { 1.0, -1.0 });
    }
}

// Lengths 2 and 4: the complex transform of at most two points, no twiddle step.
TESSALY_FFT_INLINE void R4Fft::smallRealTransform (int direction, double* a) const noexcept
{
    if (direction > 0)
    {
        if (length == 4)
            complexForward (a);
        const double t = a[0] - a[1];
        a[0] += a[1];
        a[1] = t;
    }
    else
    {
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        // For two complex points the forward and the inverse transform coincide.
        if (length == 4)
            complexForward (a);
    }
}

void R4Fft::forward (const float* input, float* re, float* im)
{
    if (length != 0)
        forwardKernel (input, re, im);
}

void R4Fft::inverse (float* output, const float* re, const float* im)
{
    if (length != 0)
        inverseKernel (output, re, im);
}

TESSALY_FFT_KERNEL void R4Fft::forwardKernel (const float* input, float* re, float* im) noexcept
{
    double* a = buffer.data();
    const size_t half = length / 2;
    if (length <= 4)
    {
        for (size_t j = 0; j < length; ++j)
            a[j] = input[j];
        smallRealTransform (+1, a);
        for (size_t k = 0; k < half; ++k)
        {
            re[k] = (float) a[2 * k];
            im[k] = (float) -a[2 * k + 1];
        }
        re[half] = (float) a[1];
        im[0] = 0.0f;
        im[half] = 0.0f;
        return;
    }

    // Widened straight into bit-reversed order: a separate permutation pass would only repeat
    // the work.
    if (half > 4)
    {
        firstStageFromNaturalOrder<false> (input, a);
        complexTransform<false> (a, true, { a, nullptr, 1.0 });
    }
    else
    {
        const int* reversed = bitReversed.data();
        for (size_t t = 0; t < half; ++t)
            store (a + 2 * reversed[t], Complex2 { (double) input[2 * t], (double) input[2 * t + 1] });
        complexForward (a);
    }
    realForwardTwiddleInto (a, re, im);
}

TESSALY_FFT_KERNEL void R4Fft::inverseKernel (float* output, const float* re, const float* im) noexcept
{
    double* a = buffer.data();
    const size_t half = length / 2;
    if (length <= 4)
    {
        for (size_t k = 0; k < half; ++k)
        {
            a[2 * k] = re[k];
            a[2 * k + 1] = -(double) im[k];
        }
        a[1] = re[half];
        smallRealTransform (-1, a);
    }
    else
    {
        // The twiddle step writes the natural order to a second buffer, the first stage gathers
        // from it in bit-reversed order, and the last stage writes the samples.
        double* natural = buffer.data() + length;
        realInverseTwiddleFrom (natural, re, im);
        const TopStageOutput out { a, output, 2.0 / (double) length };
        if (half > 4)
        {
            firstStageFromNaturalOrder<true> (natural, a);
            complexTransform<true> (a, true, out);
        }
        else
        {
            const int* reversed = bitReversed.data();
            for (size_t t = 0; t < half; ++t)
                store (a + 2 * reversed[t], load (natural + 2 * t));
            complexTransform<true> (a, false, out);
        }
        return;
    }

    const double scale = 2.0 / (double) length;
    for (size_t j = 0; j < length; ++j)
        output[j] = (float) (a[j] * scale);
}
} // namespace audiofft
