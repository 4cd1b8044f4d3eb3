#include "effects/audiofft/R4FftKernels.h"

#include "effects/audiofft/KernelTargets.h"

// The transform's kernels in interleaved form (re0, im0, re1, im1, ...): the avx2 and avx512
// paths from 16 points on, every path's lengths 2 to 8, and the choice of a path's kernels. The
// sse2 path's longer transforms are in R4FftSplitKernels.cpp.

namespace audiofft
{
namespace
{
// One, two or four complex doubles side by side: one register with SSE2, AVX and AVX-512
// respectively. A stage runs as many butterflies at once as its vector holds points (two with
// avx2, four with avx512); a wider vector than the registers would live on the stack.
typedef double ComplexOne __attribute__ ((vector_size (16)));
typedef double ComplexPair __attribute__ ((vector_size (32)));
typedef double ComplexQuad __attribute__ ((vector_size (64)));

template <typename V>
inline constexpr int pointsIn = (int) (sizeof (V) / (2 * sizeof (double)));

// The floats a vector of complex doubles narrows to.
template <typename V> struct NarrowOf;
template <> struct NarrowOf<ComplexOne> { using Type = Float2; };
template <> struct NarrowOf<ComplexPair> { using Type = Float4; };
template <> struct NarrowOf<ComplexQuad> { using Type = Float8; };
template <typename V> using Narrow = typename NarrowOf<V>::Type;

template <typename V>
TESSALY_FFT_INLINE V load (const double* p) noexcept
{
    return loadVector<V> (p);
}

template <typename V>
TESSALY_FFT_INLINE void store (double* p, V v) noexcept
{
    storeVector (p, v);
}

template <typename V>
TESSALY_FFT_INLINE V swapParts (V v) noexcept
{
    if constexpr (pointsIn<V> == 1)
        return __builtin_shufflevector (v, v, 1, 0);
    else if constexpr (pointsIn<V> == 2)
        return __builtin_shufflevector (v, v, 1, 0, 3, 2);
    else
        return __builtin_shufflevector (v, v, 1, 0, 3, 2, 5, 4, 7, 6);
}

// The points in reverse order.
template <typename V>
TESSALY_FFT_INLINE V reversePoints (V v) noexcept
{
    if constexpr (pointsIn<V> == 1)
        return v;
    else if constexpr (pointsIn<V> == 2)
        return __builtin_shufflevector (v, v, 2, 3, 0, 1);
    else
        return __builtin_shufflevector (v, v, 6, 7, 4, 5, 2, 3, 0, 1);
}

// (a, b) in every point.
template <typename V>
TESSALY_FFT_INLINE V alternating (double a, double b) noexcept
{
    if constexpr (pointsIn<V> == 1)
        return V { a, b };
    else if constexpr (pointsIn<V> == 2)
        return V { a, b, a, b };
    else
        return V { a, b, a, b, a, b, a, b };
}

// The same bits as integers, for sign flips.
template <typename V> struct BitsOf;
template <> struct BitsOf<ComplexOne> { typedef long long Type __attribute__ ((vector_size (16))); };
template <> struct BitsOf<ComplexPair> { typedef long long Type __attribute__ ((vector_size (32))); };
template <> struct BitsOf<ComplexQuad> { typedef long long Type __attribute__ ((vector_size (64))); };

// Every point conjugated, or with its real part negated: the products with (1, -1) and (-1, 1)
// to the bit, as sign flips, which leave the multipliers to the arithmetic that rounds.
template <typename V>
TESSALY_FFT_INLINE V conjugated (V x) noexcept
{
    using Bits = typename BitsOf<V>::Type;
    return (V) ((Bits) x ^ (Bits) alternating<V> (0.0, -0.0));
}

template <typename V>
TESSALY_FFT_INLINE V realNegated (V x) noexcept
{
    using Bits = typename BitsOf<V>::Type;
    return (V) ((Bits) x ^ (Bits) alternating<V> (-0.0, 0.0));
}

// x in every lane.
template <typename V>
TESSALY_FFT_INLINE V filled (double x) noexcept
{
    return alternating<V> (x, x);
}

// p[0] in the first point, p[1] in the second.
TESSALY_FFT_INLINE ComplexPair duplicated (const double* p) noexcept
{
    const ComplexOne two = load<ComplexOne> (p);
    return __builtin_shufflevector (two, two, 0, 0, 1, 1);
}

// A twiddle prepared for products: x w = x (wr, wr) + swap(x) (-wi, wi).
template <typename V>
struct Twiddle
{
    V real;
    V imag;
};

template <typename V>
TESSALY_FFT_INLINE V multiply (V x, const Twiddle<V>& w) noexcept
{
    return x * w.real + swapParts (x) * w.imag;
}

// The rotation by the fourth root of unity that the direction implies: +i for the forward
// (positive-exponent) transform, -i for the inverse.
template <bool isInverse, typename V>
TESSALY_FFT_INLINE V rotateQuarter (V x) noexcept
{
    if constexpr (isInverse)
        return conjugated (swapParts (x));
    else
        return realNegated (swapParts (x));
}

// The twiddles w1, w2 = w1^2, w3 = w1^3 of a radix-4 group, ready for products (conjugated for
// the inverse).
template <bool isInverse, typename V>
struct GroupTwiddles
{
    Twiddle<V> w1, w2, w3;
};

// Twiddle t (0: w1, 1: w2, 2: w3) of group k in every point, or of groups k and k + N/16 in the
// two points of a pair (the first stage), prepared for products: x w = x (re, re) + swap(x)
// (-im, im); the inverse's conjugate flips the second factor's signs.
template <bool isInverse, typename V, bool everyPoint>
TESSALY_FFT_INLINE Twiddle<V> groupTwiddle (const R4FftKernelData& d, int k, int t) noexcept
{
    const double* re = d.groupTwiddles + 12 * k + 4 * t;
    const double* im = re + 2;
    Twiddle<V> w;
    if constexpr (everyPoint)
        w = { filled<V> (*re), filled<V> (*im) };
    else
        w = { duplicated (re), duplicated (im) };
    if constexpr (isInverse)
        w.imag = conjugated (w.imag);
    else
        w.imag = realNegated (w.imag);
    return w;
}

template <bool isInverse, typename V, bool everyPoint>
TESSALY_FFT_INLINE GroupTwiddles<isInverse, V> groupTwiddles (const R4FftKernelData& d, int k) noexcept
{
    return { groupTwiddle<isInverse, V, everyPoint> (d, k, 0), groupTwiddle<isInverse, V, everyPoint> (d, k, 1),
             groupTwiddle<isInverse, V, everyPoint> (d, k, 2) };
}

// One radix-4 butterfly on registers (as many as the vectors hold), twiddles w of the group.
template <bool isInverse, typename V>
TESSALY_FFT_INLINE void butterfly4 (V& x0, V& x1, V& x2, V& x3, const GroupTwiddles<isInverse, V>& w) noexcept
{
    const V s01 = x0 + x1, d01 = x0 - x1;
    const V s23 = x2 + x3;
    const V r23 = rotateQuarter<isInverse> (x2 - x3);
    x0 = s01 + s23;
    x2 = multiply (s01 - s23, w.w2);
    x1 = multiply (d01 + r23, w.w1);
    x3 = multiply (d01 - r23, w.w3);
}

template <bool isInverse, typename V>
TESSALY_FFT_INLINE void butterfly4Plain (V& x0, V& x1, V& x2, V& x3) noexcept
{
    const V s01 = x0 + x1, d01 = x0 - x1;
    const V s23 = x2 + x3;
    const V r23 = rotateQuarter<isInverse> (x2 - x3);
    x0 = s01 + s23;
    x2 = s01 - s23;
    x1 = d01 + r23;
    x3 = d01 - r23;
}

// Where the last stage puts its points: back into the buffer, or (the inverse) scaled and
// narrowed straight into the output samples, which saves a pass over the buffer. The results are
// those of a separate pass: each value is scaled in double and rounded to float once.
struct TopStageOutput
{
    double* a;
    float* narrowed; // null: back into a
    double scale;

