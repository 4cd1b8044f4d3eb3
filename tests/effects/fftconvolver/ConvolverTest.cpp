/*
 * Checks the block convolver against a direct convolution of the same input and impulse, fed
 * through convolveInChunks in chunk patterns that range from single samples to the whole signal.
 * Further tests show that output arrives in the same call as its input and that in-place and
 * separate buffers give identical samples. They also pin down how loadImpulse rounds the block
 * size and trims quiet trailing taps before counting segments. Finally, an empty convolver writes
 * zeros, a reload clears all earlier state, and convolve does not allocate.
 */
#include "effects/fftconvolver/Convolver.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DirectConvolution.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using fftconvolver::Convolver;

// Feeds x through the convolver in chunks whose sizes repeat the pattern.
std::vector<float> convolveInChunks (Convolver& c, const std::vector<float>& x, const std::vector<size_t>& pattern)
{
    std::vector<float> y (x.size(), 0.0f);
    size_t pos = 0, p = 0;
    while (pos < x.size())
    {
        // p cycles through the pattern, and the last chunk is cut to what is left: pattern {
        // 100000 } on 1500 samples gives a single call of 1500.
        const size_t n = std::min (pattern[p++ % pattern.size()], x.size() - pos);
        c.convolve (x.data() + pos, y.data() + pos, n);
        pos += n;
    }
    return y;
}

// FFT rounding is relative to the size of the products being summed.
double tolerance (const std::vector<float>& h)
{
    // Example: an impulse with L1 norm 10 gives 2e-6 * 11 = 2.2e-5; the added 1.0 keeps the bound
    // above zero for very small impulses.
    double l1 = 0;
    for (float v : h)
        l1 += std::fabs (v);
    return 2e-6 * (1.0 + l1);
}
} // namespace

TEST (ConvolverTest, MatchesDirectConvolution)
{
    // Lengths 16/17 and 127/128/129 sit on either side of a segment boundary for blocks 16 and
    // 128, and length 1 is a single tap.
    const std::vector<size_t> impulseLengths { 1, 2, 3, 16, 17, 127, 128, 129, 300, 1000 };
    const std::vector<size_t> blockSizes { 1, 2, 16, 100, 128, 512 };
    const std::vector<std::pair<const char*, std::vector<size_t>>> patterns {
        { "one sample at a time", { 1 } },
        { "whole signal at once", { 100000 } },
        { "ragged", { 1, 7, 64, 200, 3, 129, 2 } },
    };

    const auto x = randomSignal (1500, 11);
    for (size_t length : impulseLengths)
    {
        const auto h = randomSignal (length, (unsigned) length);
        const auto want = directConvolution (x, h);
        for (size_t block : blockSizes)
            for (const auto& [patternName, pattern] : patterns)
            {
                const std::string row = "impulse " + std::to_string (length) + ", block "
                                      + std::to_string (block) + ", " + patternName;
                // Each row gets a fresh convolver, so no state carries over from an earlier row.
                Convolver c;
                ASSERT_TRUE (c.loadImpulse (block, h.data(), h.size())) << row;
                const auto y = convolveInChunks (c, x, pattern);
                double worst = 0;
                for (size_t i = 0; i < x.size(); ++i)
                    worst = std::max (worst, std::fabs (y[i] - want[i]));
                EXPECT_LE (worst, tolerance (h)) << row;
            }
    }
}

// Output for every input sample in the same call: [1] passes the input through from sample 0,
// and [0, 0, 1] delays by exactly two samples, also where the delay crosses a block boundary.
TEST (ConvolverTest, HasNoLatency)
{
    const auto x = randomSignal (64, 5);
    {
        // With one tap and block 4, any latency would show up as a wrong sample from the very
        // first call.
        const float identity[] = { 1.0f };
        Convolver c;
        c.loadImpulse (4, identity, 1);
        for (size_t i = 0; i < x.size(); ++i)
        {
            float y = 0.0f;
            c.convolve (&x[i], &y, 1);
            ASSERT_NEAR (y, x[i], 1e-6) << "identity, sample " << i;
        }
    }
    // Blocks 1 and 2 are shorter than the two-sample delay, so the delayed sample has to come from
    // an earlier block.
    for (size_t block : { 1, 2, 4 })
    {
        const float delay2[] = { 0.0f, 0.0f, 1.0f };
        Convolver c;
        c.loadImpulse (block, delay2, 3);
        for (size_t i = 0; i < x.size(); ++i)
        {
            float y = 0.0f;
            c.convolve (&x[i], &y, 1);
            ASSERT_NEAR (y, i >= 2 ? x[i - 2] : 0.0f, 1e-6) << "delay 2, block " << block << ", sample " << i;
        }
    }
}

