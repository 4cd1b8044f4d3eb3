#include "effects/audiofft/R4FftKernels.h"

#include "effects/audiofft/KernelTargets.h"

#include <cstddef>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// The sse2 path's transforms from 16 points on, in split form: the work buffer holds the real
// parts of the N/2 complex points, then their imaginary parts, and an SSE2 register holds the
// real (or the imaginary) parts of two points. A register of one interleaved complex number
// needs a swap of its parts for every twiddle product and a sign flip for every quarter turn;
// in split form the same products and sums need neither, which matters where each instruction
// moves only two doubles. Every value is computed by the same operations, rounded the same way,
// as in the interleaved form (R4FftKernels.cpp), which the other paths use.

namespace audiofft
{
namespace
{
typedef double Double2 __attribute__ ((vector_size (16)));
typedef long long Bits2 __attribute__ ((vector_size (16)));

TESSALY_FFT_INLINE Double2 load2 (const double* p) noexcept { return loadVector<Double2> (p); }

// Two doubles at a 16-byte boundary. The work buffer and the tables start on one (operator new
// aligns that far) and the stages step through them two doubles at a time, so their sums and
// products can read an operand straight from memory instead of loading it first: fewer
// instructions for the same operations.
typedef double AlignedDouble2 __attribute__ ((vector_size (16), may_alias));
static_assert (__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof (AlignedDouble2));

TESSALY_FFT_INLINE Double2 loadAligned (const double* p) noexcept { return *reinterpret_cast<const AlignedDouble2*> (p); }
TESSALY_FFT_INLINE void storeAligned (double* p, Double2 v) noexcept { *reinterpret_cast<AlignedDouble2*> (p) = v; }
TESSALY_FFT_INLINE Double2 swapped (Double2 v) noexcept { return __builtin_shufflevector (v, v, 1, 0); }

// Two floats, widened. The conversion reads them from memory itself: its register form takes
// the shuffle unit as well, which the butterflies' sums also need, and the compiler does not fold
// the load into it.
TESSALY_FFT_INLINE Double2 widen2 (const float* p) noexcept
{
#if defined(__SSE2__)
    Double2 v;
    asm ("cvtps2pd %1, %0" : "=x" (v) : "m" (*reinterpret_cast<const float (*)[2]> (p)));
    return v;
#else
    return __builtin_convertvector (loadVector<Float2> (p), Double2);
#endif
}

// (a[A], b[B]): one shufpd, which two units run, where the compiler would pick an unpack that
// only one of them runs.
template <int A, int B>
TESSALY_FFT_INLINE Double2 pick (Double2 a, Double2 b) noexcept
{
#if defined(__SSE2__)
    asm ("shufpd %2, %1, %0" : "+x" (a) : "x" (b), "i" (A | (B << 1)));
    return a;
#else
    return __builtin_shufflevector (a, b, A, 2 + B);
#endif
}

// v narrowed into two floats.
TESSALY_FFT_INLINE void narrow2 (float* p, Double2 v) noexcept
{
#if defined(__SSE2__)
    _mm_storel_pi (reinterpret_cast<__m64*> (p), _mm_cvtpd_ps (v));
#else
    storeVector (p, __builtin_convertvector (v, Float2));
#endif
}

// The lanes of re and im narrowed and interleaved: re[0], im[0], re[1], im[1].
TESSALY_FFT_INLINE void narrowInterleaved (float* p, Double2 re, Double2 im) noexcept
{
#if defined(__SSE2__)
    _mm_storeu_ps (p, _mm_unpacklo_ps (_mm_cvtpd_ps (re), _mm_cvtpd_ps (im)));
#else
    const Float2 r = __builtin_convertvector (re, Float2), i = __builtin_convertvector (im, Float2);
    storeVector (p, __builtin_shufflevector (r, i, 0, 2, 1, 3));
#endif
}

// -v to the bit.
TESSALY_FFT_INLINE Double2 negated (Double2 v) noexcept { return (Double2) ((Bits2) v ^ (Bits2) Double2 { -0.0, -0.0 }); }

// One lane's worth of the vector helpers, for the pairs of points at the transform's edges that
// no vector holds: a single double is its own reversal.
TESSALY_FFT_INLINE double negated (double v) noexcept { return -v; }
TESSALY_FFT_INLINE Double2 reversed (Double2 v) noexcept { return swapped (v); }
TESSALY_FFT_INLINE double reversed (double v) noexcept { return v; }
TESSALY_FFT_INLINE void narrowLanes (float* p, Double2 v) noexcept { narrow2 (p, v); }
TESSALY_FFT_INLINE void narrowLanes (float* p, double v) noexcept { *p = (float) v; }

template <typename T, bool aligned = false>
TESSALY_FFT_INLINE T loadLanes (const double* p) noexcept
{
    if constexpr (sizeof (T) == sizeof (double))
        return *p;
    else if constexpr (aligned)
        return loadAligned (p);
    else
        return load2 (p);
}

// Complex numbers, one per lane: two with Double2, one with double.
template <typename T>
struct SplitOf
{
    T re, im;
};

using Split = SplitOf<Double2>;

template <typename T>
TESSALY_FFT_INLINE SplitOf<T> operator+ (SplitOf<T> a, SplitOf<T> b) noexcept
{
    return { a.re + b.re, a.im + b.im };
}

template <typename T>
TESSALY_FFT_INLINE SplitOf<T> operator- (SplitOf<T> a, SplitOf<T> b) noexcept
{
    return { a.re - b.re, a.im - b.im };
}

TESSALY_FFT_INLINE Split loadSplit (const double* re, const double* im, int index) noexcept
{
    return { loadAligned (re + index), loadAligned (im + index) };
}

template <typename T, bool aligned>
TESSALY_FFT_INLINE SplitOf<T> loadSplitLanes (const double* re, const double* im, int index) noexcept
{
    return { loadLanes<T, aligned> (re + index), loadLanes<T, aligned> (im + index) };
}

TESSALY_FFT_INLINE void storeSplit (double* re, double* im, int index, Split v) noexcept
{
    storeAligned (re + index, v.re);
    storeAligned (im + index, v.im);
}

// x w, or for the inverse x conj(w): (xr wr -+ xi wi, xi wr +- xr wi), the terms in the order
// and with the rounding of the interleaved x (wr, wr) + (xi, xr) (-+wi, +-wi).
template <bool isInverse, typename T>
TESSALY_FFT_INLINE SplitOf<T> multiply (SplitOf<T> x, const SplitOf<T>& w) noexcept
{
    if constexpr (isInverse)
        return { x.re * w.re + x.im * w.im, x.im * w.re - x.re * w.im };
    else
        return { x.re * w.re - x.im * w.im, x.im * w.re + x.re * w.im };
}

// d + r and d - r, where r is t turned by the direction's quarter turn (+i t forward, -i t
// inverse): a negated part added is the same as that part subtracted.
template <bool isInverse, typename T>
TESSALY_FFT_INLINE SplitOf<T> plusTurned (SplitOf<T> d, SplitOf<T> t) noexcept
{
    if constexpr (isInverse)
        return { d.re + t.im, d.im - t.re };
    else
        return { d.re - t.im, d.im + t.re };
}

template <bool isInverse, typename T>
TESSALY_FFT_INLINE SplitOf<T> minusTurned (SplitOf<T> d, SplitOf<T> t) noexcept
{
    if constexpr (isInverse)
        return { d.re - t.im, d.im + t.re };
    else
        return { d.re + t.im, d.im - t.re };
}

template <typename T>
struct TwiddlesOf
{
    SplitOf<T> w1, w2, w3;
};

using SplitTwiddles = TwiddlesOf<Double2>;

// The radix-4 butterfly of x0 ... x3, with the group's twiddles w or (plain) none; output m goes
// to out.put (m, value) as soon as it is known, which keeps fewer registers busy.
template <bool isInverse, bool plain, typename T, typename Output>
TESSALY_FFT_INLINE void butterfly4 (SplitOf<T> x0, SplitOf<T> x1, SplitOf<T> x2, SplitOf<T> x3, const TwiddlesOf<T>& w,
                                    const Output& out) noexcept
{
    const SplitOf<T> s01 = x0 + x1, d01 = x0 - x1;
    const SplitOf<T> s23 = x2 + x3, t = x2 - x3;
    out.put (0, s01 + s23);
    if constexpr (plain)
    {
        out.put (2, s01 - s23);
        out.put (1, plusTurned<isInverse> (d01, t));
        out.put (3, minusTurned<isInverse> (d01, t));
    }
    else
    {
        out.put (2, multiply<isInverse> (s01 - s23, w.w2));
        out.put (1, multiply<isInverse> (plusTurned<isInverse> (d01, t), w.w1));
        out.put (3, multiply<isInverse> (minusTurned<isInverse> (d01, t), w.w3));
    }
}

// A group's twiddles from their twelve values: those of groups k and k + N/16, one per lane (the
// first stage), or of group k in both (the later stages).
TESSALY_FFT_INLINE SplitTwiddles groupTwiddles (const double* p) noexcept
{
    return { { loadAligned (p), loadAligned (p + 2) }, { loadAligned (p + 4), loadAligned (p + 6) },
             { loadAligned (p + 8), loadAligned (p + 10) } };
}

// Keeps a butterfly's four outputs.
template <typename T>
struct KeptOf
{
    SplitOf<T>* x;

