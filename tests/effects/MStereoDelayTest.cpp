/*
 * Tests the stereo delay: two integer-length circular lines with feedback, whose output copy
 * passes a 12 kHz low-pass and then a 150 Hz high-pass before the dry/wet mix. preparedDelay
 * allocates the delay on the heap and pins the mix with no ramp. Most tests feed samples one at a
 * time through processSample and compare outputLeft and outputRight, often bit for bit, against a
 * reference built in the test. They also read the lengths, write indices, buffers and filters
 * directly. The tests cover converting times to lengths, the echo timing, the 10 ms mix ramp,
 * limits on feedback, non-finite values, index bounds across length changes, and the silence left
 * by prepare and clearState.
 */
#include "effects/MStereoDelay.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
// The delay holds two 6 MB lines; keep it off the stack.
std::unique_ptr<MStereoDelay> preparedDelay (double rate, float mix)
{
    auto delay = std::make_unique<MStereoDelay>();
    delay->prepare (rate);
    delay->setMixTarget (mix);
    // Setting the target alone would start a ramp, so the current value is also set; the mix is
    // then at its target from the first sample.
    delay->mix.setCurrentAndTargetValue (mix);
    return delay;
}

} // namespace

TEST (MStereoDelayTest, ConstructionInitialisesEveryMember)
{
    auto delay = std::make_unique<MStereoDelay>();
    // Both lengths stay 0 until a time is set.
    EXPECT_EQ (delay->lengthLeft, 0);
    EXPECT_EQ (delay->lengthRight, 0);
    EXPECT_EQ (delay->feedback, 0.0f);
    EXPECT_EQ (delay->outputLeft, 0.0f);
    EXPECT_EQ (delay->timeRight, 0.0f);
    // Each line holds kBufferSamples cells, and all of them read zero right after construction.
    EXPECT_TRUE (std::all_of (delay->bufferLeft.get(), delay->bufferLeft.get() + MStereoDelay::kBufferSamples,
                              [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (delay->bufferRight.get(), delay->bufferRight.get() + MStereoDelay::kBufferSamples,
                              [] (float v) { return v == 0.0f; }));
    // The mix rises from 0 over 441 steps.
    EXPECT_EQ (delay->mix.getCurrentValue(), 0.0f);
    EXPECT_EQ (delay->mix.getTargetValue(), 1.0f);
}

TEST (MStereoDelayTest, TimesBecomeLengthsWithinTheLines)
{
    struct Row
    {
        const char* name;
        float seconds;
        float rate;
        int expectedLength; // -1: the previous length (1000) stays
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked lengths: 0.25 × 44100 = 11025; 8 × 192000 = 1536000, the full buffer; 3 × 384000 =
    // 1152000; 0.00001 × 44100 = 0.441, which truncates to 0.
    const Row rows[] = {
        { "0.25 s at 44.1 kHz", 0.25f, 44100.0f, 11025 },
        { "8 s at 192 kHz fills the line exactly", 8.0f, 192000.0f, 1536000 },
        { "just above 8 s is ignored", 8.0001f, 44100.0f, -1 },
        { "12 s is ignored", 12.0f, 44100.0f, -1 },
        { "NaN is ignored", nan, 44100.0f, -1 },
        { "8 s at 384 kHz is cut to the line", 8.0f, 384000.0f, MStereoDelay::kBufferSamples },
        { "3 s at 384 kHz fits", 3.0f, 384000.0f, 1152000 },
        { "under one sample truncates to 0", 0.00001f, 44100.0f, 0 },
        { "negative time gives 0", -1.0f, 44100.0f, 0 },
        { "rate not a number gives 0", 1.0f, nan, 0 },
    };
    for (const Row& row : rows)
    {
        auto delay = std::make_unique<MStereoDelay>();
        // A known length of 1000 is set first, so a time that is ignored can be told apart from
        // one that resets the length.
        delay->setTimeLeft (1000.0f / 44100.0f, 44100.0f);
        delay->setTimeRight (1000.0f / 44100.0f, 44100.0f);
        ASSERT_EQ (delay->lengthLeft, 1000);
        delay->setTimeLeft (row.seconds, row.rate);
        delay->setTimeRight (row.seconds, row.rate);
        const int expected = row.expectedLength < 0 ? 1000 : row.expectedLength;
        EXPECT_EQ (delay->lengthLeft, expected) << row.name;
        EXPECT_EQ (delay->lengthRight, expected) << row.name;
        if (row.expectedLength < 0)
        {
            // An ignored time also leaves the stored seconds unchanged.
            EXPECT_EQ (delay->timeLeft, 1000.0f / 44100.0f) << row.name;
        }
    }
}

TEST (MStereoDelayTest, FeedbackEchoesAreTheUnfilteredLineThroughTheWetFilters)
{
    // The line recirculates its own unfiltered output; only the copy that reaches the output passes
    // the low-pass and then the high-pass. A reference built from that description must match
    // sample for sample.
    constexpr int length = 300;
    for (float feedback : { 0.0f, 0.5f, -0.7f, 1.0f })
    {
        auto delay = preparedDelay (44100.0, 1.0f);
        // The extra 1e-6 s (0.044 samples) keeps float rounding of 300 / 44100 from truncating the
        // length to 299.
        delay->setTimeLeft ((float) length / 44100.0f + 1e-6f, 44100.0f);
        delay->setTimeRight ((float) (length / 2) / 44100.0f + 1e-6f, 44100.0f);
        ASSERT_EQ (delay->lengthLeft, length);
        delay->setFeedback (feedback);

        MBiquad lowPass, highPass;
        // Q is formed in float before widening, because the exact comparison below needs reference
        // coefficients that are bit for bit the same.
        const double q = (double) (1.0f / std::sqrt (2.0f));
        highPass.design (1, 150.0, 44100.0, q, 0.0);
        lowPass.design (0, 12000.0, 44100.0, q, 0.0);

        const auto input = randomSignal (length, 7);
        std::vector<float> line (length, 0.0f);
        // Twelve line lengths let each echo go round the line eleven more times.
        for (int n = 0; n < 12 * length; ++n)
        {
            const float x = n < length ? input[(size_t) n] : 0.0f;
            // Each cell is read before it is overwritten, so the line output is the value written
            // one length earlier, and the new value is that output × feedback + input.
            const float lineOutput = line[(size_t) (n % length)];
            line[(size_t) (n % length)] = lineOutput * feedback + x;
            const float expected = highPass.processSample (lowPass.processSample (lineOutput));

            delay->processSample (x, 0.0f);
            ASSERT_EQ (delay->outputLeft, expected) << "feedback " << feedback << " sample " << n;
        }
        if (feedback == 1.0f)
        {
            // At feedback 1, input[5] is multiplied by 1 and added to 0 on every pass, so after
            // twelve passes it is still exactly input[5].
            EXPECT_EQ (delay->bufferLeft[5], input[5]) << "an undamped line holds the sound unchanged";
        }
    }
}

TEST (MStereoDelayTest, FirstEchoArrivesOneLineLengthLate)
{
    struct Row
    {
        const char* name;
        float seconds;
        int expectedAt;
    };
    // Lengths: 0.001 × 44100 = 44.1, which gives 44; 1.5 / 44100 gives 1; a length of 0 puts the
    // first echo at 1, as length 1 does.
    for (const Row& row : { Row { "0.25 s", 0.25f, 11025 }, Row { "1 ms", 0.001f, 44 },
                            Row { "length 1", 1.5f / 44100.0f, 1 }, Row { "length 0 behaves like 1", 0.0f, 1 } })
    {
        auto delay = preparedDelay (44100.0, 1.0f);
        delay->setTimeLeft (row.seconds, 44100.0f);
        int firstEcho = -1;
        for (int n = 0; n < row.expectedAt + 10 && firstEcho < 0; ++n)
        {
            delay->processSample (n == 0 ? 1.0f : 0.0f, 0.0f);
            if (delay->outputLeft != 0.0f)
                firstEcho = n;
        }
        EXPECT_EQ (firstEcho, row.expectedAt) << row.name;
    }
}

TEST (MStereoDelayTest, MixZeroPassesTheDryInputWhileTheLinesFill)
{
    // With mix 0 the output must equal the dry input exactly, while feedback 0.5 still writes into
    // the lines.
    auto delay = preparedDelay (44100.0, 0.0f);
    delay->setTimeLeft (0.01f, 44100.0f);
    delay->setTimeRight (0.02f, 44100.0f);
    delay->setFeedback (0.5f);
    const auto left = randomSignal (2000, 1), right = randomSignal (2000, 2);
    for (size_t n = 0; n < left.size(); ++n)
    {
        delay->processSample (left[n], right[n]);
        ASSERT_EQ (delay->outputLeft, left[n]) << n;
        ASSERT_EQ (delay->outputRight, right[n]) << n;
    }
    EXPECT_NE (delay->bufferLeft[3], 0.0f);
}

TEST (MStereoDelayTest, MixRampLastsTenMillisecondsAtTheRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto delay = std::make_unique<MStereoDelay>();
        delay->setMixTarget (0.0f);
        delay->prepare (rate); // ends the ramp at 0
        // A 1 s line sends nothing back during the ramp, so the output is only the dry part.
        delay->setTimeLeft (1.0f, (float) rate);
        delay->setMixTarget (1.0f);
        // A constant input and an empty line: the output is 1 - mix.
        const int steps = (int) std::floor (rate * 0.01);
        for (int n = 1; n <= steps; ++n)
        {
            delay->processSample (1.0f, 1.0f);
            if (n < steps)
            {
                // The output stays above zero until the last step and reaches exactly 0 on that
                // step.
                ASSERT_GT (delay->outputLeft, 0.0f) << rate << " step " << n;
            }
        }
        EXPECT_EQ (delay->outputLeft, 0.0f) << rate;
    }
}

TEST (MStereoDelayTest, FeedbackBeyondOneHoldsTheLineInsteadOfGrowingIt)
{
    // A feedback of 5 must give the same output as exactly 1, so factors above 1 are held at 1.
    auto bounded = preparedDelay (44100.0, 1.0f), unit = preparedDelay (44100.0, 1.0f);
    for (auto* delay : { bounded.get(), unit.get() })
        delay->setTimeLeft (50.0f / 44100.0f + 1e-6f, 44100.0f);
    bounded->setFeedback (5.0f);
    unit->setFeedback (1.0f);
    for (int n = 0; n < 100000; ++n)
    {
        const float x = n < 50 ? 0.5f : 0.0f;
        bounded->processSample (x, x);
        unit->processSample (x, x);
        ASSERT_EQ (bounded->outputLeft, unit->outputLeft) << n;
    }

    // Negative and missing factors too.
    bounded->setFeedback (-1.0e30f);
    // A feedback of −1e30 must match exactly −1.
    unit->setFeedback (-1.0f);
    for (int n = 0; n < 1000; ++n)
    {
        bounded->processSample (0.0f, 0.0f);
        unit->processSample (0.0f, 0.0f);
        ASSERT_EQ (bounded->outputLeft, unit->outputLeft) << n;
    }
    bounded->setFeedback (std::numeric_limits<float>::quiet_NaN());
    // A NaN feedback must still give a finite output.
    bounded->processSample (0.0f, 0.0f);
    EXPECT_TRUE (std::isfinite (bounded->outputLeft));
}

TEST (MStereoDelayTest, NothingNonFiniteStaysInTheLinesOrFilters)
{
    auto delay = preparedDelay (44100.0, 0.5f);
    delay->setTimeLeft (0.001f, 44100.0f);
    delay->setTimeRight (0.001f, 44100.0f);
    delay->setFeedback (1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // NaN and infinite inputs give silent outputs on both channels.
    delay->processSample (nan, inf);
    EXPECT_EQ (delay->outputLeft, 0.0f);
    EXPECT_EQ (delay->outputRight, 0.0f);
    // Overflowing sums are not written either.
    for (int n = 0; n < 10; ++n)
        delay->processSample (3.0e38f, -3.0e38f);

    // A filter history that went non-finite (an overflow in the wet path) is cleared.
    delay->lowPassLeft.section.y1 = nan;
    // Filter histories are damaged directly; over the next 5000 samples both outputs must stay
    // finite.
    delay->highPassRight.section.x1 = inf;
    for (int n = 0; n < 5000; ++n)
    {
        delay->processSample (0.1f, -0.1f);
        ASSERT_TRUE (std::isfinite (delay->outputLeft) && std::isfinite (delay->outputRight)) << n;
    }
    // Every cell of both buffers is checked, including those beyond the current lengths.
    for (int i = 0; i < MStereoDelay::kBufferSamples; ++i)
        if (! std::isfinite (delay->bufferLeft[(size_t) i]) || ! std::isfinite (delay->bufferRight[(size_t) i]))
            FAIL() << "non-finite line cell " << i;
}

TEST (MStereoDelayTest, LinesStayInsideTheirBuffersAtHighRatesAndAcrossLengthChanges)
{
    // At 384 kHz an 8 s line is cut to the buffer; run across its end, then shorten the line while
    // the position lies beyond the new length: that position is used once more and then wraps.
    auto delay = preparedDelay (384000.0, 1.0f);
    // 8 s at 384 kHz is 3072000 samples, so the left line is cut to the full 1536000-cell buffer.
    delay->setTimeLeft (8.0f, 384000.0f);
    delay->setTimeRight (7.9f, 384000.0f);
    delay->setFeedback (0.9f);
    ASSERT_EQ (delay->lengthLeft, MStereoDelay::kBufferSamples);
    {
        ScopedAllocationCounter counter;
        // kBufferSamples + 1000 samples wrap the write index once and leave it at 1000.
        for (int n = 0; n < MStereoDelay::kBufferSamples + 1000; ++n)
            delay->processSample (n == 0 ? 1.0f : 0.0f, 0.0f);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_EQ (delay->writeIndexLeft, 1000);
    // 0.001 s at 384 kHz is 384 samples, shorter than the current index of 1000.
    delay->setTimeLeft (0.001f, 384000.0f);
    delay->processSample (0.0f, 0.0f);
    // Index 1000 is used once more and then wraps to 0.
    EXPECT_EQ (delay->writeIndexLeft, 0);
    for (int n = 0; n < 1000; ++n)
    {
        delay->processSample (0.0f, 0.0f);
        ASSERT_LT (delay->writeIndexLeft, delay->lengthLeft);
    }

    // A position out of the buffer (another thread's torn write, a damaged state) restarts at 0.
    delay->writeIndexRight = MStereoDelay::kBufferSamples + 5;
    // The right index is set beyond the buffer; one sample must bring it back inside.
    delay->processSample (0.0f, 0.0f);
    EXPECT_LT (delay->writeIndexRight, MStereoDelay::kBufferSamples);
}

TEST (MStereoDelayTest, PrepareKeepsTheLengthsAndDesignsTheFiltersForTheRate)
{
    auto delay = preparedDelay (44100.0, 1.0f);
    delay->setTimeLeft (0.1f, 44100.0f);
    for (float x : randomSignal (1000, 3))
        delay->processSample (x, x);
    const int length = delay->lengthLeft;

    // Prepare at a new rate keeps the length in samples and does not convert the stored time; it
    // resets the write index and the output.
    delay->prepare (96000.0);
    EXPECT_EQ (delay->lengthLeft, length);
    EXPECT_EQ (delay->writeIndexLeft, 0);
    EXPECT_EQ (delay->outputLeft, 0.0f);
    // The wet filters are redesigned with 150 Hz for the high-pass and 12000 Hz for the low-pass.
    EXPECT_EQ (delay->highPassLeft.frequency, 150.0f);
    EXPECT_EQ (delay->lowPassRight.frequency, 12000.0f);
    EXPECT_EQ (delay->lowPassRight.type, 0);
}

TEST (MStereoDelayTest, PrepareAndClearSilenceEveryCellTheLinesCanReachLater)
{
    // A second of noise through half-second lines, then the lines are lengthened after the clear,
    // so that their reads pass over cells written before it: all of them must read silence.
    struct Row
    {
        const char* name;
        void (*clear) (MStereoDelay&);
    };
    // The same check is run for both ways of clearing the lines.
    const Row rows[] = {
        { "prepare", [] (MStereoDelay& d) { d.prepare (44100.0); } },
        { "clearState", [] (MStereoDelay& d) { d.clearState(); } },
    };
    for (const Row& row : rows)
    {
        auto delay = preparedDelay (44100.0, 1.0f);
        delay->setTimeLeft (0.5f, 44100.0f);
        delay->setTimeRight (0.25f, 44100.0f);
        delay->setFeedback (0.8f);
        const auto noise = randomSignal (44100, 4);
        for (float x : noise)
            delay->processSample (x, -x);

        row.clear (*delay);
        // A prepare keeps the wet filters' histories; only the lines are under test.
        for (MBiquad* filter : { &delay->lowPassLeft, &delay->highPassLeft, &delay->lowPassRight, &delay->highPassRight })
            filter->clearHistory();

        // Ten samples in, then a silence long enough for the longest line to come round once.
        for (int n = 0; n < 10; ++n)
            delay->processSample (noise[(size_t) n], noise[(size_t) n]);
        // At 1 s (44100 cells) the reads pass over cells beyond the old half-second length, which
        // held noise before the clear.
        delay->setTimeLeft (1.0f, 44100.0f);
        delay->setTimeRight (1.0f, 44100.0f);
        // Samples 10 to 44099 must all be silent.
        for (int n = 10; n < 44100; ++n)
        {
            delay->processSample (0.0f, 0.0f);
            ASSERT_EQ (delay->outputLeft, 0.0f) << row.name << " sample " << n;
            ASSERT_EQ (delay->outputRight, 0.0f) << row.name << " sample " << n;
        }
        // The ten samples written since come back.
        delay->processSample (0.0f, 0.0f);
        // One more sample brings the read round to the ten samples written after the clear.
        EXPECT_NE (delay->outputLeft, 0.0f) << row.name;
    }
}
