#include "effects/MSineOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (MSineOscillatorTest, StartsAtZeroAndFollowsTheSine)
{
    struct Row
    {
        float f;
        double fs;
    };
    const Row rows[] = { { 440.0f, 44100.0 }, { 5.5f, 48000.0 }, { 0.1f, 44100.0 }, { 9000.0f, 96000.0 } };
    for (const auto& row : rows)
    {
        MSineOscillator osc;
        osc.setSampleRate (row.fs);
        osc.setFrequency (row.f);
        EXPECT_EQ (osc.nextSample(), 0.0f) << row.f << " Hz";
        // One second: the single-precision phase drifts by a few thousandths of a cycle at most,
        // while a wrong increment is off by whole cycles.
        double worst = 0;
        for (int n = 1; n < (int) row.fs; ++n)
        {
            const double want = std::sin (2.0 * M_PI * row.f * n / row.fs);
            worst = std::max (worst, std::fabs (osc.nextSample() - want));
            ASSERT_GE (osc.phase, 0.0f);
            ASSERT_LT (osc.phase, osc.twoPi);
        }
        EXPECT_LT (worst, 2e-2) << row.f << " Hz";
    }
}

TEST (MSineOscillatorTest, IncrementsAboveTwoPiWrapAsOftenAsNeeded)
{
    MSineOscillator osc;
    osc.setSampleRate (1000.0);
    osc.setFrequency (3250.0f); // 3.25 cycles per sample
    EXPECT_EQ (osc.nextSample(), 0.0f);
    EXPECT_NEAR (osc.nextSample(), 1.0f, 1e-5); // a quarter cycle
    EXPECT_NEAR (osc.nextSample(), 0.0f, 1e-5);
    EXPECT_NEAR (osc.nextSample(), -1.0f, 1e-5);
}

// Frequencies and rates that make the increment huge, negative or not finite end every call and
// keep the phase in range.
TEST (MSineOscillatorTest, ExtremeSettingsEndAndStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* name;
        float f;
        double fs;
    };
    const Row rows[] = { { "huge frequency", 1e30f, 44100.0 }, { "NaN frequency", nan, 44100.0 },
                         { "rate 0", 440.0f, 0.0 }, { "tiny rate", 1e6f, 1e-30 },
                         { "negative frequency", -440.0f, 44100.0 } };
    for (const auto& row : rows)
    {
        MSineOscillator osc;
        osc.setSampleRate (row.fs);
        osc.setFrequency (row.f);
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_TRUE (std::isfinite (osc.nextSample())) << row.name;
            ASSERT_GE (osc.phase, 0.0f) << row.name;
            ASSERT_LE (osc.phase, osc.twoPi) << row.name;
        }
    }
}