    TESSALY_FFT_INLINE void put (int m, SplitOf<T> v) const noexcept { x[m] = v; }
};

// Where a stage puts output m of the butterflies at first: back into the buffer at
// first + m stride, or (the inverse's last stage) scaled, narrowed and interleaved into the
// output samples there.
struct InPlace
{
    double* re;
    double* im;
    int first;
    int stride;

    TESSALY_FFT_INLINE InPlace at (int index) const noexcept { return { re, im, index, stride }; }
    TESSALY_FFT_INLINE void put (int m, Split v) const noexcept { storeSplit (re, im, first + m * stride, v); }
};

struct Narrowed
{
    float* samples;
    double scale;
    int first;
    int stride;

    TESSALY_FFT_INLINE Narrowed at (int index) const noexcept { return { samples, scale, index, stride }; }

    TESSALY_FFT_INLINE void put (int m, Split v) const noexcept
    {
        narrowInterleaved (samples + 2 * (first + m * stride), v.re * scale, v.im * scale);
    }
};

// Both lanes belong to one group from the second stage on; its spans hold at least 4 points.
template <bool isInverse>
TESSALY_FFT_INLINE void middleStage (const R4FftKernelData& d, double* re, double* im, int span) noexcept
{
    const int groups = (d.length / 2) / (4 * span);
    for (int k = 0; k < groups; ++k)
    {
        const SplitTwiddles w = groupTwiddles (d.laterTwiddles + 12 * k);
        const int first = 4 * span * k;
        for (int j = first; j < first + span; j += 2)
            butterfly4<isInverse, false> (loadSplit (re, im, j), loadSplit (re, im, j + span), loadSplit (re, im, j + 2 * span),
                                          loadSplit (re, im, j + 3 * span), w, InPlace { re, im, j, span });
    }
}

// The last radix-4 stage when a radix-2 stage follows: two groups, the first with twiddles of 1.
// (Running it and the radix-2 stage in one pass, each output meeting its partner at once, keeps
// more values than sixteen registers hold: the compiler spilled them, for no gain.)
template <bool isInverse>
TESSALY_FFT_INLINE void lastRadix4Stage (const R4FftKernelData& d, double* re, double* im, int span) noexcept
{
    for (int j = 0; j < span; j += 2)
        butterfly4<isInverse, true> (loadSplit (re, im, j), loadSplit (re, im, j + span), loadSplit (re, im, j + 2 * span),
                                     loadSplit (re, im, j + 3 * span), SplitTwiddles {}, InPlace { re, im, j, span });
    const SplitTwiddles w = groupTwiddles (d.laterTwiddles + 12);
    for (int j = 4 * span; j < 5 * span; j += 2)
        butterfly4<isInverse, false> (loadSplit (re, im, j), loadSplit (re, im, j + span), loadSplit (re, im, j + 2 * span),
                                      loadSplit (re, im, j + 3 * span), w, InPlace { re, im, j, span });
}

// The top stage: radix-4 (4 span == N/2) or radix-2 (2 span == N/2), span >= 4; out gives the
// place and the stride (span).
template <bool isInverse, typename Output>
TESSALY_FFT_INLINE void topStage (const R4FftKernelData& d, const double* re, const double* im, int span, const Output& out) noexcept
{
    if (4 * span == d.length / 2)
    {
        for (int j = 0; j < span; j += 2)
            butterfly4<isInverse, true> (loadSplit (re, im, j), loadSplit (re, im, j + span), loadSplit (re, im, j + 2 * span),
                                         loadSplit (re, im, j + 3 * span), SplitTwiddles {}, out.at (j));
    }
    else
    {
        for (int j = 0; j < span; j += 2)
        {
            const Split x0 = loadSplit (re, im, j), x1 = loadSplit (re, im, j + span);
            const Output o = out.at (j);
            o.put (0, x0 + x1);
            o.put (1, x0 - x1);
        }
    }
}

// The stages from the one of the given span on, as laterStages in the interleaved form, up to
// the top stage or, when the top stage is radix-2 (N/2 = 8 span), the last radix-4 stage before
// it; returns the next stage's span.
template <bool isInverse>
TESSALY_FFT_INLINE int middleStages (const R4FftKernelData& d, double* re, double* im, int span) noexcept
{
    const int complexCount = d.length / 2;
    for (; 4 * span < complexCount && 8 * span != complexCount; span *= 4)
        middleStage<isInverse> (d, re, im, span);
    return span;
}

// The first stage's sources give points p and p + 1 of quarter n (points from n N/8); the
// quarters' starts are worked out once, so that a butterfly's four reads share one index.

// The forward transform's input (point p is samples 2p and 2p + 1), widened.
struct SampleSource
{
    const float* quarters[4];

