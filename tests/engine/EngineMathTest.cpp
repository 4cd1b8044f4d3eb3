/*
 * Checks the engine's lookup tables and the conversions, pan law, velocity curves and four-point
 * interpolation built around them. The fixture fills the tables before each of its tests. The rows
 * pin both the table entries and how each conversion chooses between a truncated table read inside
 * the table's range and a direct computation outside it. Expected values are either literal rows
 * or slow double-precision forms of the same interpolation kernels.
 */
#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>

// Every TEST_F here reads the tables only after SetUp has filled them.
class EngineMathTest : public ::testing::Test
{
protected:
    void SetUp() override { fillEngineTables(); }
};

TEST_F (EngineMathTest, TablesHoldOneEntryPerCentAndPerHundredthDecibel)
{
    fillEngineTables(); // a second call changes nothing
    // The pitch table is indexed by cents plus 2400, so index 2400 is unison and each 1200 is an
    // octave. Index 0 is two octaves down (0.25) and 4800 is two up (4.0).
    EXPECT_EQ (kPitchRatioTable[2400], 1.0f);
    EXPECT_FLOAT_EQ (kPitchRatioTable[3600], 2.0f);
    EXPECT_FLOAT_EQ (kPitchRatioTable[1200], 0.5f);
    EXPECT_FLOAT_EQ (kPitchRatioTable[0], 0.25f);
    EXPECT_FLOAT_EQ (kPitchRatioTable[4800], 4.0f);
    // Index 2450 is +50 cents, 2^(50/1200). Exact equality shows the entry holds that same float
    // expression.
    EXPECT_EQ (kPitchRatioTable[2450], powf (2.0f, 50.0f / 1200.0f));

    // The gain table steps 0.01 dB from −60 dB at index 0, so 6000 is 0 dB and 4000 is −20 dB
    // (0.1).
    EXPECT_EQ (kDecibelGainTable[6000], 1.0f);
    EXPECT_FLOAT_EQ (kDecibelGainTable[4000], 0.1f);
    EXPECT_FLOAT_EQ (kDecibelGainTable[0], 0.001f);
}

TEST_F (EngineMathTest, ConversionsTruncateInsideTheTablesAndComputeOutside)
{
    struct Row { const char* name; float actual, expected; };
    // −1.239 dB is −123.9 hundredths, which truncates toward zero to −123 and reads entry 6000 −
    // 123. Beyond −60..0 dB, or beyond ±24 semitones for pitch, the value is computed with powf
    // instead.
    const Row rows[] = {
        { "-1.239 dB reads the entry of -1.23 dB", decibelsToGain (-1.239f), kDecibelGainTable[6000 - 123] },
        { "-60 dB is the first entry", decibelsToGain (-60.0f), kDecibelGainTable[0] },
        { "0 dB", decibelsToGain (0.0f), 1.0f },
        { "+6 dB outside the table", decibelsToGain (6.0f), powf (10.0f, 0.3f) },
        { "-80 dB outside the table", decibelsToGain (-80.0f), powf (10.0f, -4.0f) },
        { "0.5 semitones reads entry 2450", semitonesToRatio (0.5f), kPitchRatioTable[2450] },
        { "-0.009 semitones truncates to 0 cents", semitonesToRatio (-0.009f), 1.0f },
        { "12 semitones", semitonesToRatio (12.0f), kPitchRatioTable[3600] },
        { "30 semitones outside the table", semitonesToRatio (30.0f), powf (2.0f, 2.5f) },
        { "-36 semitones outside the table", semitonesToRatio (-36.0f), 0.125f },
    };
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ (row.actual, row.expected) << row.name;
}