    template <typename V>
    TESSALY_FFT_INLINE void put (double* q, V v) const noexcept
    {
        if (narrowed == nullptr)
        {
            store (q, v);
            return;
        }
        storeVector (narrowed + (q - a), __builtin_convertvector (v * scale, Narrow<V>));
    }
};

// Every stage after the first has spans of at least 4 points, so its butterflies run as many at
// a time as the vector holds.
template <bool isInverse, typename V>
TESSALY_FFT_INLINE void radix4Group (const R4FftKernelData& d, double* a, int span, int k) noexcept
{
    const auto w = groupTwiddles<isInverse, V, true> (d, k);
    double* p = a + 2 * (4 * span * k);
    for (int j = 0; j < span; j += pointsIn<V>)
    {
        double* q = p + 2 * j;
        V x0 = load<V> (q), x1 = load<V> (q + 2 * span);
        V x2 = load<V> (q + 4 * span), x3 = load<V> (q + 6 * span);
        butterfly4<isInverse> (x0, x1, x2, x3, w);
        store (q, x0);
        store (q + 2 * span, x1);
        store (q + 4 * span, x2);
        store (q + 6 * span, x3);
    }
}

template <bool isInverse, typename V>
TESSALY_FFT_INLINE void radix4MiddleStage (const R4FftKernelData& d, double* a, int span) noexcept
{
    const int groups = (d.length / 2) / (4 * span);
    for (int k = 0; k < groups; ++k)
        radix4Group<isInverse, V> (d, a, span, k);
}

// The last radix-4 stage has two groups, the first with twiddles of 1; the radix-2 stage after it
// pairs each of the first group's outputs with the same output of the second. With AVX-512's
// thirty-two registers both are done in one pass: the second group goes first, and each output
// pair is written as soon as it is known. (Sixteen registers cannot also hold the six twiddle
// vectors; there the stages run one after the other.)
template <bool isInverse, typename V>
TESSALY_FFT_INLINE void radix8TopStage (const R4FftKernelData& d, double* a, int span, const TopStageOutput& out) noexcept
{
    const auto w = groupTwiddles<isInverse, V, true> (d, 1);
    for (int j = 0; j < span; j += pointsIn<V>)
    {
        double* q = a + 2 * j;
        double* r = q + 8 * span;
        V y0 = load<V> (r), y1 = load<V> (r + 2 * span), y2 = load<V> (r + 4 * span), y3 = load<V> (r + 6 * span);
        butterfly4<isInverse> (y0, y1, y2, y3, w);

        const V x0 = load<V> (q), x1 = load<V> (q + 2 * span);
        const V s01 = x0 + x1, d01 = x0 - x1;
        const V x2 = load<V> (q + 4 * span), x3 = load<V> (q + 6 * span);
        const V s23 = x2 + x3;
        const V r23 = rotateQuarter<isInverse> (x2 - x3);
        const V z0 = s01 + s23;
        out.put (q, z0 + y0);
        out.put (r, z0 - y0);
        const V z2 = s01 - s23;
        out.put (q + 4 * span, z2 + y2);
        out.put (r + 4 * span, z2 - y2);
        const V z1 = d01 + r23;
        out.put (q + 2 * span, z1 + y1);
        out.put (r + 2 * span, z1 - y1);
        const V z3 = d01 - r23;
        out.put (q + 6 * span, z3 + y3);
        out.put (r + 6 * span, z3 - y3);
    }
}

// The last radix-4 stage when a radix-2 stage follows, on its own: two groups, the first with
// twiddles of 1.
template <bool isInverse, typename V>
TESSALY_FFT_INLINE void lastRadix4Stage (const R4FftKernelData& d, double* a, int span) noexcept
{
    for (int j = 0; j < span; j += pointsIn<V>)
    {
        double* q = a + 2 * j;
        V x0 = load<V> (q), x1 = load<V> (q + 2 * span), x2 = load<V> (q + 4 * span), x3 = load<V> (q + 6 * span);
        butterfly4Plain<isInverse> (x0, x1, x2, x3);
        store (q, x0);
        store (q + 2 * span, x1);
        store (q + 4 * span, x2);
        store (q + 6 * span, x3);
    }
    radix4Group<isInverse, V> (d, a, span, 1);
}

// The top radix-4 stage (4 span == N/2) or radix-2 stage (2 span == N/2), span >= 4.
template <bool isInverse, typename V>
TESSALY_FFT_INLINE void topStage (const R4FftKernelData& d, double* a, int span, const TopStageOutput& out) noexcept
{
    if (4 * span == d.length / 2)
    {
        for (int j = 0; j < span; j += pointsIn<V>)
        {
            double* q = a + 2 * j;
            V x0 = load<V> (q), x1 = load<V> (q + 2 * span);
            V x2 = load<V> (q + 4 * span), x3 = load<V> (q + 6 * span);
            butterfly4Plain<isInverse> (x0, x1, x2, x3);
            out.put (q, x0);
            out.put (q + 2 * span, x1);
            out.put (q + 4 * span, x2);
            out.put (q + 6 * span, x3);
        }
    }
    else
    {
        for (int j = 0; j < span; j += pointsIn<V>)
        {
            double* p = a + 2 * j;
            double* q = p + 2 * span;
            const V x0 = load<V> (p), x1 = load<V> (q);
            out.put (p, x0 + x1);
            out.put (q, x0 - x1);
        }
    }
}

// The complex transform of N/2 points on bit-reversed input, natural-order output. The forward
// one uses e^(+2 pi i / (N/2)), so the real transform built on it yields the conjugate spectrum,
// which is the packed layout (a[0] = X[0], a[1] = X[N/2], a[2] = Re X[1], a[3] = -Im X[1], ...);
// the inverse uses the conjugate root. This is everything after the first stage (N/2 > 4); the
// last stage writes through out.
template <bool isInverse, typename V>
TESSALY_FFT_INLINE void laterStages (const R4FftKernelData& d, double* a, const TopStageOutput& out) noexcept
{
    const int complexCount = d.length / 2;
    int span = 4;
    while (4 * span < complexCount)
    {
        // A radix-2 stage is left to do after the last radix-4 stage.
        if (8 * span == complexCount)
        {
            if constexpr (pointsIn<V> == 4)
            {
                radix8TopStage<isInverse, V> (d, a, span, out);
                return;
            }
            lastRadix4Stage<isInverse, V> (d, a, span);
            topStage<isInverse, V> (d, a, 4 * span, out);
            return;
        }
        radix4MiddleStage<isInverse, V> (d, a, span);
        span *= 4;
    }
    // The top stage is the one whose twiddles are all 1.
    topStage<isInverse, V> (d, a, span, out);
}

// The whole complex transform of two or four points: one butterfly, point by point.
template <bool isInverse>
TESSALY_FFT_INLINE void smallComplexTransform (double* a, int complexCount) noexcept
{
    if (complexCount == 4)
    {
        ComplexOne x0 = load<ComplexOne> (a), x1 = load<ComplexOne> (a + 2);
        ComplexOne x2 = load<ComplexOne> (a + 4), x3 = load<ComplexOne> (a + 6);
        butterfly4Plain<isInverse> (x0, x1, x2, x3);
        store (a, x0);
        store (a + 2, x1);
        store (a + 4, x2);
        store (a + 6, x3);
    }
    else
    {
        const ComplexOne x0 = load<ComplexOne> (a), x1 = load<ComplexOne> (a + 2);
        store (a, x0 + x1);
        store (a + 2, x0 - x1);
    }
}

// Complex points p and p + 1, widened.
TESSALY_FFT_INLINE ComplexPair widenPair (const float* p) noexcept { return __builtin_convertvector (loadVector<Float4> (p), ComplexPair); }
TESSALY_FFT_INLINE ComplexPair widenPair (const double* p) noexcept { return load<ComplexPair> (p); }

// The first stage reads its four points straight from the natural order: position 4k + m of the
// bit-reversed order holds point rev(4k) + rev2(m) N/8. So the points are permuted (and widened,
// for samples) and put through the first stage in one pass, with no scattered stores. Group
// k + N/16 holds the points one after those of group k (for k < N/16); the two run side by side,
// read as neighbours, and are transposed back as they are stored.
template <bool isInverse, typename Sample>
TESSALY_FFT_INLINE void firstStage (const R4FftKernelData& d, const Sample* source, double* a) noexcept
{
    const int quarter = d.length / 8;
    for (int k = 0; k < quarter / 2; ++k)
    {
        const Sample* p = source + 2 * d.bitReversed[4 * k];
        ComplexPair x0 = widenPair (p), x1 = widenPair (p + 4 * quarter);
        ComplexPair x2 = widenPair (p + 2 * quarter), x3 = widenPair (p + 6 * quarter);
        butterfly4<isInverse> (x0, x1, x2, x3, groupTwiddles<isInverse, ComplexPair, false> (d, k));
        double* out = a + 8 * k;
        double* other = out + 4 * quarter;
        store (out, __builtin_shufflevector (x0, x1, 0, 1, 4, 5));
        store (out + 4, __builtin_shufflevector (x2, x3, 0, 1, 4, 5));
        store (other, __builtin_shufflevector (x0, x1, 2, 3, 6, 7));
        store (other + 4, __builtin_shufflevector (x2, x3, 2, 3, 6, 7));
    }
}

// The real and the imaginary parts of a vector's points, narrowed, into re and im; reversed:
// the last point first.
template <bool reversed, typename F>
TESSALY_FFT_INLINE void storeParts (float* re, float* im, F x) noexcept
{
    if constexpr (sizeof (F) == 8)
    {
        *re = x[0];
        *im = x[1];
    }
    else if constexpr (sizeof (F) == 16)
    {
        storeVector (re, reversed ? __builtin_shufflevector (x, x, 2, 0) : __builtin_shufflevector (x, x, 0, 2));
        storeVector (im, reversed ? __builtin_shufflevector (x, x, 3, 1) : __builtin_shufflevector (x, x, 1, 3));
    }
    else
    {
        storeVector (re, reversed ? __builtin_shufflevector (x, x, 6, 4, 2, 0) : __builtin_shufflevector (x, x, 0, 2, 4, 6));
        storeVector (im, reversed ? __builtin_shufflevector (x, x, 7, 5, 3, 1) : __builtin_shufflevector (x, x, 1, 3, 5, 7));
    }
}

// The points (re[j], im[j]) for as many j from 0 on as the vector holds, widened; reversed: the
// last j first.
template <bool reversed, typename V>
TESSALY_FFT_INLINE V loadParts (const float* re, const float* im) noexcept
{
    if constexpr (pointsIn<V> == 1)
    {
        return V { (double) *re, (double) *im };
    }
    else if constexpr (pointsIn<V> == 2)
    {
        const Float2 r = loadVector<Float2> (re), i = loadVector<Float2> (im);
        return __builtin_convertvector (reversed ? __builtin_shufflevector (r, i, 1, 3, 0, 2)
                                                 : __builtin_shufflevector (r, i, 0, 2, 1, 3), V);
    }
    else
    {
        const Float4 r = loadVector<Float4> (re), i = loadVector<Float4> (im);
        return __builtin_convertvector (reversed ? __builtin_shufflevector (r, i, 3, 7, 2, 6, 1, 5, 0, 4)
                                                 : __builtin_shufflevector (r, i, 0, 4, 1, 5, 2, 6, 3, 7), V);
    }
}

// One k of the forward post-twiddle, as realForwardTwiddleInto does it for several.
TESSALY_FFT_INLINE void forwardTwiddleSingle (const R4FftKernelData& d, const double* a, float* re, float* im, int k) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    const ComplexOne z = load<ComplexOne> (a + 2 * k), mirror = load<ComplexOne> (a + 2 * (half - k));
    const double gr = 0.5 - d.cosines[nc - k];
    const double gi = d.cosines[k];
    const ComplexOne dz = z - conjugated (mirror);
    const ComplexOne t = dz * ComplexOne { gr, gr } + swapParts (dz) * ComplexOne { -gi, gi };
    const ComplexOne x = z - t;
    const ComplexOne y = mirror + conjugated (t);
    re[k] = (float) x[0];
    im[k] = (float) -x[1];
    re[half - k] = (float) y[0];
    im[half - k] = (float) -y[1];
}

// The bins 0, N/4 and N/2 and the step of k = 1.
TESSALY_FFT_INLINE void forwardTwiddleEdges (const R4FftKernelData& d, const double* a, float* re, float* im) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    re[0] = (float) (a[0] + a[1]);
    re[half] = (float) (a[0] - a[1]);
    im[0] = 0.0f;
    im[half] = 0.0f;
    re[nc] = (float) a[2 * nc];
    im[nc] = (float) -a[2 * nc + 1];
    forwardTwiddleSingle (d, a, re, im, 1);
}

