#include "effects/audiofft/R4Fft.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/KernelPathParams.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using audiofft::KernelPath;
using audiofft::R4Fft;

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// cos and sin of 2 pi m / n for m < n, in long double.
struct UnitCircle
{
    explicit UnitCircle (size_t n) : cosines (n), sines (n)
    {
        for (size_t m = 0; m < n; ++m)
        {
            const long double angle = 2.0L * kPi * (long double) m / (long double) n;
            cosines[m] = std::cos (angle);
            sines[m] = std::sin (angle);
        }
    }
    std::vector<long double> cosines, sines;
};

// The obvious O(N^2) transform with the negative exponent, in long double.
void naiveForward (const std::vector<float>& x, std::vector<long double>& re, std::vector<long double>& im)
{
    const size_t n = x.size();
    const UnitCircle circle (n);
    re.assign (n / 2 + 1, 0.0L);
    im.assign (n / 2 + 1, 0.0L);
    for (size_t k = 0; k <= n / 2; ++k)
        for (size_t j = 0; j < n; ++j)
        {
            const size_t m = (j * k) % n;
            re[k] += x[j] * circle.cosines[m];
            im[k] -= x[j] * circle.sines[m];
        }
}

// The real signal whose half spectrum is (re, im), ignoring im[0] and im[N/2] as a real signal must.
std::vector<long double> naiveInverse (const std::vector<float>& re, const std::vector<float>& im, size_t n)
{
    const UnitCircle circle (n);
    std::vector<long double> x (n);
    for (size_t j = 0; j < n; ++j)
    {
        long double sum = re[0] + ((j % 2 == 0) ? re[n / 2] : -re[n / 2]);
        for (size_t k = 1; k < n / 2; ++k)
        {
            const size_t m = (j * k) % n;
            sum += 2.0L * (re[k] * circle.cosines[m] - im[k] * circle.sines[m]);
        }
        x[j] = sum / (long double) n;
    }
    return x;
}

std::vector<size_t> allLengths()
{
    std::vector<size_t> lengths;
    for (size_t n = 2; n <= 4096; n *= 2)
        lengths.push_back (n);
    return lengths;
}

// The transforms of every kernel path this processor runs; each builds its stages from its own
// vectors, so each is checked against the naive transform on its own.
class R4FftPathTest : public ::testing::TestWithParam<KernelPath>
{
protected:
    void SetUp() override
    {
        TESSALY_SKIP_UNLESS_AVAILABLE (GetParam());
    }

    R4Fft transformOfLength (size_t n) const
    {
        R4Fft fft;
        EXPECT_TRUE (fft.setKernelPath (GetParam()));
        fft.setLength (n);
        return fft;
    }
};

INSTANTIATE_TEST_SUITE_P (Paths, R4FftPathTest, ::testing::ValuesIn (audiofft::kAllKernelPaths), kernelPathTestName);
} // namespace

// Every bin against the naive transform. The float output rounds each bin to about 6e-8 of its
// size, and no bin exceeds the signal's L1 norm, so a bound of 2e-7 of the L1 norm leaves room
// for rounding but not for any wrong twiddle, permutation or sign.
TEST_P (R4FftPathTest, ForwardMatchesNaiveDftAtEveryLength)
{
    for (size_t n : allLengths())
    {
        SCOPED_TRACE ("N = " + std::to_string (n));
        const auto x = randomSignal (n, (unsigned) n);
        R4Fft fft = transformOfLength (n);
        ASSERT_EQ (fft.getLength(), n);
        std::vector<float> re (n / 2 + 1, 99.0f), im (n / 2 + 1, 99.0f);
        fft.forward (x.data(), re.data(), im.data());

        std::vector<long double> wantRe, wantIm;
        naiveForward (x, wantRe, wantIm);
        long double l1 = 0;
        for (float v : x)
            l1 += std::fabs (v);

        long double worst = 0;
        for (size_t k = 0; k <= n / 2; ++k)
            worst = std::max ({ worst, std::fabs (wantRe[k] - re[k]), std::fabs (wantIm[k] - im[k]) });
        EXPECT_LE ((double) (worst / l1), 2e-7);
        EXPECT_EQ (im[0], 0.0f);
        EXPECT_EQ (im[n / 2], 0.0f);
    }
}

