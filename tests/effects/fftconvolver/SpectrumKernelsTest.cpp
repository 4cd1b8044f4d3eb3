#include "effects/fftconvolver/SpectrumKernels.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
} // namespace

// Lengths below, at and past the four-bin step, so the remainder loop is covered too.
TEST (SpectrumKernelsTest, MultiplyAccumulateAndAddCoverTheRemainderBins)
{
    for (size_t n : { 1, 3, 4, 5, 129 })
    {
        const auto aRe = randomSignal (n, 1), aIm = randomSignal (n, 2);
        const auto bRe = randomSignal (n, 3), bIm = randomSignal (n, 4);
        auto accRe = randomSignal (n, 5), accIm = randomSignal (n, 6);
        const auto startRe = accRe, startIm = accIm;
        fftconvolver::multiplyAccumulateSpectra (accRe.data(), accIm.data(), aRe.data(), aIm.data(),
                                                 bRe.data(), bIm.data(), n);
        std::vector<float> sum (n);
        fftconvolver::addArrays (sum.data(), aRe.data(), bRe.data(), n);
        for (size_t k = 0; k < n; ++k)
        {
            EXPECT_NEAR (accRe[k], startRe[k] + aRe[k] * bRe[k] - aIm[k] * bIm[k], 1e-6) << "n " << n << ", k " << k;
            EXPECT_NEAR (accIm[k], startIm[k] + aRe[k] * bIm[k] + aIm[k] * bRe[k], 1e-6) << "n " << n << ", k " << k;
            EXPECT_EQ (sum[k], aRe[k] + bRe[k]) << "n " << n << ", k " << k;
        }
    }
}