// With Z = the complex transform of z[t] = x[2t] + i x[2t+1] and g = (1 + i e^(i theta)) / 2,
// theta = 2 pi k / N, the spectrum of x at k and N/2 - k follows from t = (Z[k] - conj Z[N/2-k]) g:
// X[k] = Z[k] - t and X[N/2-k] = Z[N/2-k] + conj t (in the conjugate layout kept in a). The step
// writes the half spectrum as it goes, so the buffer is read once after the complex transform.
template <typename V>
TESSALY_FFT_INLINE void realForwardTwiddleInto (const R4FftKernelData& d, const double* a, float* re, float* im) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    forwardTwiddleEdges (d, a, re, im);
    // Then as many neighbouring k at a time as the vector holds; their mirrors are neighbours
    // too, in reverse order.
    constexpr int points = pointsIn<V>;
    const double* grs = d.realTwiddles;
    const double* gis = d.realTwiddles + 2 * nc;
    int k = 2;
    for (; k + points - 1 < nc; k += points)
    {
        const int m = half - k - (points - 1);
        const V z = load<V> (a + 2 * k);
        const V mirror = reversePoints (load<V> (a + 2 * m));
        const V dz = z - conjugated (mirror);
        const V t = dz * load<V> (grs + 2 * k) + swapParts (dz) * load<V> (gis + 2 * k);
        storeParts<false> (re + k, im + k, __builtin_convertvector (conjugated (z - t), Narrow<V>));
        storeParts<true> (re + m, im + m, __builtin_convertvector (conjugated (mirror + conjugated (t)), Narrow<V>));
    }
    for (; k < nc; ++k)
        forwardTwiddleSingle (d, a, re, im, k);
}

