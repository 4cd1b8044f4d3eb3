/*
 * Checks the staged convolver, which runs with a head block size and a tail block size and,
 * depending on impulse length, adds a tail0 stage and a tail stage. Table rows fix how the
 * requested sizes are ordered and rounded and which stages each length brings in, and compare
 * sample-by-sample output with direct convolution. The block path must then reproduce the sample
 * path bit for bit, in runs of any length and in place. Further tests cover trimmed and near-zero
 * impulses, an unloaded convolver, and that neither convolve path allocates.
 */
#include "effects/fftconvolver/ImprovConv.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DirectConvolution.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using fftconvolver::ImprovConv;

// An impulse that decays like a room, so that the tail stages carry real but smaller energy.
std::vector<float> decayingImpulse (size_t n, unsigned seed)
{
    // The decay factor falls from 1 at tap 0 towards exp(-3), about 0.05, at the last tap.
    auto h = randomSignal (n, seed);
    for (size_t i = 0; i < n; ++i)
        h[i] *= std::exp (-3.0f * (float) i / (float) n);
    return h;
}

std::vector<float> runSampleBySample (ImprovConv& c, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        c.convolveSample (&x[i], &y[i]);
    return y;
}

// Runs x through the block path in runs whose lengths cycle through runLengths.
std::vector<float> runInRuns (ImprovConv& c, const std::vector<float>& x, const std::vector<size_t>& runLengths)
{
    std::vector<float> y (x.size());
    size_t done = 0;
    for (size_t r = 0; done < x.size(); ++r)
    {
        // Run lengths cycle, and the last run is cut to what is left.
        const size_t n = std::min (runLengths[r % runLengths.size()], x.size() - done);
        c.convolveBlock (x.data() + done, y.data() + done, n);
        done += n;
    }
    return y;
}

double l1 (const std::vector<float>& h)
{
    double s = 0;
    for (float v : h)
        s += std::fabs (v);
    return s;
}
} // namespace

// Each row runs the input over at least three tail blocks past the impulse, so every stage has
// handed over its buffers several times.
TEST (ImprovConvTest, MatchesDirectConvolution)
{
    struct Row
    {
        const char* name;
        size_t head, tail, impulseLength;
        size_t wantHead, wantTail;
        bool tail0, tailStage;
    };
    // With head 4 and tail 16, tail0 appears once the impulse is longer than one tail block (20
    // but not 16) and the tail stage once it is longer than two (40 but not 32); the system-size
    // rows show the same at 4096 with 5000 and 9000 taps. The smaller request becomes the head,
    // requests round up (3 to 4, 13 to 16), and a head of 0 becomes 1.
    const std::vector<Row> rows {
        { "head only", 4, 16, 10, 4, 16, false, false },
        { "exactly one tail block", 4, 16, 16, 4, 16, false, false },
        { "head and tail 0", 4, 16, 20, 4, 16, true, false },
        { "exactly two tail blocks", 4, 16, 32, 4, 16, true, false },
        { "all three stages", 4, 16, 40, 4, 16, true, true },
        { "long tail, many segments", 4, 16, 150, 4, 16, true, true },
        { "requests swapped", 16, 4, 150, 4, 16, true, true },
        { "requests rounded up", 3, 13, 100, 4, 16, true, true },
        { "head 0 counts as 1", 0, 8, 30, 1, 8, true, true },
        { "equal blocks", 8, 8, 40, 8, 8, true, true },
        { "system sizes, head and tail 0", 128, 4096, 5000, 128, 4096, true, false },
        { "system sizes, all three stages", 128, 4096, 9000, 128, 4096, true, true },
    };

    for (const auto& row : rows)
    {
        const auto h = decayingImpulse (row.impulseLength, (unsigned) row.impulseLength);
        // Input length covers the impulse plus three tail blocks and 7 more: for "long tail, many
        // segments" that is 150 + 48 + 7 = 205 samples.
        const auto x = randomSignal (row.impulseLength + 3 * row.wantTail + 7, 99);
        ImprovConv c;
        ASSERT_TRUE (c.loadImpulse (row.head, row.tail, h.data(), h.size())) << row.name;
        EXPECT_EQ (c.getHeadBlockSize(), row.wantHead) << row.name;
        EXPECT_EQ (c.getTailBlockSize(), row.wantTail) << row.name;
        EXPECT_EQ (c.usesTail0Stage(), row.tail0) << row.name;
        EXPECT_EQ (c.usesTailStage(), row.tailStage) << row.name;

        const auto y = runSampleBySample (c, x);
        const auto want = directConvolution (x, h);
        double worst = 0;
        // worstAt only feeds the failure message, pointing at the sample where the error peaked.
        size_t worstAt = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs (y[i] - want[i]) > worst)
            {
                worst = std::fabs (y[i] - want[i]);
                worstAt = i;
            }
        EXPECT_LE (worst, 2e-6 * (1.0 + l1 (h))) << row.name << ", worst at sample " << worstAt;
    }
}