    SampleSource (const float* samples, int quarter) noexcept
        : quarters { samples, samples + 2 * quarter, samples + 4 * quarter, samples + 6 * quarter }
    {
    }

    TESSALY_FFT_INLINE Split pair (std::ptrdiff_t p, int n) const noexcept
    {
        const float* q = quarters[n] + 2 * p;
        const Double2 a = widen2 (q), b = widen2 (q + 2);
        return { pick<0, 0> (a, b), pick<1, 1> (a, b) };
    }
};

// The inverse's natural order in split form.
struct SplitSource
{
    const double* re[4];
    const double* im[4];

    SplitSource (const double* r, const double* i, int quarter) noexcept
        : re { r, r + quarter, r + 2 * quarter, r + 3 * quarter }, im { i, i + quarter, i + 2 * quarter, i + 3 * quarter }
    {
    }

    TESSALY_FFT_INLINE Split pair (std::ptrdiff_t p, int n) const noexcept { return { loadAligned (re[n] + p), loadAligned (im[n] + p) }; }
};

// The first stage, as in the interleaved form: groups k and k + N/16 side by side, whose points
// are neighbours.
template <bool isInverse, bool transposed, typename Source>
TESSALY_FFT_INLINE void firstStage (const R4FftKernelData& d, const Source& source, double* re, double* im) noexcept
{
    const int quarter = d.length / 8;
    const int* reversedAt = d.bitReversed;
    const double* twiddles = d.groupTwiddles;
    for (int k = 0; k < quarter / 2; ++k)
    {
        const std::ptrdiff_t p = reversedAt[4 * k];
        Split x[4];
        butterfly4<isInverse, false> (source.pair (p, 0), source.pair (p, 2), source.pair (p, 1), source.pair (p, 3),
                                      groupTwiddles (twiddles + 12 * k), KeptOf<Double2> { x });
        // Lane by lane, storing halves of registers takes fewer instructions than transposing
        // them, but twice the stores.
        const int out = 4 * k, other = out + 2 * quarter;
        if constexpr (transposed)
        {
            for (int m = 0; m < 4; m += 2)
            {
                storeAligned (re + out + m, pick<0, 0> (x[m].re, x[m + 1].re));
                storeAligned (im + out + m, pick<0, 0> (x[m].im, x[m + 1].im));
                storeAligned (re + other + m, pick<1, 1> (x[m].re, x[m + 1].re));
                storeAligned (im + other + m, pick<1, 1> (x[m].im, x[m + 1].im));
            }
        }
        else
        {
            for (int m = 0; m < 4; ++m)
            {
                re[out + m] = x[m].re[0];
                im[out + m] = x[m].im[0];
                re[other + m] = x[m].re[1];
                im[other + m] = x[m].im[1];
            }
        }
    }
}

// What the post-twiddle reads and writes, copied out of the kernel data: the narrowing stores
// may alias anything, so the compiler would read the kernel data's fields again after each.
struct RealTwiddleSteps
{
    const double* reals;   // gr of every k
    const double* cosines; // gi of every k
    float* re;
    float* im;
    int half; // N/2
};

// The post-twiddle of the interleaved form's realForwardTwiddleInto for the pairs k and N/2 - k
// of the lanes (k ascending): z holds the points at k, mirror those at N/2 - k in ascending
// order, so reversed. X = Z - t and conj X[N/2 - k] = Z[N/2 - k] + conj t, part by part, with
// the factors as setLength derives them: gr = 1/2 - c[N/4 - k], gi = c[k]. Stores the outputs
// at k and returns those at N/2 - k in the lanes' order.
template <bool alignedK, typename T>
TESSALY_FFT_INLINE SplitOf<T> forwardTwiddleKeep (const RealTwiddleSteps& s, int k, SplitOf<T> z, SplitOf<T> mirror) noexcept
{
    const T mr = reversed (mirror.re), mi = reversed (mirror.im);
    const T gr = loadLanes<T, alignedK> (s.reals + k), gi = loadLanes<T, alignedK> (s.cosines + k);
    const T dr = z.re - mr, di = z.im + mi;
    const T tr = dr * gr - di * gi, ti = di * gr + dr * gi;
    narrowLanes (s.re + k, z.re - tr);
    narrowLanes (s.im + k, negated (z.im - ti));
    return { mr + tr, negated (mi - ti) };
}

template <bool alignedK, typename T>
TESSALY_FFT_INLINE void forwardTwiddlePair (const RealTwiddleSteps& s, int k, SplitOf<T> z, SplitOf<T> mirror) noexcept
{
    const int m = s.half - k - (int) (sizeof (T) / sizeof (double) - 1);
    const SplitOf<T> x = forwardTwiddleKeep<alignedK> (s, k, z, mirror);
    narrowLanes (s.re + m, reversed (x.re));
    narrowLanes (s.im + m, reversed (x.im));
}

// Two steps' mirror outputs in the lanes' order, narrowed and stored in reverse as four floats
// from p: lower's go to p + 1 and p, upper's to p + 3 and p + 2. One shuffle reverses both.
TESSALY_FFT_INLINE void narrowReversed (float* p, Double2 lower, Double2 upper) noexcept
{
#if defined(__SSE2__)
    _mm_storeu_ps (p, _mm_shuffle_ps (_mm_cvtpd_ps (lower), _mm_cvtpd_ps (upper), 0x11));
#else
    const Float2 a = __builtin_convertvector (lower, Float2), b = __builtin_convertvector (upper, Float2);
    storeVector (p, __builtin_shufflevector (a, b, 1, 0, 3, 2));
#endif
}

// The post-twiddle, after the top stage wrote the buffer: k = 1 alone, then k and k + 1 at a
// time, two such steps at once after the first. (A radix-2 top stage run inside it, its outputs
// going straight into the twiddles, kept more values than the registers hold.)
TESSALY_FFT_INLINE void forwardTwiddle (const RealTwiddleSteps& s, const double* zre, const double* zim) noexcept
{
    const int nc = s.half / 2;
    s.re[0] = (float) (zre[0] + zim[0]);
    s.re[s.half] = (float) (zre[0] - zim[0]);
    s.im[0] = 0.0f;
    s.im[s.half] = 0.0f;
    s.re[nc] = (float) zre[nc];
    s.im[nc] = (float) -zim[nc];
    forwardTwiddlePair<false> (s, 1, loadSplitLanes<double, false> (zre, zim, 1), loadSplitLanes<double, false> (zre, zim, s.half - 1));
    const auto step = [&] (int k) {
        return forwardTwiddleKeep<true> (s, k, loadSplitLanes<Double2, true> (zre, zim, k),
                                         loadSplitLanes<Double2, false> (zre, zim, s.half - k - 1));
    };
    int k = 2;
    if (k + 1 < nc)
    {
        forwardTwiddlePair<true> (s, k, loadSplitLanes<Double2, true> (zre, zim, k), loadSplitLanes<Double2, false> (zre, zim, s.half - k - 1));
        k += 2;
    }
    for (; k + 3 < nc; k += 4)
    {
        const Split lower = step (k), upper = step (k + 2);
        narrowReversed (s.re + s.half - k - 3, upper.re, lower.re);
        narrowReversed (s.im + s.half - k - 3, upper.im, lower.im);
    }
}

template <typename T>
TESSALY_FFT_INLINE T widenLanes (const float* p) noexcept
{
    if constexpr (sizeof (T) == sizeof (double))
        return (double) *p;
    else
        return widen2 (p);
}

// v's lanes in reverse order at p: two stores of one double each, which need no shuffle (the
// compiler would merge plain stores into a shuffle and one store).
TESSALY_FFT_INLINE void storeReversed (double* p, Double2 v) noexcept
{
#if defined(__SSE2__)
    asm ("movlpd %2, %0\n\tmovhpd %2, %1" : "=m" (p[1]), "=m" (p[0]) : "x" (v));
#else
    p[1] = v[0];
    p[0] = v[1];
#endif
}

TESSALY_FFT_INLINE void storeReversed (double* p, double v) noexcept { *p = v; }

// The interleaved form's realInverseTwiddleFrom for the pairs k and N/2 - k of the lanes (k
// ascending), into the natural order in split form.
template <bool alignedK, typename T>
TESSALY_FFT_INLINE void inverseTwiddlePair (const double* reals, const double* cosines, int half, double* nre, double* nim,
                                            const float* re, const float* im, int k) noexcept
{
    const int m = half - k - (int) (sizeof (T) / sizeof (double) - 1);
    const T zr = widenLanes<T> (re + k), zi = negated (widenLanes<T> (im + k));
    // The mirror as read; the mirror itself is its conjugate.
    const T mr = reversed (widenLanes<T> (re + m)), mi = reversed (widenLanes<T> (im + m));
    const T gr = loadLanes<T, alignedK> (reals + k), gi = loadLanes<T, alignedK> (cosines + k);
    const T dr = zr - mr, di = zi - mi;
    const T tr = dr * gr + di * gi, ti = di * gr - dr * gi;
    if constexpr (alignedK)
    {
        storeAligned (nre + k, zr - tr);
        storeAligned (nim + k, zi - ti);
    }
    else
    {
        storeReversed (nre + k, reversed (zr - tr));
        storeReversed (nim + k, reversed (zi - ti));
    }
    storeReversed (nre + m, mr + tr);
    storeReversed (nim + m, negated (mi) - ti);
}

// The pre-twiddle, k and k + 1 at a time from k = 2; k = 1 goes alone.
TESSALY_FFT_INLINE void inverseTwiddle (const R4FftKernelData& d, double* nre, double* nim, const float* re, const float* im) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    const double* reals = d.realTwiddleReals;
    const double* cosines = d.cosines;
    const double h = 0.5 * ((double) re[0] - (double) re[half]);
    nre[0] = (double) re[0] - h;
    nim[0] = h;
    nre[nc] = re[nc];
    nim[nc] = -(double) im[nc];

