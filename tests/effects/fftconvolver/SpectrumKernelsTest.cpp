/*
 * Checks each kernel path's spectrum kernels against plain scalar arithmetic: a complex
 * multiply-accumulate, a direct FIR computed as one dot product per output, and an element-wise
 * sum. The parameterised fixture gives each test the kernel table of one path, and paths the
 * machine cannot run are skipped. Inputs come from fixed seeds, so every run sees the same data.
 */
#include "effects/fftconvolver/SpectrumKernels.h"
#include "tests/support/KernelPathParams.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
using audiofft::KernelPath;

// The convolvers' kernels of every path this processor runs, each against the plain arithmetic.
class SpectrumKernelsPathTest : public ::testing::TestWithParam<KernelPath>
{
protected:
    // Runs before each test body, so the availability check for the path comes before any kernel
    // call below.
    void SetUp() override
    {
        TESSALY_SKIP_UNLESS_AVAILABLE (GetParam());
    }

    // Looked up on each call from the test's parameter, so each instantiation exercises exactly
    // one path's table.
    const fftconvolver::SpectrumKernels& kernels() const { return fftconvolver::spectrumKernels (GetParam()); }
};

// One instantiation per entry of kAllKernelPaths, with test names produced by kernelPathTestName.
INSTANTIATE_TEST_SUITE_P (Paths, SpectrumKernelsPathTest, ::testing::ValuesIn (audiofft::kAllKernelPaths), kernelPathTestName);
} // namespace

// Lengths below, at and past the eight-bin step, so the remainder loop is covered too.
TEST_P (SpectrumKernelsPathTest, MultiplyAccumulateAddsTheComplexProducts)
{
    for (size_t n : { 1, 3, 8, 13, 129 })
    {
        // Distinct seeds give all six arrays different contents. The accumulators start non-zero,
        // so the test can tell adding from overwriting.
        const auto aRe = randomSignal (n, 1), aIm = randomSignal (n, 2);
        const auto bRe = randomSignal (n, 3), bIm = randomSignal (n, 4);
        auto accRe = randomSignal (n, 5), accIm = randomSignal (n, 6);
        // Copied before the call, because the kernel changes accRe and accIm in place.
        const auto startRe = accRe, startIm = accIm;
        kernels().multiplyAccumulateSpectra (accRe.data(), accIm.data(), aRe.data(), aIm.data(), bRe.data(),
                                             bIm.data(), n);
        for (size_t k = 0; k < n; ++k)
        {
            // (a + bi)(c + di) = (ac − bd) + (ad + bc)i, added to the starting value. For example,
            // a = 1+2i and b = 3+4i add −5+10i.
            EXPECT_NEAR (accRe[k], startRe[k] + aRe[k] * bRe[k] - aIm[k] * bIm[k], 1e-6) << "n " << n << ", k " << k;
            EXPECT_NEAR (accIm[k], startIm[k] + aRe[k] * bIm[k] + aIm[k] * bRe[k], 1e-6) << "n " << n << ", k " << k;
        }
    }
}

// Tap counts with and without a half step of eight, each output its own dot product.
TEST_P (SpectrumKernelsPathTest, DirectFirIsADotProductPerOutput)
{
    for (size_t taps : { 8, 16, 24, 136 })
    {
        const size_t count = 21;
        // The window holds taps + count samples, so output i can read window[i] through window[i +
        // taps − 1] without running off the end.
        const auto window = randomSignal (taps + count, 7), reversedTaps = randomSignal (taps, 8);
        // Prefilled with 99, so any output the kernel never writes fails the comparison.
        std::vector<float> out (count, 99.0f);
        kernels().directFir (out.data(), window.data(), reversedTaps.data(), taps, count);
        for (size_t i = 0; i < count; ++i)
        {
            // Summed in double, so the reference's own rounding stays well inside the 1e-5
            // tolerance.
            double want = 0.0;
            for (size_t j = 0; j < taps; ++j)
                want += (double) reversedTaps[j] * window[i + j];
            EXPECT_NEAR (out[i], want, 1e-5) << "taps " << taps << ", i " << i;
        }
    }
}

TEST (SpectrumKernelsTest, AddArraysAddsEveryElement)
{
    for (size_t n : { 1, 3, 4, 5, 129 })
    {
        const auto a = randomSignal (n, 1), b = randomSignal (n, 2);
        std::vector<float> sum (n);
        // Exact equality holds because each element is a single float addition on both sides.
        fftconvolver::addArrays (sum.data(), a.data(), b.data(), n);
        for (size_t k = 0; k < n; ++k)
            EXPECT_EQ (sum[k], a[k] + b[k]) << "n " << n << ", k " << k;
    }
}