// One k of the inverse post-twiddle, as realInverseTwiddleFrom does it for several.
TESSALY_FFT_INLINE void inverseTwiddleSingle (const R4FftKernelData& d, double* a, const float* re, const float* im, int k) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    const ComplexOne z { (double) re[k], -(double) im[k] };
    const ComplexOne mirror { (double) re[half - k], -(double) im[half - k] };
    const double gr = 0.5 - d.cosines[nc - k];
    const double gi = d.cosines[k];
    const ComplexOne dz = z - conjugated (mirror);
    const ComplexOne t = dz * ComplexOne { gr, gr } + swapParts (dz) * ComplexOne { gi, -gi };
    store (a + 2 * k, z - t);
    store (a + 2 * (half - k), mirror + conjugated (t));
}

// The points 0 and N/4.
TESSALY_FFT_INLINE void inverseTwiddleEdges (const R4FftKernelData& d, double* a, const float* re, const float* im) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    const double h = 0.5 * ((double) re[0] - (double) re[half]);
    store (a, ComplexOne { (double) re[0] - h, h });
    store (a + 2 * nc, ComplexOne { (double) re[nc], -(double) im[nc] });
}

// The exact inverse of the post-twiddle (the same step with conj g), read from the half spectrum
// into a in natural order.
template <typename V>
TESSALY_FFT_INLINE void realInverseTwiddleFrom (const R4FftKernelData& d, double* a, const float* re, const float* im) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    inverseTwiddleEdges (d, a, re, im);

    // As many neighbouring k at a time as the vector holds (after the first); their mirrors are
    // neighbours too, in reverse order.
    constexpr int points = pointsIn<V>;
    const double* grs = d.realTwiddles;
    const double* gis = d.realTwiddles + 2 * nc;
    int k = 1;
    for (; k + points - 1 < nc; k += points)
    {
        const int m = half - k - (points - 1);
        const V z = conjugated (loadParts<false, V> (re + k, im + k));
        // The mirror conjugated twice is the mirror as read.
        const V mirrorAsRead = loadParts<true, V> (re + m, im + m);
        const V mirror = conjugated (mirrorAsRead);
        const V dz = z - mirrorAsRead;
        const V t = dz * load<V> (grs + 2 * k) - swapParts (dz) * load<V> (gis + 2 * k);
        const V y = mirror + conjugated (t);
        store (a + 2 * k, z - t);
        store (a + 2 * m, reversePoints (y));
    }
    for (; k < nc; ++k)
        inverseTwiddleSingle (d, a, re, im, k);
}