TEST_F (EngineMathTest, BalancePanLawAndUntabledDecibels)
{
    struct Row { const char* name; float pan, left, right; };
    // The side the pan moves toward stays at 1 and the other falls to 1 − |pan|. So −0.25 keeps
    // left at 1 and gives right 0.75, and NaN is treated as the centre.
    const Row rows[] = {
        { "full left", -1.0f, 1.0f, 0.0f },   { "a quarter left", -0.25f, 1.0f, 0.75f },
        { "centre", 0.0f, 1.0f, 1.0f },       { "negative zero", -0.0f, 1.0f, 1.0f },
        { "half right", 0.5f, 0.5f, 1.0f },   { "full right", 1.0f, 0.0f, 1.0f },
        { "NaN is the centre", NAN, 1.0f, 1.0f },
    };
    for (const Row& row : rows)
    {
        const PanGains gains = balancePanGains (row.pan);
        EXPECT_EQ (gains.left, row.left) << row.name;
        EXPECT_EQ (gains.right, row.right) << row.name;
    }

    // The untabled conversion does not truncate to the table's 0.01 dB steps.
    EXPECT_EQ (exactDecibelsToGain (-6.005f), powf (10.0f, -6.005f / 20.0f));
    // −6.005 dB falls between two 0.01 dB steps, so the tabled conversion reads a truncated entry
    // and differs from the exact one.
    EXPECT_NE (exactDecibelsToGain (-6.005f), decibelsToGain (-6.005f));
    // −200 dB lies far below the table and is computed directly as 10^−10, with no floor.
    EXPECT_EQ (exactDecibelsToGain (-200.0f), powf (10.0f, -10.0f));
}

TEST (VelocityCurves, PassThroughTheirRowsAndNeverFall)
{
    // weak and normal are the expected values of curves 1 and 0 at the row's velocity. Curve 2 is
    // checked as the straight line velocity/127.
    struct Row { int velocity; float weak, normal; };
    const Row rows[] = {
        { 0, 0.0f, 0.01f },           { 1, 0.00012207031f, 0.0233334f }, { 2, 0.00027471781f, 0.0466667f },
        { 16, 0.0088588f, 0.303333f }, { 32, 0.033805f, 0.503333f },     { 64, 0.1385324f, 0.753333f },
        { 96, 0.3475276f, 0.903333f }, { 112, 0.5302745f, 0.956667f },   { 120, 0.673834f, 0.98f },
        { 126, 0.8752444f, 0.996667f }, { 127, 1.0f, 1.0f },
    };
    for (const auto& row : rows)
    {
        EXPECT_NEAR (velocityCurveValue (1, (uint8_t) row.velocity), row.weak, 1e-6f) << "weak " << row.velocity;
        EXPECT_NEAR (velocityCurveValue (0, (uint8_t) row.velocity), row.normal, 1e-6f) << "normal " << row.velocity;
        EXPECT_FLOAT_EQ (velocityCurveValue (2, (uint8_t) row.velocity), row.velocity / 127.0f) << "strong " << row.velocity;
        // Any curve number other than 0 and 2 must give exactly the weak curve's value.
        EXPECT_EQ (velocityCurveValue (7, (uint8_t) row.velocity), velocityCurveValue (1, (uint8_t) row.velocity))
            << "unknown curves read the weak one";
    }

    // Each step from v − 1 to v must not decrease, for both non-linear curves.
    for (int v = 1; v < 128; ++v)
    {
        EXPECT_GE (velocityCurveValue (1, (uint8_t) v), velocityCurveValue (1, (uint8_t) (v - 1))) << v;
        EXPECT_GE (velocityCurveValue (0, (uint8_t) v), velocityCurveValue (0, (uint8_t) (v - 1))) << v;
        // Multiplying by 300 and comparing with the rounded result checks that the normal curve
        // takes only multiples of 1/300. For example, 0.01 at velocity 0 is 3/300.
        const float steps = velocityCurveValue (0, (uint8_t) v) * 300.0f;
        EXPECT_NEAR (steps, std::round (steps), 1e-3f) << "normal curve in 1/300 steps at " << v;
    }

    // A malformed data byte reads the top of the curve instead of past the table.
    EXPECT_EQ (velocityCurveValue (0, 200), 1.0f);
    // A byte above 127 reads as velocity 127 for both the normal and the strong curve.
    EXPECT_EQ (velocityCurveValue (2, 255), 1.0f);
}

