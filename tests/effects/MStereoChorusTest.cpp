/*
 * Tests the stereo chorus through its public processing call and its internal members: line
 * lengths, LFO fields, smoothed depth and mix, and the interpolated read delays. The helpers pin
 * depth and mix with no ramp, run whole buffers through processSample in place, and build unit
 * impulses. With depth 0 each output sample is a plain read of its line, so impulse positions and
 * weights can be predicted exactly. The tests cover construction at 44.1 kHz, cross feedback
 * between the lines, the LFO sweep range, re-preparing at another rate, and non-finite or
 * overflowing input.
 */
#include "effects/MStereoChorus.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Fixed read delays (depth 0) and a fully wet output, so that each output is a line read.
void holdDepthAndMix (MStereoChorus& chorus, float depth, float mix)
{
    // Setting current and target together skips the smoothing ramp; otherwise depth and mix would
    // glide from their constructed 0.5 and the first outputs would not be pure line reads.
    chorus.depth.setCurrentAndTargetValue (depth);
    chorus.mix.setCurrentAndTargetValue (mix);
}

struct StereoRun
{
    std::vector<float> left, right;
};

StereoRun run (MStereoChorus& chorus, const std::vector<float>& left, const std::vector<float>& right)
{
    // The inputs are copied and then processed in place, so the right vector must be at least as
    // long as the left.
    StereoRun out { left, right };
    for (size_t n = 0; n < left.size(); ++n)
        chorus.processSample (out.left[n], out.right[n]);
    return out;
}

std::vector<float> impulseAt0 (size_t n)
{
    std::vector<float> x (n, 0.0f);
    x[0] = 1.0f;
    return x;
}
} // namespace

TEST (MStereoChorusTest, ConstructionPreparesFor44100)
{
    MStereoChorus chorus;
    EXPECT_EQ (chorus.lineLeft.length, 4410);
    EXPECT_EQ (chorus.lineRight.length, 4410);
    EXPECT_EQ (chorus.lfoLeft.frequency, 0.7f);
    EXPECT_EQ (chorus.lfoRight.frequency, 0.9f);
    EXPECT_EQ (chorus.lfoLeft.sampleRate, 44100.0f);
    EXPECT_EQ (chorus.depth.getCurrentValue(), 0.5f);
    EXPECT_EQ (chorus.mix.getTargetValue(), 0.5f);
    // No sample has been processed yet, so no read delay has been computed.
    EXPECT_EQ (chorus.readDelayLeft, 0.0f);
}

TEST (MStereoChorusTest, FixedDelaysSplitAnImpulseByTheirFractions)
{
    // Depth 0: 100 + 0.002 samples on the left, 110 + 0.0015 on the right. A read 0.002 past a
    // whole sample takes 0.998 of that sample and 0.002 of the one before it.
    MStereoChorus chorus;
    holdDepthAndMix (chorus, 0.0f, 1.0f);
    // The same impulse goes into both lines so that both fractional splits can be checked in one
    // run.
    const auto out = run (chorus, impulseAt0 (400), impulseAt0 (400));

    struct Row
    {
        const char* name;
        const std::vector<float>& signal;
        size_t at;
        float expected;
    };
    // The two weights at each delay sum to 1: 0.998 + 0.002 on the left and 0.9985 + 0.0015 on the
    // right.
    const Row rows[] = {
        { "left before the delay", out.left, 99, 0.0f },
        { "left at 100", out.left, 100, 0.998f },
        { "left at 101", out.left, 101, 0.002f },
        { "left after", out.left, 102, 0.0f },
        { "right before the delay", out.right, 109, 0.0f },
        { "right at 110", out.right, 110, 0.9985f },
        { "right at 111", out.right, 111, 0.0015f },
        { "right after", out.right, 112, 0.0f },
    };
    for (const Row& row : rows)
        EXPECT_NEAR (row.signal[row.at], row.expected, 2e-4f) << row.name;
    // The expected delay is summed in double and then rounded to float, because the exact
    // comparison needs that same rounding.
    EXPECT_EQ (chorus.readDelayLeft, (float) ((double) 100.0f + 0.002));
    EXPECT_EQ (chorus.readDelayRight, (float) ((double) 110.0f + 0.0015));
}

TEST (MStereoChorusTest, CrossFeedbackCarriesEachLineIntoTheOther)
{
    // An impulse on the left only: the left output repeats it at 100; the right line takes 0.45 of
    // that and repeats it 110 later; that comes back to the left line another 100 later.
    MStereoChorus chorus;
    holdDepthAndMix (chorus, 0.0f, 1.0f);
    const auto out = run (chorus, impulseAt0 (600), std::vector<float> (600, 0.0f));

    auto sum = [] (const std::vector<float>& v, size_t from, size_t to) {
        float s = 0.0f;
        for (size_t i = from; i < to; ++i)
            s += v[i];
        return s;
    };
    EXPECT_EQ (sum (out.right, 0, 210), 0.0f) << "nothing on the right before both delays";
    // The first right output comes at 100 + 110 = 210, scaled by 0.45 and by both whole-sample
    // weights, 0.998 × 0.9985.
    EXPECT_NEAR (out.right[210], 0.45f * 0.998f * 0.9985f, 2e-4f);
    // Samples 210 to 212 together hold every fractional piece of this path, so their sum is the
    // full 0.45.
    EXPECT_NEAR (sum (out.right, 210, 213), 0.45f, 1e-4f); // positions near the line end carry float steps of 5e-4
    // On the left, nothing follows the echo at 100–101 until the path comes back at 100 + 110 +
    // 100 = 310.
    EXPECT_EQ (sum (out.left, 102, 310), 0.0f);
    EXPECT_NEAR (sum (out.left, 310, 314), 0.45f * 0.45f, 1e-4f);
}