// Lengths 2, 4 and 8, on every path alike: the complex transform of at most four points, for 8
// the post-twiddle of k = 1 alone.
TESSALY_FFT_INLINE void smallForward (const R4FftKernelData& d, const float* input, float* re, float* im) noexcept
{
    double* a = d.buffer;
    const int length = d.length;
    const int half = length / 2;
    if (length == 8)
    {
        for (int t = 0; t < half; ++t)
            store (a + 2 * d.bitReversed[t], ComplexOne { (double) input[2 * t], (double) input[2 * t + 1] });
        smallComplexTransform<false> (a, half);
        forwardTwiddleEdges (d, a, re, im);
        return;
    }

    // The packed half spectrum (a[0] = X[0], a[1] = X[N/2], a[2] = Re X[1], a[3] = -Im X[1]).
    for (int j = 0; j < length; ++j)
        a[j] = input[j];
    if (length == 4)
        smallComplexTransform<false> (a, 2);
    const double t = a[0] - a[1];
    a[0] += a[1];
    a[1] = t;
    for (int k = 0; k < half; ++k)
    {
        re[k] = (float) a[2 * k];
        im[k] = (float) -a[2 * k + 1];
    }
    re[half] = (float) a[1];
    im[0] = 0.0f;
    im[half] = 0.0f;
}