// A random half spectrum with garbage in im[0] and im[N/2]: the inverse must ignore both and
// produce the real signal with that spectrum, scaled by 1/N.
TEST_P (R4FftPathTest, InverseMatchesNaiveInverseAndIgnoresEdgeImaginaryParts)
{
    for (size_t n : allLengths())
    {
        SCOPED_TRACE ("N = " + std::to_string (n));
        auto re = randomSignal (n / 2 + 1, (unsigned) n + 1);
        auto im = randomSignal (n / 2 + 1, (unsigned) n + 2);
        im[0] = 123.0f;
        im[n / 2] = -456.0f;
        R4Fft fft = transformOfLength (n);
        std::vector<float> y (n);
        fft.inverse (y.data(), re.data(), im.data());

        const auto want = naiveInverse (re, im, n);
        long double l1 = 0;
        for (size_t k = 0; k <= n / 2; ++k)
            l1 += std::fabs (re[k]) + std::fabs (im[k]);
        long double worst = 0;
        for (size_t j = 0; j < n; ++j)
            worst = std::max (worst, std::fabs (want[j] - y[j]));
        EXPECT_LE ((double) (worst * n / l1), 4e-7);
    }
}

TEST_P (R4FftPathTest, InverseOfForwardReturnsTheInput)
{
    for (size_t n : allLengths())
    {
        SCOPED_TRACE ("N = " + std::to_string (n));
        const auto x = randomSignal (n, 7);
        R4Fft fft = transformOfLength (n);
        std::vector<float> re (n / 2 + 1), im (n / 2 + 1), y (n);
        fft.forward (x.data(), re.data(), im.data());
        fft.inverse (y.data(), re.data(), im.data());
        for (size_t j = 0; j < n; ++j)
            ASSERT_NEAR (y[j], x[j], 3e-7) << "j = " << j;
    }
}

TEST_P (R4FftPathTest, KnownSpectra)
{
    for (size_t n : { size_t (2), size_t (4), size_t (8), size_t (16), size_t (256) })
    {
        SCOPED_TRACE ("N = " + std::to_string (n));
        R4Fft fft = transformOfLength (n);
        std::vector<float> x (n, 0.0f), re (n / 2 + 1), im (n / 2 + 1);

        x[0] = 1.0f;
        fft.forward (x.data(), re.data(), im.data());
        for (size_t k = 0; k <= n / 2; ++k)
        {
            EXPECT_NEAR (re[k], 1.0f, 1e-7) << "impulse at 0, k = " << k;
            EXPECT_NEAR (im[k], 0.0f, 1e-7) << "impulse at 0, k = " << k;
        }

        x[0] = 0.0f;
        x[1] = 1.0f;
        fft.forward (x.data(), re.data(), im.data());
        for (size_t k = 0; k <= n / 2; ++k)
        {
            const double angle = 2.0 * M_PI * (double) k / (double) n;
            EXPECT_NEAR (re[k], std::cos (angle), 1e-7) << "impulse at 1, k = " << k;
            EXPECT_NEAR (im[k], -std::sin (angle), 1e-7) << "impulse at 1, k = " << k;
        }

        std::fill (x.begin(), x.end(), 0.25f);
        fft.forward (x.data(), re.data(), im.data());
        EXPECT_FLOAT_EQ (re[0], 0.25f * (float) n);
        for (size_t k = 1; k <= n / 2; ++k)
            EXPECT_NEAR (std::hypot (re[k], im[k]), 0.0, 1e-6) << "constant, k = " << k;

        for (size_t j = 0; j < n; ++j)
            x[j] = (j % 2 == 0) ? 1.0f : -1.0f;
        fft.forward (x.data(), re.data(), im.data());
        EXPECT_FLOAT_EQ (re[n / 2], (float) n);
        for (size_t k = 0; k < n / 2; ++k)
            EXPECT_NEAR (std::hypot (re[k], im[k]), 0.0, 1e-6) << "alternating, k = " << k;
    }
}

