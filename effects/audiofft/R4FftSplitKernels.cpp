#include "effects/audiofft/R4FftKernels.h"

#include "effects/audiofft/KernelTargets.h"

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
TESSALY_FFT_INLINE void store2 (double* p, Double2 v) noexcept { storeVector (p, v); }
TESSALY_FFT_INLINE Double2 swapped (Double2 v) noexcept { return __builtin_shufflevector (v, v, 1, 0); }

// The two low floats of v, widened: one instruction with SSE2, where the compiler's own
// conversion takes one per float.
TESSALY_FFT_INLINE Double2 widenLow (Float4 v) noexcept
{
#if defined(__SSE2__)
    return (Double2) _mm_cvtps_pd ((__m128) v);
#else
    return __builtin_convertvector (__builtin_shufflevector (v, v, 0, 1), Double2);
#endif
}

// Two floats, widened.
TESSALY_FFT_INLINE Double2 widen2 (const float* p) noexcept
{
#if defined(__SSE2__)
    return (Double2) _mm_cvtps_pd (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p)));
#else
    return __builtin_convertvector (loadVector<Float2> (p), Double2);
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

// Two complex numbers, one per lane.
struct Split
{
    Double2 re, im;
};

TESSALY_FFT_INLINE Split operator+ (Split a, Split b) noexcept { return { a.re + b.re, a.im + b.im }; }
TESSALY_FFT_INLINE Split operator- (Split a, Split b) noexcept { return { a.re - b.re, a.im - b.im }; }

TESSALY_FFT_INLINE Split loadSplit (const double* re, const double* im, int index) noexcept
{
    return { load2 (re + index), load2 (im + index) };
}

TESSALY_FFT_INLINE void storeSplit (double* re, double* im, int index, Split v) noexcept
{
    store2 (re + index, v.re);
    store2 (im + index, v.im);
}

// x w, or for the inverse x conj(w): (xr wr -+ xi wi, xi wr +- xr wi), the terms in the order
// and with the rounding of the interleaved x (wr, wr) + (xi, xr) (-+wi, +-wi).
template <bool isInverse>
TESSALY_FFT_INLINE Split multiply (Split x, const Split& w) noexcept
{
    if constexpr (isInverse)
        return { x.re * w.re + x.im * w.im, x.im * w.re - x.re * w.im };
    else
        return { x.re * w.re - x.im * w.im, x.im * w.re + x.re * w.im };
}

// d + r and d - r, where r is t turned by the direction's quarter turn (+i t forward, -i t
// inverse): a negated part added is the same as that part subtracted.
template <bool isInverse>
TESSALY_FFT_INLINE Split plusTurned (Split d, Split t) noexcept
{
    if constexpr (isInverse)
        return { d.re + t.im, d.im - t.re };
    else
        return { d.re - t.im, d.im + t.re };
}

template <bool isInverse>
TESSALY_FFT_INLINE Split minusTurned (Split d, Split t) noexcept
{
    if constexpr (isInverse)
        return { d.re - t.im, d.im + t.re };
    else
        return { d.re + t.im, d.im - t.re };
}

struct SplitTwiddles
{
    Split w1, w2, w3;
};

// The radix-4 butterfly of x0 ... x3, with the group's twiddles w or (plain) none; output m goes
// to out.put (m, value) as soon as it is known, which keeps fewer registers busy.
template <bool isInverse, bool plain, typename Output>
TESSALY_FFT_INLINE void butterfly4 (Split x0, Split x1, Split x2, Split x3, const SplitTwiddles& w, const Output& out) noexcept
{
    const Split s01 = x0 + x1, d01 = x0 - x1;
    const Split s23 = x2 + x3, t = x2 - x3;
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

// The twiddles of groups k and k + N/16, one per lane (the first stage), or of group k in both.
template <bool sameGroup>
TESSALY_FFT_INLINE SplitTwiddles groupTwiddles (const R4FftKernelData& d, int k) noexcept
{
    const double* p = d.groupTwiddles + 12 * k;
    Double2 parts[6];
    for (int n = 0; n < 6; ++n)
        parts[n] = sameGroup ? Double2 { p[2 * n], p[2 * n] } : load2 (p + 2 * n);
    return { { parts[0], parts[1] }, { parts[2], parts[3] }, { parts[4], parts[5] } };
}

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
        const SplitTwiddles w = groupTwiddles<true> (d, k);
        const int first = 4 * span * k;
        for (int j = first; j < first + span; j += 2)
            butterfly4<isInverse, false> (loadSplit (re, im, j), loadSplit (re, im, j + span), loadSplit (re, im, j + 2 * span),
                                          loadSplit (re, im, j + 3 * span), w, InPlace { re, im, j, span });
    }
}