// Runs of every shape do the same sums in the same order as single samples: a run of 1, runs that
// end mid-partition or straddle head and tail blocks, whole head and tail blocks, and in place.
TEST (ImprovConvTest, BlockPathEqualsSampleBySampleAndDirectConvolution)
{
    struct Row
    {
        const char* name;
        std::vector<size_t> runs;
    };
    // With head 128 and tail 4096, runs of 128 and 4096 fill exactly one head or tail block, 129
    // and 4095 straddle a block boundary, and 5000 spans more than one tail block.
    const std::vector<Row> rows {
        { "runs of 1", { 1 } },
        { "odd runs ending mid-partition", { 7, 61, 200, 3 } },
        { "whole head blocks", { 128 } },
        { "a head block and one more", { 129 } },
        { "host-sized runs", { 480, 512, 1 } },
        { "whole tail blocks", { 4096 } },
        { "runs longer than a tail block", { 5000, 4095 } },
    };

    for (size_t impulseLength : { size_t (100), size_t (4274), size_t (9000) })
    {
        const auto h = decayingImpulse (impulseLength, 11);
        const auto x = randomSignal (impulseLength + 3 * 4096 + 77, 12);
        // The sample-by-sample output is first checked against direct convolution with the usual
        // tolerance, then serves as the exact reference for every run shape.
        ImprovConv reference;
        reference.loadImpulse (128, 4096, h.data(), h.size());
        const auto want = runSampleBySample (reference, x);
        const auto direct = directConvolution (x, h);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (want[i], direct[i], 2e-6 * (1.0 + l1 (h))) << impulseLength << " taps, sample " << i;

        for (const auto& row : rows)
            for (bool inPlace : { false, true })
            {
                ImprovConv c;
                c.loadImpulse (128, 4096, h.data(), h.size());
                std::vector<float> y;
                if (inPlace)
                {
                    y = x;
                    size_t done = 0;
                    for (size_t r = 0; done < y.size(); ++r)
                    {
                        const size_t n = std::min (row.runs[r % row.runs.size()], y.size() - done);
                        c.convolveBlock (y.data() + done, y.data() + done, n);
                        done += n;
                    }
                }
                else
                {
                    y = runInRuns (c, x, row.runs);
                }
                // Exact equality with the sample path, with no tolerance, is required for both the
                // separate and the in-place buffer.
                for (size_t i = 0; i < x.size(); ++i)
                    ASSERT_EQ (y[i], want[i]) << impulseLength << " taps, " << row.name
                                              << (inPlace ? ", in place" : "") << ", sample " << i;
            }
    }
}

TEST (ImprovConvTest, InPlaceEqualsSeparateOutput)
{
    const auto h = decayingImpulse (100, 1);
    const auto x = randomSignal (400, 2);
    ImprovConv separate, inPlace;
    separate.loadImpulse (4, 16, h.data(), h.size());
    inPlace.loadImpulse (4, 16, h.data(), h.size());
    const auto want = runSampleBySample (separate, x);
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Input and output are the same single float, so each call overwrites the very sample it
        // reads.
        float sample = x[i];
        inPlace.convolveSample (&sample, &sample);
        ASSERT_EQ (sample, want[i]) << "sample " << i;
    }
}

// Trailing near-zeros are dropped before the stages are chosen; an impulse of nothing else gives
// silence, and so does a convolver that was never loaded.
TEST (ImprovConvTest, TrimmedAndEmptyImpulses)
{
    auto h = decayingImpulse (20, 3);
    // Trimming the 5e-7 padding leaves 20 taps, which is more than one 16-sample tail block but
    // not more than two.
    h.resize (40, 5e-7f); // looks like three stages, is two
    ImprovConv trimmed;
    trimmed.loadImpulse (4, 16, h.data(), h.size());
    EXPECT_TRUE (trimmed.usesTail0Stage());
    EXPECT_FALSE (trimmed.usesTailStage());

    const std::vector<float> tiny (100, 1e-7f);
    ImprovConv nearZero, neverLoaded;
    // An impulse made only of near-zeros still loads successfully, yet it must produce exact
    // zeros, just like a convolver that was never loaded.
    EXPECT_TRUE (nearZero.loadImpulse (4, 16, tiny.data(), tiny.size()));
    const auto x = randomSignal (100, 4);
    for (ImprovConv* c : { &nearZero, &neverLoaded })
        for (float v : runSampleBySample (*c, x))
            ASSERT_EQ (v, 0.0f);
}

TEST (ImprovConvTest, ConvolveDoesNotAllocate)
{
    const auto h = decayingImpulse (9000, 5);
    const auto x = randomSignal (3 * 4096, 6);
    ImprovConv c;
    c.loadImpulse (128, 4096, h.data(), h.size());
    std::vector<float> y (x.size());

    ScopedAllocationCounter counter;
    // Half the input goes through convolveSample and the other 6144 samples through one
    // convolveBlock call longer than a 4096 tail block, so both paths are counted.
    for (size_t i = 0; i < x.size() / 2; ++i)
        c.convolveSample (&x[i], &y[i]);
    c.convolveBlock (x.data() + x.size() / 2, y.data() + x.size() / 2, x.size() - x.size() / 2);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.deallocations(), 0u);
}
