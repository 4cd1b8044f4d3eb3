/*
 * Tests MBiquad, a filter that stores a type, frequency and Q next to a BiquadSection. design must
 * give the same coefficients as computeBiquadCoefficients for types 0 and 1, keep the filter
 * history when it is called again, and leave other type numbers as a pass-through. The delay's 12
 * kHz low-pass must also stay finite when that frequency lies beyond half the rate.
 */
#include "effects/MBiquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST (MBiquadTest, DesignEqualsTheSharedDesignerForLowAndHighPass)
{
    struct Row
    {
        int type;
        double f, fs, q;
    };
    // The 12 kHz row at 22050 Hz lies above half the rate (11025 Hz), so the clamped design must
    // match the shared designer exactly too.
    const Row rows[] = { { 1, 150, 44100, 1.0 / std::sqrt (2.0) }, { 0, 12000, 44100, 1.0 / std::sqrt (2.0) },
                         { 0, 12000, 22050, 0.7 }, { 1, 150, 192000, 2.0 } };
    for (const auto& row : rows)
    {
        MBiquad filter;
        filter.design (row.type, row.f, row.fs, row.q, 0.0);
        float want[5];
        computeBiquadCoefficients (want, static_cast<BiquadType> (row.type), row.f, row.fs, row.q, 0.0);
        EXPECT_EQ (filter.section.b0, want[0]) << "type " << row.type << " at " << row.f;
        EXPECT_EQ (filter.section.b1, want[1]) << "type " << row.type << " at " << row.f;
        EXPECT_EQ (filter.section.b2, want[2]) << "type " << row.type << " at " << row.f;
        EXPECT_EQ (filter.section.a1, want[3]) << "type " << row.type << " at " << row.f;
        EXPECT_EQ (filter.section.a2, want[4]) << "type " << row.type << " at " << row.f;
        EXPECT_EQ (filter.type, row.type);
        // The filter keeps frequency and Q as floats, so the expected values are narrowed the same
        // way before the exact comparison.
        EXPECT_EQ (filter.frequency, (float) row.f);
        EXPECT_EQ (filter.q, (float) row.q);
    }
}

TEST (MBiquadTest, RedesignKeepsHistory)
{
    MBiquad filter;
    filter.design (0, 1000, 44100, 0.7, 0);
    for (int i = 0; i < 10; ++i)
        filter.processSample ((float) i);
    // A copy is taken before the redesign, because the new coefficients must replace only the
    // coefficients while the four history values carry over.
    const BiquadSection before = filter.section;
    filter.design (1, 3000, 44100, 0.7, 0);
    EXPECT_EQ (filter.section.y1, before.y1);
    EXPECT_EQ (filter.section.y2, before.y2);
    EXPECT_EQ (filter.section.x1, before.x1);
    EXPECT_EQ (filter.section.x2, before.x2);
}

TEST (MBiquadTest, UnsupportedTypesPassThrough)
{
    // Types 2 and 6 are valid BiquadType numbers, yet MBiquad is expected to pass them through
    // like -1 and 99.
    for (int type : { -1, 2, 6, 99 })
    {
        MBiquad filter;
        filter.design (type, 1000, 44100, 0.7, 6);
        for (float x : { 0.5f, -0.25f, 1.0f })
            EXPECT_EQ (filter.processSample (x), x) << "type " << type;
    }
}

// The delay's 12 kHz low-pass at host rates where 12 kHz lies beyond half the rate.
TEST (MBiquadTest, LowPassAboveNyquistStaysFinite)
{
    for (double fs : { 16000.0, 22050.0 })
    {
        MBiquad filter;
        filter.design (0, 12000, fs, 1.0 / std::sqrt (2.0), 0);
        std::mt19937 rng (2);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float peak = 0;
        // Five seconds of noise at each rate; 12 kHz lies beyond half the rate at both 16000 Hz
        // (8000 Hz) and 22050 Hz (11025 Hz).
        for (int i = 0; i < 5 * (int) fs; ++i)
            peak = std::max (peak, std::fabs (filter.processSample (noise (rng))));
        EXPECT_TRUE (std::isfinite (peak)) << "rate " << fs;
        EXPECT_LT (peak, 20.0f) << "rate " << fs;
    }
}