TEST (R4FftTest, TwoPointTransformIsSumAndDifference)
{
    R4Fft fft;
    fft.setLength (2);
    const float x[2] = { 3.0f, 5.0f };
    float re[2], im[2], y[2];
    fft.forward (x, re, im);
    EXPECT_EQ (re[0], 8.0f);
    EXPECT_EQ (re[1], -2.0f);
    fft.inverse (y, re, im);
    EXPECT_EQ (y[0], 3.0f);
    EXPECT_EQ (y[1], 5.0f);
}

// The same length again costs nothing; a new length, or 0 and back, rebuilds everything; lengths
// the transform cannot do leave it empty and its transforms write nothing.
TEST (R4FftTest, SetLengthLifecycle)
{
    R4Fft fft;
    EXPECT_EQ (fft.getLength(), 0u);
    fft.setLength (256);
    {
        ScopedAllocationCounter counter;
        fft.setLength (256);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    const auto check = [&fft] (size_t n, const char* what)
    {
        SCOPED_TRACE (what);
        ASSERT_EQ (fft.getLength(), n);
        const auto x = randomSignal (n, 3);
        std::vector<float> re (n / 2 + 1), im (n / 2 + 1);
        fft.forward (x.data(), re.data(), im.data());
        std::vector<long double> wantRe, wantIm;
        naiveForward (x, wantRe, wantIm);
        for (size_t k = 0; k <= n / 2; ++k)
        {
            ASSERT_NEAR ((double) wantRe[k], re[k], 1e-4) << "k = " << k;
            ASSERT_NEAR ((double) wantIm[k], im[k], 1e-4) << "k = " << k;
        }
    };
    check (256, "same length twice");
    fft.setLength (64);
    check (64, "shrunk to 64");
    fft.setLength (0);
    EXPECT_EQ (fft.getLength(), 0u);
    fft.setLength (256);
    check (256, "released and rebuilt");

    for (size_t bad : { size_t (1), size_t (3), size_t (100) })
    {
        fft.setLength (bad);
        EXPECT_EQ (fft.getLength(), 0u) << "length " << bad;
        float x[4] = { 1, 2, 3, 4 }, re[3] = { 7, 7, 7 }, im[3] = { 7, 7, 7 };
        fft.forward (x, re, im);
        EXPECT_EQ (re[0], 7.0f) << "length " << bad;
    }
}

TEST (R4FftTest, TransformsDoNotAllocate)
{
    for (size_t n : { size_t (2), size_t (8), size_t (256), size_t (4096) })
    {
        R4Fft fft;
        fft.setLength (n);
        const auto x = randomSignal (n, 1);
        std::vector<float> re (n / 2 + 1), im (n / 2 + 1), y (n);
        ScopedAllocationCounter counter;
        fft.forward (x.data(), re.data(), im.data());
        fft.inverse (y.data(), re.data(), im.data());
        EXPECT_EQ (counter.allocations(), 0u) << "N = " << n;
        EXPECT_EQ (counter.deallocations(), 0u) << "N = " << n;
    }
}

// A new transform runs on the widest path; it changes to any path the processor has and refuses
// the others, keeping what it had.
TEST (R4FftTest, KernelPathIsTheWidestUnlessToldAndOnlyAnAvailableOne)
{
    R4Fft fft;
    EXPECT_EQ (fft.getKernelPath(), audiofft::widestKernelPath());
    EXPECT_TRUE (audiofft::isKernelPathAvailable (KernelPath::sse2));
    for (KernelPath path : audiofft::kAllKernelPaths)
    {
        SCOPED_TRACE (audiofft::kernelPathName (path));
        const KernelPath before = fft.getKernelPath();
        const bool available = audiofft::isKernelPathAvailable (path);
        EXPECT_EQ (fft.setKernelPath (path), available);
        EXPECT_EQ (fft.getKernelPath(), available ? path : before);
    }
}
