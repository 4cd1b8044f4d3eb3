#include "effects/MOnePoleLowPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
// Gain of a steady sine at f through the filter, measured by correlation over whole periods.
double measuredGain (MOnePoleLowPass& filter, double f, double fs)
{
    const double omega = 2.0 * M_PI * f / fs;
    const int settle = 20000;
    const int periods = 50;
    const int measure = (int) std::lround (periods * fs / f);
    double sinSum = 0, cosSum = 0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const float y = filter.processSample ((float) std::sin (omega * n));
        if (n >= settle)
        {
            sinSum += y * std::sin (omega * n);
            cosSum += y * std::cos (omega * n);
        }
    }
    return 2.0 / measure * std::hypot (sinSum, cosSum);
}
} // namespace

TEST (MOnePoleLowPassTest, CornerIsMinusThreeDecibels)
{
    struct Row
    {
        float fc, fs;
    };
    // The last row is the distortion unit's design: corner rate/2 at 8 x rate.
    const Row rows[] = { { 1000, 44100 }, { 6000, 48000 }, { 100, 8000 }, { 22050, 352800 } };
    for (const auto& row : rows)
    {
        const std::string name = std::to_string ((int) row.fc) + " Hz at " + std::to_string ((int) row.fs);
        MOnePoleLowPass filter;
        filter.design (row.fc, row.fs);
        EXPECT_NEAR (measuredGain (filter, row.fc, row.fs), std::sqrt (0.5), 2e-4) << name;
        EXPECT_NEAR (filter.b0 + filter.b1, 1.0f + filter.a1, 1e-6) << name << ": DC gain 1";
        EXPECT_EQ (filter.b0, filter.b1) << name << ": zero at Nyquist";
    }
}

TEST (MOnePoleLowPassTest, OversampledDesignIsTheSameAtEveryRate)
{
    const double c = 1.0 / std::tan (M_PI / 16.0);
    for (float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        MOnePoleLowPass filter;
        filter.design (rate * 0.5f, rate * 8.0f);
        EXPECT_NEAR (filter.a1, (1.0 - c) / (1.0 + c), 1e-6) << "rate " << rate;
        EXPECT_NEAR (filter.b0, 1.0 / (1.0 + c), 1e-6) << "rate " << rate;
    }
}

TEST (MOnePoleLowPassTest, DesignClearsHistory)
{
    MOnePoleLowPass filter;
    filter.design (1000, 44100);
    filter.processSample (1.0f);
    filter.processSample (0.5f);
    filter.design (2000, 44100);
    EXPECT_EQ (filter.x1, 0.0f);
    EXPECT_EQ (filter.y1, 0.0f);
}

// A corner at or beyond half the rate (including the default design, exactly at half of 44.1 kHz)
// would put the pole on or outside the unit circle; it is designed just below instead. Unusable
// designs pass the signal through.
TEST (MOnePoleLowPassTest, CornersAtNyquistStayStableAndUnusableDesignsPassThrough)
{
    MOnePoleLowPass byDefault;
    EXPECT_LT (std::fabs (byDefault.a1), 1.0f);
    for (float fc : { 22050.0f, 30000.0f, 1e9f })
    {
        MOnePoleLowPass filter;
        filter.design (fc, 44100.0f);
        EXPECT_LT (std::fabs (filter.a1), 1.0f) << "corner " << fc;
        EXPECT_TRUE (std::isfinite (filter.b0)) << "corner " << fc;
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[][2] = { { 0, 44100 }, { -10, 44100 }, { nan, 44100 }, { 1000, 0 }, { 1000, nan } };
    for (const auto& row : bad)
    {
        MOnePoleLowPass filter;
        filter.design (row[0], row[1]);
        EXPECT_EQ (filter.processSample (0.75f), 0.75f) << row[0] << " Hz at " << row[1];
        EXPECT_EQ (filter.processSample (-0.5f), -0.5f) << row[0] << " Hz at " << row[1];
    }
}