TESSALY_FFT_INLINE void smallInverse (const R4FftKernelData& d, float* output, const float* re, const float* im) noexcept
{
    double* a = d.buffer;
    const int length = d.length;
    const int half = length / 2;
    if (length == 8)
    {
        double* natural = a + length;
        inverseTwiddleEdges (d, natural, re, im);
        inverseTwiddleSingle (d, natural, re, im, 1);
        for (int t = 0; t < half; ++t)
            store (a + 2 * d.bitReversed[t], load<ComplexOne> (natural + 2 * t));
        smallComplexTransform<true> (a, half);
    }
    else
    {
        for (int k = 0; k < half; ++k)
        {
            a[2 * k] = re[k];
            a[2 * k + 1] = -(double) im[k];
        }
        a[1] = re[half];
        // The packed half spectrum back to N/2 points, scaled by N/2; for two points the
        // forward and the inverse complex transform coincide.
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        if (length == 4)
            smallComplexTransform<false> (a, 2);
    }
    const double scale = 2.0 / (double) length;
    for (int j = 0; j < length; ++j)
        output[j] = (float) (a[j] * scale);
}

// From 16 points on.
template <typename V>
TESSALY_FFT_INLINE void forwardTransform (const R4FftKernelData& d, const float* input, float* re, float* im) noexcept
{
    if (d.length < 16)
    {
        smallForward (d, input, re, im);
        return;
    }
    // Widened straight into bit-reversed order: a separate permutation pass would only repeat
    // the work.
    double* a = d.buffer;
    firstStage<false> (d, input, a);
    laterStages<false, V> (d, a, { a, nullptr, 1.0 });
    realForwardTwiddleInto<V> (d, a, re, im);
}