// The kernels written out the slow way, in double precision.
static double referenceKernel (int mode, double f, double xm1, double x0, double x1, double x2)
{
    // Mode 0 is straight linear interpolation between x0 and x1.
    if (mode == 0)
        return x0 + (x1 - x0) * f;
    if (mode == 1)
    {
        // Catmull-Rom as the Hermite spline with tangents (x1 - xm1) / 2 and (x2 - x0) / 2.
        const double m0 = (x1 - xm1) / 2, m1 = (x2 - x0) / 2;
        const double f2 = f * f, f3 = f2 * f;
        return (2 * f3 - 3 * f2 + 1) * x0 + (f3 - 2 * f2 + f) * m0 + (-2 * f3 + 3 * f2) * x1 + (f3 - f2) * m1;
    }
    // Any mode other than 0 or 1 uses this even/odd polynomial in z = f − 0.5. The tests compare
    // it only for mode 2.
    const double z = f - 0.5;
    const double e1 = x0 + x1, o1 = x1 - x0, e2 = xm1 + x2, o2 = x2 - xm1;
    const double c0 = 0.45868970870461956 * e1 + 0.04131401926395584 * e2;
    const double c1 = 0.48068024766578432 * o1 + 0.17577925564495955 * o2;
    const double c2 = -0.246185007019907091 * e1 + 0.24614027139700284 * e2;
    const double c3 = -0.36030925263849456 * o1 + 0.10174985775982505 * o2;
    return ((c3 * z + c2) * z + c1) * z + c0;
}

TEST (Interpolation, KernelsAtKnownPoints)
{
    struct Row { const char* name; int mode; float f, xm1, x0, x1, x2; float expected; };
    // Linear at a quarter gives 1 + (3 − 1)·0.25 = 1.5. The cubic through 1, 0, 1, 4 (x² at −1, 0,
    // 1, 2) gives 0.25 at the midpoint.
    const Row rows[] = {
        { "linear at a quarter", 0, 0.25f, 9.0f, 1.0f, 3.0f, -7.0f, 1.5f },
        { "cubic reproduces a parabola", 1, 0.5f, 1.0f, 0.0f, 1.0f, 4.0f, 0.25f },
        { "cubic at frac 0 is x0", 1, 0.0f, 5.0f, 2.0f, -1.0f, 8.0f, 2.0f },
        { "cubic at frac 1 is x1", 1, 1.0f, 5.0f, 2.0f, -1.0f, 8.0f, -1.0f },
        { "optimal at the middle of a line", 2, 0.5f, -1.0f, 0.0f, 1.0f, 2.0f, 0.50000374f },
        { "unknown mode gives 0", 3, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { "negative mode gives 0", -1, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (interpolate4 (row.f, row.xm1, row.x0, row.x1, row.x2, row.mode), row.expected, 1e-6f) << row.name;
}

TEST (Interpolation, KernelsMatchTheirTextbookForms)
{
    const float points[][4] = { { 0.1f, -0.4f, 0.9f, 0.3f }, { -1.0f, 1.0f, -1.0f, 1.0f }, { 0.0f, 0.0f, 1.0f, 0.0f } };
    // Three point sets are tried in each of the three modes at f = 0, 0.125, …, 1. Eighths are
    // exact in float, so the loop reaches 1.0.
    for (int mode = 0; mode < 3; ++mode)
        for (const auto& x : points)
            for (float f = 0.0f; f <= 1.0f; f += 0.125f)
                EXPECT_NEAR (interpolate4 (f, x[0], x[1], x[2], x[3], mode), referenceKernel (mode, f, x[0], x[1], x[2], x[3]), 2e-6)
                    << "mode " << mode << " frac " << f;
}