    inverseTwiddlePair<false, double> (reals, cosines, half, nre, nim, re, im, 1);
    for (int k = 2; k + 1 < nc; k += 2)
        inverseTwiddlePair<true, Double2> (reals, cosines, half, nre, nim, re, im, k);
}

// The work buffer's areas: the transform's real and imaginary parts, then the inverse's natural
// order, each N/2 doubles and kSplitGap apart.
struct WorkAreas
{
    double* re;
    double* im;
    double* naturalRe;
    double* naturalIm;
};

TESSALY_FFT_INLINE WorkAreas workAreas (const R4FftKernelData& d) noexcept
{
    const int stride = d.length / 2 + kSplitGap;
    double* re = d.buffer;
    return { re, re + stride, re + 2 * stride, re + 3 * stride };
}
} // namespace

void splitForward (const R4FftKernelData& d, const float* input, float* re, float* im) noexcept
{
    const WorkAreas w = workAreas (d);
    double* are = w.re;
    double* aim = w.im;
    firstStage<false, false> (d, SampleSource (input, d.length / 8), are, aim);
    int span = middleStages<false> (d, are, aim, 4);
    if (8 * span == d.length / 2)
    {
        lastRadix4Stage<false> (d, are, aim, span);
        span *= 4;
    }
    const RealTwiddleSteps steps { d.realTwiddleReals, d.cosines, re, im, d.length / 2 };
    topStage<false> (d, are, aim, span, InPlace { are, aim, 0, span });
    forwardTwiddle (steps, are, aim);
}

void splitInverse (const R4FftKernelData& d, float* output, const float* re, const float* im) noexcept
{
    const WorkAreas w = workAreas (d);
    double* are = w.re;
    double* aim = w.im;
    double* nre = w.naturalRe;
    double* nim = w.naturalIm;
    inverseTwiddle (d, nre, nim, re, im);
    // From 2048 points the gather's sources and the stores no longer fit the first-level cache
    // together; halving the stores by transposing the outputs pays for the shuffles there.
    if (d.length >= 2048)
        firstStage<true, true> (d, SplitSource (nre, nim, d.length / 8), are, aim);
    else
        firstStage<true, false> (d, SplitSource (nre, nim, d.length / 8), are, aim);
    int span = middleStages<true> (d, are, aim, 4);
    if (8 * span == d.length / 2)
    {
        lastRadix4Stage<true> (d, are, aim, span);
        span *= 4;
    }
    topStage<true> (d, are, aim, span, Narrowed { output, 2.0 / (double) d.length, 0, span });
}
} // namespace audiofft