template <typename V>
TESSALY_FFT_INLINE void inverseTransform (const R4FftKernelData& d, float* output, const float* re, const float* im) noexcept
{
    if (d.length < 16)
    {
        smallInverse (d, output, re, im);
        return;
    }
    // The twiddle step writes the natural order to a second buffer, the first stage gathers from
    // it in bit-reversed order, and the last stage writes the samples.
    double* a = d.buffer;
    double* natural = a + d.length;
    realInverseTwiddleFrom<V> (d, natural, re, im);
    firstStage<true> (d, natural, a);
    laterStages<true, V> (d, a, { a, output, 2.0 / (double) d.length });
}

// From 16 points on, the split form; below, the points are too few for two per register.
void forwardSse2 (const R4FftKernelData& d, const float* input, float* re, float* im) noexcept
{
    if (d.length < 16)
        smallForward (d, input, re, im);
    else
        splitForward (d, input, re, im);
}

void inverseSse2 (const R4FftKernelData& d, float* output, const float* re, const float* im) noexcept
{
    if (d.length < 16)
        smallInverse (d, output, re, im);
    else
        splitInverse (d, output, re, im);
}

constexpr R4FftKernels sse2Kernels { forwardSse2, inverseSse2 };

#if TESSALY_WIDE_KERNELS
TESSALY_AVX2_KERNEL void forwardAvx2 (const R4FftKernelData& d, const float* input, float* re, float* im) noexcept
{
    forwardTransform<ComplexPair> (d, input, re, im);
}

TESSALY_AVX2_KERNEL void inverseAvx2 (const R4FftKernelData& d, float* output, const float* re, const float* im) noexcept
{
    inverseTransform<ComplexPair> (d, output, re, im);
}

TESSALY_AVX512_KERNEL void forwardAvx512 (const R4FftKernelData& d, const float* input, float* re, float* im) noexcept
{
    forwardTransform<ComplexQuad> (d, input, re, im);
}

TESSALY_AVX512_KERNEL void inverseAvx512 (const R4FftKernelData& d, float* output, const float* re, const float* im) noexcept
{
    inverseTransform<ComplexQuad> (d, output, re, im);
}

constexpr R4FftKernels avx2Kernels { forwardAvx2, inverseAvx2 };
constexpr R4FftKernels avx512Kernels { forwardAvx512, inverseAvx512 };
#endif
} // namespace

const R4FftKernels& r4FftKernels (KernelPath path) noexcept
{
#if TESSALY_WIDE_KERNELS
    if (path == KernelPath::avx512)
        return avx512Kernels;
    if (path == KernelPath::avx2)
        return avx2Kernels;
#endif
    (void) path;
    return sse2Kernels;
}
} // namespace audiofft