// The last radix-4 stage when a radix-2 stage follows: two groups, the first with twiddles of 1.
// (The two stages in one pass would need sixteen registers for the points and six more for the
// twiddles.)
template <bool isInverse>
TESSALY_FFT_INLINE void lastRadix4Stage (const R4FftKernelData& d, double* re, double* im, int span) noexcept
{
    for (int j = 0; j < span; j += 2)
        butterfly4<isInverse, true> (loadSplit (re, im, j), loadSplit (re, im, j + span), loadSplit (re, im, j + 2 * span),
                                     loadSplit (re, im, j + 3 * span), SplitTwiddles {}, InPlace { re, im, j, span });
    const SplitTwiddles w = groupTwiddles<true> (d, 1);
    for (int j = 4 * span; j < 5 * span; j += 2)
        butterfly4<isInverse, false> (loadSplit (re, im, j), loadSplit (re, im, j + span), loadSplit (re, im, j + 2 * span),
                                      loadSplit (re, im, j + 3 * span), w, InPlace { re, im, j, span });
}

// The top radix-4 stage (4 span == N/2) or radix-2 stage (2 span == N/2), span >= 4; out gives
// the place and the stride (span).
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

// The stages after the first: as laterStages in the interleaved form.
template <bool isInverse, typename Output>
TESSALY_FFT_INLINE void laterStages (const R4FftKernelData& d, double* re, double* im, const Output& out) noexcept
{
    const int complexCount = d.length / 2;
    int span = 4;
    while (4 * span < complexCount)
    {
        if (8 * span == complexCount)
        {
            lastRadix4Stage<isInverse> (d, re, im, span);
            span *= 4;
            break;
        }
        middleStage<isInverse> (d, re, im, span);
        span *= 4;
    }
    Output top = out;
    top.stride = span;
    topStage<isInverse> (d, re, im, span, top);
}

// The forward transform's input: points p and p + 1 (samples 2p to 2p + 3), widened.
struct SampleSource
{
    const float* samples;

    TESSALY_FFT_INLINE Split pair (int p) const noexcept
    {
        const Float4 f = loadVector<Float4> (samples + 2 * p);
        const Float4 parts = __builtin_shufflevector (f, f, 0, 2, 1, 3);
        return { widenLow (parts), widenLow (__builtin_shufflevector (parts, parts, 2, 3, 2, 3)) };
    }
};

// The inverse's natural order in split form: points p and p + 1.
struct SplitSource
{
    const double* re;
    const double* im;

    TESSALY_FFT_INLINE Split pair (int p) const noexcept { return loadSplit (re, im, p); }
};

// Keeps a butterfly's four outputs for the first stage's transposition.
struct Kept
{
    Split* x;

    TESSALY_FFT_INLINE void put (int m, Split v) const noexcept { x[m] = v; }
};

// The first stage, as in the interleaved form: groups k and k + N/16 side by side, whose points
// are neighbours.
template <bool isInverse, typename Source>
TESSALY_FFT_INLINE void firstStage (const R4FftKernelData& d, const Source& source, double* re, double* im) noexcept
{
    const int quarter = d.length / 8;
    for (int k = 0; k < quarter / 2; ++k)
    {
        const int p = d.bitReversed[4 * k];
        Split x[4];
        butterfly4<isInverse, false> (source.pair (p), source.pair (p + 2 * quarter), source.pair (p + quarter),
                                      source.pair (p + 3 * quarter), groupTwiddles<false> (d, k), Kept { x });
        // Lane by lane: storing halves of registers takes fewer instructions than transposing.
        const int out = 4 * k, other = out + 2 * quarter;
        for (int m = 0; m < 4; ++m)
        {
            re[out + m] = x[m].re[0];
            im[out + m] = x[m].im[0];
            re[other + m] = x[m].re[1];
            im[other + m] = x[m].im[1];
        }
    }
}