TEST (MStereoChorusTest, FullDepthSweepsTwoHundredSamplesBeyondTheCentre)
{
    MStereoChorus chorus;
    holdDepthAndMix (chorus, 1.0f, 0.5f);
    float lowest = 1e9f, highest = -1e9f;
    // Three seconds at 0.7 Hz is about 2.1 LFO cycles, enough to reach both ends of the sweep.
    for (int n = 0; n < 3 * 44100; ++n)
    {
        float l = 0.0f, r = 0.0f;
        chorus.processSample (l, r);
        lowest = std::min (lowest, chorus.readDelayLeft);
        highest = std::max (highest, chorus.readDelayLeft);
    }
    // The left delay swings from 1 to 201 samples above its fixed 100.002 at full depth.
    EXPECT_NEAR (lowest, 100.002f + 1.0f, 0.01f);
    EXPECT_NEAR (highest, 100.002f + 201.0f, 0.01f);
}

TEST (MStereoChorusTest, PrepareForANewRateResumesSilentAtTheRestingRates)
{
    MStereoChorus chorus;
    // The left rate is changed so the test can show that prepare puts it back to 0.7 Hz.
    chorus.lfoLeft.setFrequency (3.0f);
    std::vector<float> noise (2000);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (auto& v : noise)
        v = dist (rng);
    run (chorus, noise, noise);
    const float phase = chorus.lfoLeft.phase;

    chorus.prepare (96000.0f);
    EXPECT_EQ (chorus.lineLeft.length, 9600);
    EXPECT_EQ (chorus.lfoLeft.frequency, 0.7f);
    EXPECT_EQ (chorus.lfoRight.frequency, 0.9f);
    // The increment is frequency × 2π / rate, here 0.7 × 2π / 96000.
    EXPECT_FLOAT_EQ (chorus.lfoLeft.increment, 0.7f * chorus.lfoLeft.twoPi / 96000.0f);
    EXPECT_EQ (chorus.lfoLeft.phase, phase) << "phases run on";
    EXPECT_EQ (chorus.readDelayLeft, 0.0f);
    // Every cell of the new 9600-cell line must be zero, so no noise from before the prepare is
    // left.
    EXPECT_TRUE (std::all_of (chorus.lineLeft.samples, chorus.lineLeft.samples + 9600, [] (float v) { return v == 0.0f; }));

    // Silence in, silence out, without allocating.
    ScopedAllocationCounter counter;
    for (int n = 0; n < 1000; ++n)
    {
        float l = 0.0f, r = 0.0f;
        chorus.processSample (l, r);
        ASSERT_EQ (l, 0.0f);
        ASSERT_EQ (r, 0.0f);
    }
    EXPECT_EQ (counter.allocations(), 0u);

    // Rates too low for a line, or not rates at all, leave empty lines that read silence.
    for (float bad : { 5.0f, 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        chorus.prepare (bad);
        EXPECT_EQ (chorus.lineLeft.length, 0) << bad;
        float l = 0.5f, r = 0.5f;
        chorus.processSample (l, r);
        // Only finiteness is required here, since an empty line has no defined wet value.
        EXPECT_TRUE (std::isfinite (l) && std::isfinite (r)) << bad;
    }
}

TEST (MStereoChorusTest, NonFiniteInputDoesNotStayInTheLines)
{
    MStereoChorus chorus;
    // A nonzero depth keeps the LFO moving the reads while the bad values pass through.
    holdDepthAndMix (chorus, 0.7f, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    float l = nan, r = inf;
    chorus.processSample (l, r);
    // A NaN or infinite input gives silence on both channels.
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
    for (int n = 0; n < 5; ++n)
    {
        float a = 3.0e38f, b = -3.0e38f; // their sums with the feedback overflow
        chorus.processSample (a, b);
    }
    for (int n = 0; n < 5000; ++n)
    {
        float a = 0.0f, b = 0.0f;
        chorus.processSample (a, b);
        ASSERT_TRUE (std::isfinite (a) && std::isfinite (b)) << n;
    }
    // Every cell of both lines is scanned, so a bad value stored anywhere fails the test.
    for (int i = 0; i < chorus.lineLeft.length; ++i)
        ASSERT_TRUE (std::isfinite (chorus.lineLeft.samples[i]) && std::isfinite (chorus.lineRight.samples[i])) << i;
}
