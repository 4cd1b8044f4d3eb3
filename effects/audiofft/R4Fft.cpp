#include "effects/audiofft/R4Fft.h"

#include <bit>
#include <cmath>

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

// The rotation by the fourth root of unity that the direction implies: +i for the forward
// (positive-exponent) transform, -i for the inverse.
template <bool isInverse>
inline void rotateQuarter (double re, double im, double& outRe, double& outIm) noexcept
{
    if constexpr (isInverse)
    {
        outRe = im;
        outIm = -re;
    }
    else
    {
        outRe = -im;
        outIm = re;
    }
}

// One radix-4 butterfly on the complex points at p0..p3 (each a pointer to re, im), with the group's
// twiddles w1, w2 = w1^2, w3 = w1^3. It is the transpose of two radix-2 steps of the
// remainder-tree transform: sums and differences first, twiddles on the way out.
template <bool isInverse>
inline void butterfly4 (double* p0, double* p1, double* p2, double* p3,
                        double w1r, double w1i, double w2r, double w2i, double w3r, double w3i) noexcept
{
    const double s01r = p0[0] + p1[0], s01i = p0[1] + p1[1];
    const double d01r = p0[0] - p1[0], d01i = p0[1] - p1[1];
    const double s23r = p2[0] + p3[0], s23i = p2[1] + p3[1];
    const double d23r = p2[0] - p3[0], d23i = p2[1] - p3[1];
    double rr, ri;
    rotateQuarter<isInverse> (d23r, d23i, rr, ri);

    p0[0] = s01r + s23r;
    p0[1] = s01i + s23i;

    const double er = s01r - s23r, ei = s01i - s23i;
    p2[0] = w2r * er - w2i * ei;
    p2[1] = w2r * ei + w2i * er;

    const double ur = d01r + rr, ui = d01i + ri;
    p1[0] = w1r * ur - w1i * ui;
    p1[1] = w1r * ui + w1i * ur;

    const double vr = d01r - rr, vi = d01i - ri;
    p3[0] = w3r * vr - w3i * vi;
    p3[1] = w3r * vi + w3i * vr;
}

template <bool isInverse>
inline void butterfly4Plain (double* p0, double* p1, double* p2, double* p3) noexcept
{
    const double s01r = p0[0] + p1[0], s01i = p0[1] + p1[1];
    const double d01r = p0[0] - p1[0], d01i = p0[1] - p1[1];
    const double s23r = p2[0] + p3[0], s23i = p2[1] + p3[1];
    const double d23r = p2[0] - p3[0], d23i = p2[1] - p3[1];
    double rr, ri;
    rotateQuarter<isInverse> (d23r, d23i, rr, ri);
    p0[0] = s01r + s23r;
    p0[1] = s01i + s23i;
    p2[0] = s01r - s23r;
    p2[1] = s01i - s23i;
    p1[0] = d01r + rr;
    p1[1] = d01i + ri;
    p3[0] = d01r - rr;
    p3[1] = d01i - ri;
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

// An index of L bits is split into a high part of floor(L/2) bits and a low part of ceil(L/2)
// bits; reversing it swaps and reverses the parts, so one table of the reversed low parts (at most
// sqrt(N) entries) serves both.
void R4Fft::fillBitReverseOffsets (int complexCount) noexcept
{
    const int bits = std::countr_zero ((unsigned) complexCount);
    const int lowBits = (bits + 1) / 2;
    int* reversed = workArea.data() + 2;
    reversed[0] = 0;
    for (int b = 1; b < (1 << lowBits); ++b)
        reversed[b] = (reversed[b >> 1] >> 1) | ((b & 1) << (lowBits - 1));
}

void R4Fft::bitReversePermute (double* a, int complexCount) const noexcept
{
    const int bits = std::countr_zero ((unsigned) complexCount);
    const int lowBits = (bits + 1) / 2;
    const int highBits = bits / 2;
    const int* reversed = workArea.data() + 2;

    for (int high = 0; high < (1 << highBits); ++high)
    {
        const int reversedHigh = reversed[high] >> (lowBits - highBits);
        for (int low = 0; low < (1 << lowBits); ++low)
        {
            const int x = (high << lowBits) | low;
            const int y = (reversed[low] << highBits) | reversedHigh;
            if (x < y)
            {
                std::swap (a[2 * x], a[2 * y]);
                std::swap (a[2 * x + 1], a[2 * y + 1]);
            }
        }
    }
}

template <bool isInverse>
void R4Fft::radix4FirstStage (double* a) const noexcept
{
    const int groups = (int) (length / 8);
    const double* w = tables.data();
    for (int k = 0; k < groups; ++k)
    {
        const double w1r = w[2 * k];
        const double w1i = isInverse ? -w[2 * k + 1] : w[2 * k + 1];
        const double w2r = w1r * w1r - w1i * w1i, w2i = 2.0 * w1r * w1i;
        const double w3r = w1r * w2r - w1i * w2i, w3i = w1r * w2i + w1i * w2r;
        double* p = a + 8 * k;
        butterfly4<isInverse> (p, p + 2, p + 4, p + 6, w1r, w1i, w2r, w2i, w3r, w3i);
    }
}

template <bool isInverse>
void R4Fft::radix4MiddleStage (double* a, int span) const noexcept
{
    const int complexCount = (int) (length / 2);
    const int groups = complexCount / (4 * span);
    const double* w = tables.data();
    for (int k = 0; k < groups; ++k)
    {
        const double w1r = w[2 * k];
        const double w1i = isInverse ? -w[2 * k + 1] : w[2 * k + 1];
        const double w2r = w1r * w1r - w1i * w1i, w2i = 2.0 * w1r * w1i;
        const double w3r = w1r * w2r - w1i * w2i, w3i = w1r * w2i + w1i * w2r;
        double* p = a + 2 * (4 * span * k);
        for (int j = 0; j < span; ++j)
        {
            double* q = p + 2 * j;
            butterfly4<isInverse> (q, q + 2 * span, q + 4 * span, q + 6 * span,
                                   w1r, w1i, w2r, w2i, w3r, w3i);
        }
    }
}

template <bool isInverse>
void R4Fft::complexTransform (double* a) const noexcept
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
            const double dr = p[0] - q[0], di = p[1] - q[1];
            p[0] += q[0];
            p[1] += q[1];
            q[0] = dr;
            q[1] = di;
        }
    }
}

void R4Fft::complexForward (double* a) const noexcept { complexTransform<false> (a); }
void R4Fft::complexInverse (double* a) const noexcept { complexTransform<true> (a); }

// With Z = the complex transform of z[t] = x[2t] + i x[2t+1] and g = (1 + i e^(i theta)) / 2,
// theta = 2 pi k / N, the spectrum of x at k and N/2 - k follows from t = (Z[k] - conj Z[N/2-k]) g:
// X[k] = Z[k] - t and X[N/2-k] = Z[N/2-k] + conj t (in the conjugate layout kept in a).
void R4Fft::realForwardTwiddle (double* a) const noexcept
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
void R4Fft::realInverseTwiddle (double* a) const noexcept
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

void R4Fft::realTransform (int direction, double* a) const noexcept
{
    const int complexCount = (int) (length / 2);
    if (direction > 0)
    {
        if (length > 4)
        {
            bitReversePermute (a, complexCount);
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
    if (length == 0)
        return;

    double* a = buffer.data();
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

void R4Fft::inverse (float* output, const float* re, const float* im)
{
    if (length == 0)
        return;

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