// The post-twiddle of the interleaved form's realForwardTwiddleInto, k and k + 1 at a time; its
// X = Z - t and conj X[N/2-k] = Z[N/2-k] + conj t part by part. k = 1 goes alone.
TESSALY_FFT_INLINE void forwardTwiddle (const R4FftKernelData& d, const double* zre, const double* zim, float* re, float* im) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    re[0] = (float) (zre[0] + zim[0]);
    re[half] = (float) (zre[0] - zim[0]);
    im[0] = 0.0f;
    im[half] = 0.0f;
    re[nc] = (float) zre[nc];
    im[nc] = (float) -zim[nc];

    {
        const double zr = zre[1], zi = zim[1], mr = zre[half - 1], mi = zim[half - 1];
        const double gr = 0.5 - d.cosines[nc - 1], gi = d.cosines[1];
        const double dr = zr - mr, di = zi + mi;
        const double tr = dr * gr - di * gi, ti = di * gr + dr * gi;
        re[1] = (float) (zr - tr);
        im[1] = (float) -(zi - ti);
        re[half - 1] = (float) (mr + tr);
        im[half - 1] = (float) -(mi - ti);
    }

    // The factors come from the cosine table as setLength derives them for the interleaved
    // form: gr = 1/2 - c[N/4 - k], gi = c[k]. Reading one table instead of two keeps more of the
    // transform in the first-level cache.
    for (int k = 2; k + 1 < nc; k += 2)
    {
        const int m = half - k - 1;
        const Double2 zr = load2 (zre + k), zi = load2 (zim + k);
        const Double2 mr = swapped (load2 (zre + m)), mi = swapped (load2 (zim + m));
        const Double2 gr = 0.5 - swapped (load2 (d.cosines + nc - k - 1)), gi = load2 (d.cosines + k);
        const Double2 dr = zr - mr, di = zi + mi;
        const Double2 tr = dr * gr - di * gi, ti = di * gr + dr * gi;
        narrow2 (re + k, zr - tr);
        narrow2 (im + k, negated (zi - ti));
        narrow2 (re + m, swapped (mr + tr));
        narrow2 (im + m, swapped (negated (mi - ti)));
    }
}

// The interleaved form's realInverseTwiddleFrom, k and k + 1 at a time, into the natural order in
// split form; the last k goes alone.
TESSALY_FFT_INLINE void inverseTwiddle (const R4FftKernelData& d, double* nre, double* nim, const float* re, const float* im) noexcept
{
    const int half = d.length / 2;
    const int nc = d.length / 4;
    const double h = 0.5 * ((double) re[0] - (double) re[half]);
    nre[0] = (double) re[0] - h;
    nim[0] = h;
    nre[nc] = re[nc];
    nim[nc] = -(double) im[nc];

    int k = 1;
    for (; k + 1 < nc; k += 2)
    {
        const int m = half - k - 1;
        const Double2 zr = widen2 (re + k), zi = negated (widen2 (im + k));
        // The mirror as read; the mirror itself is its conjugate.
        const Double2 mr = swapped (widen2 (re + m)), mi = swapped (widen2 (im + m));
        const Double2 gr = 0.5 - swapped (load2 (d.cosines + nc - k - 1)), gi = load2 (d.cosines + k);
        const Double2 dr = zr - mr, di = zi - mi;
        const Double2 tr = dr * gr + di * gi, ti = di * gr - dr * gi;
        store2 (nre + k, zr - tr);
        store2 (nim + k, zi - ti);
        store2 (nre + m, swapped (mr + tr));
        store2 (nim + m, swapped (negated (mi) - ti));
    }
    for (; k < nc; ++k)
    {
        const double zr = re[k], zi = -(double) im[k];
        const double mr = re[half - k], mi = -(double) im[half - k];
        const double gr = 0.5 - d.cosines[nc - k], gi = d.cosines[k];
        const double dr = zr - mr, di = zi + mi;
        const double tr = dr * gr + di * gi, ti = di * gr - dr * gi;
        nre[k] = zr - tr;
        nim[k] = zi - ti;
        nre[half - k] = mr + tr;
        nim[half - k] = mi - ti;
    }
}
} // namespace

void splitForward (const R4FftKernelData& d, const float* input, float* re, float* im) noexcept
{
    double* are = d.buffer;
    double* aim = are + d.length / 2;
    firstStage<false> (d, SampleSource { input }, are, aim);
    laterStages<false> (d, are, aim, InPlace { are, aim, 0, 0 });
    forwardTwiddle (d, are, aim, re, im);
}

void splitInverse (const R4FftKernelData& d, float* output, const float* re, const float* im) noexcept
{
    double* are = d.buffer;
    double* aim = are + d.length / 2;
    double* nre = d.buffer + d.length;
    double* nim = nre + d.length / 2;
    inverseTwiddle (d, nre, nim, re, im);
    firstStage<true> (d, SplitSource { nre, nim }, are, aim);
    laterStages<true> (d, are, aim, Narrowed { output, 2.0 / (double) d.length, 0, 0 });
}
} // namespace audiofft