TEST (ConvolverTest, InPlaceEqualsSeparateOutput)
{
    const auto h = randomSignal (300, 1);
    const auto x = randomSignal (1000, 2);
    const std::vector<size_t> pattern { 1, 5, 128, 77 };

    Convolver separate, inPlace;
    separate.loadImpulse (64, h.data(), h.size());
    inPlace.loadImpulse (64, h.data(), h.size());
    const auto want = convolveInChunks (separate, x, pattern);

    // ASSERT_EQ below demands bit-identical samples, not merely close ones, when each output
    // overwrites the input it was computed from.
    auto buffer = x;
    size_t pos = 0, p = 0;
    while (pos < buffer.size())
    {
        const size_t n = std::min (pattern[p++ % pattern.size()], buffer.size() - pos);
        inPlace.convolve (buffer.data() + pos, buffer.data() + pos, n);
        pos += n;
    }
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (buffer[i], want[i]) << "sample " << i;
}

TEST (ConvolverTest, LoadRoundsBlockSizeAndTrimsTheImpulse)
{
    struct Row
    {
        const char* name;
        size_t requestedBlock;
        std::vector<float> impulse;
        bool loads;
        size_t blockSize;
        size_t segments;
    };
    // 130 taps whose last two are below 1e-6 in magnitude are trimmed to 128, which is one segment
    // at block 128; the next vector keeps all 130 because 1e-6 is not below the threshold, so it
    // needs two segments.
    std::vector<float> trailingTiny (130, 0.5f);
    trailingTiny[128] = 5e-7f;
    trailingTiny[129] = -5e-7f;
    std::vector<float> trailingAtThreshold (130, 0.5f);
    trailingAtThreshold[129] = 1e-6f;

    // Segments are the trimmed length divided by the block size, rounded up: 300 taps at block 128
    // give 3, and 3 taps at block 1 give 3. Block 0 makes loadImpulse fail, while an all-quiet or
    // absent impulse still loads but reports block size 0 and no segments.
    const std::vector<Row> rows {
        { "block 100 becomes 128", 100, std::vector<float> (300, 0.25f), true, 128, 3 },
        { "block 1 stays 1", 1, { 1.0f, 2.0f, 3.0f }, true, 1, 3 },
        { "block 0 fails", 0, { 1.0f }, false, 0, 0 },
        { "trailing values below 1e-6 do not count", 128, trailingTiny, true, 128, 1 },
        { "a value of exactly 1e-6 counts", 128, trailingAtThreshold, true, 128, 2 },
        { "all below 1e-6 leaves it empty", 128, std::vector<float> (50, 1e-7f), true, 0, 0 },
        { "no impulse at all", 128, {}, true, 0, 0 },
    };

    for (const auto& row : rows)
    {
        Convolver c;
        EXPECT_EQ (c.loadImpulse (row.requestedBlock, row.impulse.data(), row.impulse.size()), row.loads) << row.name;
        EXPECT_EQ (c.getBlockSize(), row.blockSize) << row.name;
        EXPECT_EQ (c.getSegmentCount(), row.segments) << row.name;
    }
}

// An empty convolver (nothing loaded, a failed load, or an impulse of near-zeros) writes zeros,
// also over an output that held something else.
TEST (ConvolverTest, EmptyConvolverOutputsSilence)
{
    const auto x = randomSignal (300, 4);
    const std::vector<float> tiny (40, 1e-7f);
    const float one[] = { 1.0f };

    Convolver neverLoaded, failedLoad, nearZero;
    failedLoad.loadImpulse (0, one, 1);
    nearZero.loadImpulse (16, tiny.data(), tiny.size());
    for (Convolver* c : { &neverLoaded, &failedLoad, &nearZero })
    {
        // Prefilled with 9.0, so an output left untouched fails the check just as a nonzero one
        // would.
        std::vector<float> y (x.size(), 9.0f);
        c->convolve (x.data(), y.data(), y.size());
        for (float v : y)
            ASSERT_EQ (v, 0.0f);
    }
}

// A second load starts from silence: no overlap or old input spectra leak into the new impulse.
TEST (ConvolverTest, ReloadStartsAfresh)
{
    const auto h1 = randomSignal (200, 1);
    const auto h2 = randomSignal (90, 2);
    const auto x = randomSignal (500, 3);

    Convolver reused, fresh;
    reused.loadImpulse (32, h1.data(), h1.size());
    // Running h1 over the input first leaves overlap and input history behind, and the reload must
    // discard both for a to equal b exactly.
    convolveInChunks (reused, x, { 13 });
    reused.loadImpulse (32, h2.data(), h2.size());
    fresh.loadImpulse (32, h2.data(), h2.size());
    const auto a = convolveInChunks (reused, x, { 13 });
    const auto b = convolveInChunks (fresh, x, { 13 });
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i;
}

TEST (ConvolverTest, ConvolveDoesNotAllocate)
{
    const auto h = randomSignal (4274, 1);
    const auto x = randomSignal (600, 2);
    std::vector<float> y (x.size());
    Convolver c;
    c.loadImpulse (128, h.data(), h.size());

    ScopedAllocationCounter counter;
    // Both the one-sample path and a single 300-sample call fall inside the counted scope.
    for (size_t i = 0; i < 300; ++i)
        c.convolve (&x[i], &y[i], 1);
    c.convolve (x.data() + 300, y.data() + 300, 300);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.deallocations(), 0u);
}
