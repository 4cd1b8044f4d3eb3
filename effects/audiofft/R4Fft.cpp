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

TESSALY_FFT_INLINE Complex2 load (const double* p) noexcept
{
    Complex2 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

TESSALY_FFT_INLINE void store (double* p, Complex2 v) noexcept { std::memcpy (p, &v, sizeof v); }

TESSALY_FFT_INLINE Complex2 swapParts (Complex2 v) noexcept { return __builtin_shufflevector (v, v, 1, 0); }

// A twiddle w prepared for products: x w = x (wr, wr) + swap(x) (-wi, wi).
struct Twiddle
{
    Complex2 real;
    Complex2 imag;
};

TESSALY_FFT_INLINE Twiddle makeTwiddle (double wr, double wi) noexcept
{
    return { Complex2 { wr, wr }, Complex2 { -wi, wi } };
}

TESSALY_FFT_INLINE Complex2 multiply (Complex2 x, const Twiddle& w) noexcept
{
    return x * w.real + swapParts (x) * w.imag;
}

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

// The twiddles of one radix-4 group: w1 from the table (conjugated for the inverse), w2 = w1^2,
// w3 = w1^3.
template <bool isInverse>
struct GroupTwiddles
{
    GroupTwiddles (const double* entry) noexcept
    {
        const double w1r = entry[0];
        const double w1i = isInverse ? -entry[1] : entry[1];
        const double w2r = w1r * w1r - w1i * w1i, w2i = 2.0 * w1r * w1i;
        const double w3r = w1r * w2r - w1i * w2i, w3i = w1r * w2i + w1i * w2r;
        w1 = makeTwiddle (w1r, w1i);
        w2 = makeTwiddle (w2r, w2i);
        w3 = makeTwiddle (w3r, w3i);
    }
    Twiddle w1, w2, w3;
};

// One radix-4 butterfly on the complex points at p0..p3. It is the transpose of two radix-2 steps
// of the remainder-tree transform: sums and differences first, twiddles on the way out.
template <bool isInverse>
TESSALY_FFT_INLINE void butterfly4 (double* p0, double* p1, double* p2, double* p3, const GroupTwiddles<isInverse>& w) noexcept
{
    const Complex2 x0 = load (p0), x1 = load (p1), x2 = load (p2), x3 = load (p3);
    const Complex2 s01 = x0 + x1, d01 = x0 - x1;
    const Complex2 s23 = x2 + x3;
    const Complex2 r23 = rotateQuarter<isInverse> (x2 - x3);
    store (p0, s01 + s23);
    store (p2, multiply (s01 - s23, w.w2));
    store (p1, multiply (d01 + r23, w.w1));
    store (p3, multiply (d01 - r23, w.w3));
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
        return;
    }

    workArea.resize (2 + (size_t) std::sqrt ((double) newLength));
    tables.resize (newLength / 2);
    buffer.resize (newLength);
    length = newLength;

    const int nw = (int) (newLength / 4);
    const int nc = nw;
    makeTwiddleTable (nw);
    makeCosineTable (nc);
    fillBitReverseOffsets ((int) (newLength / 2));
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

TESSALY_FFT_INLINE void R4Fft::loadBitReversed (const float* input, double* a, int complexCount) const noexcept
{
    const int bits = std::countr_zero ((unsigned) complexCount);
    const int outerBits = bits / 2;
    const int shift = (bits + 1) / 2 - outerBits;
    const int highShift = bits - outerBits;
    const int outerCount = 1 << outerBits;
    const int* reversed = workArea.data() + 2;

    for (int high = 0; high < outerCount; ++high)
    {
        const int destinationLow = reversed[high] >> shift;
        for (int middle = 0; middle <= shift; ++middle)
        {
            const int middleBits = middle << outerBits;
            const float* source = input + 2 * ((high << highShift) | middleBits);
            for (int low = 0; low < outerCount; ++low)
            {
                const int destination = ((reversed[low] >> shift) << highShift) | middleBits | destinationLow;
                a[2 * destination] = source[2 * low];
                a[2 * destination + 1] = source[2 * low + 1];
            }
        }
    }
}

template <bool isInverse>
TESSALY_FFT_INLINE void R4Fft::radix4FirstStage (double* a) const noexcept
{
    const int groups = (int) (length / 8);
    const double* w = tables.data();
    for (int k = 0; k < groups; ++k)
    {
        const GroupTwiddles<isInverse> twiddles (w + 2 * k);
        double* p = a + 8 * k;
        butterfly4<isInverse> (p, p + 2, p + 4, p + 6, twiddles);
    }
}

template <bool isInverse>
TESSALY_FFT_INLINE void R4Fft::radix4MiddleStage (double* a, int span) const noexcept
{
    const int complexCount = (int) (length / 2);
    const int groups = complexCount / (4 * span);
    const double* w = tables.data();
    for (int k = 0; k < groups; ++k)
    {
        const GroupTwiddles<isInverse> twiddles (w + 2 * k);
        double* p = a + 2 * (4 * span * k);
        for (int j = 0; j < span; ++j)
        {
            double* q = p + 2 * j;
            butterfly4<isInverse> (q, q + 2 * span, q + 4 * span, q + 6 * span, twiddles);
        }
    }
}

template <bool isInverse>
TESSALY_FFT_INLINE void R4Fft::complexTransform (double* a) const noexcept
{
    const int complexCount = (int) (length / 2);
    int span = 1;
    if (complexCount > 4)
    {
        radix4FirstStage<isInverse> (a);
        span = 4;
    }
    while (4 * span < complexCount)
    {
        radix4MiddleStage<isInverse> (a, span);
        span *= 4;
    }

    // The top stage is the one whose twiddles are all 1.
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
}

TESSALY_FFT_INLINE void R4Fft::complexForward (double* a) const noexcept { complexTransform<false> (a); }
TESSALY_FFT_INLINE void R4Fft::complexInverse (double* a) const noexcept { complexTransform<true> (a); }

// With Z = the complex transform of z[t] = x[2t] + i x[2t+1] and g = (1 + i e^(i theta)) / 2,
// theta = 2 pi k / N, the spectrum of x at k and N/2 - k follows from t = (Z[k] - conj Z[N/2-k]) g:
// X[k] = Z[k] - t and X[N/2-k] = Z[N/2-k] + conj t (in the conjugate layout kept in a).
TESSALY_FFT_INLINE void R4Fft::realForwardTwiddle (double* a) const noexcept
{
    const int nc = workArea[1];
    const double* c = tables.data() + workArea[0];
    const int n = (int) length;
    for (int k = 1; k < nc; ++k)
    {
        const int j = 2 * k;
        const int jj = n - j;
        const double gr = 0.5 - c[nc - k];
        const double gi = c[k];
        const double dr = a[j] - a[jj];
        const double di = a[j + 1] + a[jj + 1];
        const double tr = dr * gr - di * gi;
        const double ti = dr * gi + di * gr;
        a[j] -= tr;
        a[j + 1] -= ti;
        a[jj] += tr;
        a[jj + 1] -= ti;
    }
}

// The exact inverse of the post-twiddle: the same step with conj g.
TESSALY_FFT_INLINE void R4Fft::realInverseTwiddle (double* a) const noexcept
{
    const int nc = workArea[1];
    const double* c = tables.data() + workArea[0];
    const int n = (int) length;
    for (int k = 1; k < nc; ++k)
    {
        const int j = 2 * k;
        const int jj = n - j;
        const double gr = 0.5 - c[nc - k];
        const double gi = c[k];
        const double dr = a[j] - a[jj];
        const double di = a[j + 1] + a[jj + 1];
        const double tr = dr * gr + di * gi;
        const double ti = di * gr - dr * gi;
        a[j] -= tr;
        a[j + 1] -= ti;
        a[jj] += tr;
        a[jj + 1] -= ti;
    }
}

TESSALY_FFT_INLINE void R4Fft::realTransform (int direction, double* a) const noexcept
{
    const int complexCount = (int) (length / 2);
    if (direction > 0)
    {
        // The forward bit-reversal permutation happened as forward() widened the samples
        // (loadBitReversed); a separate pass over the buffer would only repeat the work.
        if (length > 4)
        {
            complexForward (a);
            realForwardTwiddle (a);
        }
        else if (length == 4)
        {
            complexForward (a);
        }
        const double t = a[0] - a[1];
        a[0] += a[1];
        a[1] = t;
    }
    else
    {
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        if (length > 4)
        {
            realInverseTwiddle (a);
            bitReversePermute (a, complexCount);
            complexInverse (a);
        }
        else if (length == 4)
        {
            // For two complex points the forward and the inverse transform coincide.
            complexForward (a);
        }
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
    if (length > 4)
        loadBitReversed (input, a, (int) (length / 2));
    else
        for (size_t j = 0; j < length; ++j)
            a[j] = input[j];

    realTransform (+1, a);

    const size_t half = length / 2;
    for (size_t k = 0; k < half; ++k)
    {
        re[k] = (float) a[2 * k];
        im[k] = (float) -a[2 * k + 1];
    }
    re[half] = (float) a[1];
    im[0] = 0.0f;
    im[half] = 0.0f;
}

TESSALY_FFT_KERNEL void R4Fft::inverseKernel (float* output, const float* re, const float* im) noexcept
{
    double* a = buffer.data();
    const size_t half = length / 2;
    for (size_t k = 0; k < half; ++k)
    {
        a[2 * k] = re[k];
        a[2 * k + 1] = -(double) im[k];
    }
    a[1] = re[half];

    realTransform (-1, a);

    const double scale = 2.0 / (double) length;
    for (size_t j = 0; j < length; ++j)
        output[j] = (float) (a[j] * scale);
}
} // namespace audiofft
