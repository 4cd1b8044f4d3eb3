/*
 * Checks the fixed tables of the effects against their expected values: the odd distortion curve,
 * looked up by turning an input level into a table index; the 16-bit cabinet impulse, compared as
 * whole integer units so that counts, sums and energy shares are exact; the cabinet's magnitude
 * response at a few frequencies, found by a direct DFT; and the order of the delay's sync
 * divisions. Each test reads the tables directly and needs nothing set up first.
 */
#include "effects/EffectTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <numbers>

namespace
{
// ---- Distortion curve -------------------------------------------------------------------------

float curveAt (int index) { return kDistortionCurve[index]; }

int curveIndexOf (double input)
{
    // lround rounds halves away from zero, so the index for -x is the exact mirror of the index
    // for x about the centre, which the two-sided anchor check below relies on.
    return kDistortionCurveCentre + (int) std::lround (input * kDistortionCurveStepsPerUnit);
}

TEST (DistortionCurve, PassesExactlyThroughItsAnchorValuesOnBothSides)
{
    struct Row { const char* input; double x; float value; };
    const Row rows[] = {
        { "0.001", 0.001, 0.00056519802f }, { "0.01", 0.01, 0.0056329691f },
        { "0.05", 0.05, 0.026226377f },     { "0.1", 0.1, 0.045099139f },
        { "0.2", 0.2, 0.06735827f },        { "0.3", 0.3, 0.080376327f },
        { "0.5", 0.5, 0.096174285f },       { "0.75", 0.75, 0.10820989f },
        { "1", 1.0, 0.1165168f },           { "1.5", 1.5, 0.12795958f },
        { "2", 2.0, 0.13592704f },          { "3", 3.0, 0.14699246f },
        { "4", 4.0, 0.15475239f },          { "4.5", 4.5, 0.15791181f },
        { "5", 5.0, 0.16073039f },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (curveAt (curveIndexOf (row.x)), row.value) << "input " << row.input;
        // The negative inputs must give exactly the negated value, not merely a close one.
        EXPECT_EQ (curveAt (curveIndexOf (-row.x)), -row.value) << "input -" << row.input;
    }
}

TEST (DistortionCurve, IsOddZeroInTheMiddleAndStrictlyIncreasing)
{
    EXPECT_EQ (curveAt (kDistortionCurveCentre), 0.0f);

    for (int k = 0; k < kDistortionCurveSize; ++k)
        ASSERT_EQ (curveAt (kDistortionCurveSize - 1 - k), -curveAt (k)) << "entry " << k;

    for (int k = 1; k < kDistortionCurveSize; ++k)
        ASSERT_GT (curveAt (k), curveAt (k - 1)) << "entry " << k;
}

TEST (DistortionCurve, EndValuesSlopeAndTheUnitsNormalisationAgree)
{
    EXPECT_EQ (curveAt (0), -0.16073039f);
    EXPECT_EQ (curveAt (kDistortionCurveSize - 1), 0.16073039f);

    // Slope at 0 as the first step of the table.
    const double slope = ((double) curveAt (kDistortionCurveCentre + 1) - curveAt (kDistortionCurveCentre))
                         * kDistortionCurveStepsPerUnit;
    // The expected slope is the 0.001 anchor divided by 0.001 (0.00056519802 / 0.001), so the
    // first table step and that anchor agree.
    EXPECT_NEAR (slope, 0.56519802, 1e-7);

    // The distortion unit scales the curve by 6.2215986 so that its end value maps to 1.
    EXPECT_NEAR (6.2215986 * curveAt (kDistortionCurveSize - 1), 1.0, 1e-6);
}

TEST (DistortionCurve, GainOnlyFallsAwayFromZero)
{
    // A soft clipper: on the positive half every step is no larger than the one before it. Checked
    // over steps of 10 entries, coarse enough that single-precision rounding cannot mask a wiggle
    // (which would add audible harmonics) and fine enough to see one between any two anchors.
    constexpr int stride = 10;
    for (int k = kDistortionCurveCentre + stride; k + stride < kDistortionCurveSize; k += stride)
    {
        const double before = (double) curveAt (k) - curveAt (k - stride);
        const double after = (double) curveAt (k + stride) - curveAt (k);
        // The 1e-7 allowance absorbs float rounding in the differences, so only a real rise in the
        // step size fails.
        ASSERT_LE (after, before + 1e-7) << "around entry " << k;
    }
}

// ---- Cabinet impulse --------------------------------------------------------------------------

constexpr double cabinetUnit = 32768.0;

// Scaling by 32768 and rounding gives the value as a signed integer count of 16-bit steps.
int64_t cabinetUnits (int index) { return (int64_t) std::llround (kCabinetImpulse[index] * cabinetUnit); }

TEST (CabinetImpulse, HoldsWholeSixteenBitStepsStartingWithTheMeasuredOnset)
{
    for (int n = 0; n < kCabinetImpulseSize; ++n)
    {
        // Multiplying by a power of two is exact in double, so equality with the rounded count
        // proves the stored float already was a whole number of steps.
        ASSERT_EQ ((double) kCabinetImpulse[n] * cabinetUnit, (double) cabinetUnits (n)) << "index " << n;
        // Every count fits a signed 16-bit sample.
        ASSERT_LE (std::abs (cabinetUnits (n)), 32767) << "index " << n;
    }

    const int64_t onset[] = { -139,  -210,  -317,  -506,  -774,  -1082, -1194, -892,  -236,  758,  2630,
                              5831,  10439, 16241, 22687, 28669, 32364, 32125, 28238, 22700, 16013, 6214,
                              -6128, -14521, -13437, -6019, 1359, 6269,  9178,  11601, 14420, 16585 };
    for (int n = 0; n < (int) std::size (onset); ++n)
        EXPECT_EQ (cabinetUnits (n), onset[n]) << "index " << n;

    // Index 16 is the peak: no other value reaches its magnitude.
    for (int n = 0; n < kCabinetImpulseSize; ++n)
    {
        if (n == 16)
            continue;
        // cabinetUnits (16) is positive (32364 in the onset list), so comparing magnitudes against
        // it needs no abs on that side.
        ASSERT_LT (std::abs (cabinetUnits (n)), cabinetUnits (16)) << "index " << n;
    }
}

TEST (CabinetImpulse, SumEnergyShareAndTailMatchTheConvolverLayout)
{
    int64_t sum = 0, energy = 0;
    for (int n = 0; n < kCabinetImpulseSize; ++n)
    {
        sum += cabinetUnits (n);
        energy += cabinetUnits (n) * cabinetUnits (n);
    }
    // The sum of the impulse is its response at 0 Hz: 6513 / 32768, about 0.199.
    EXPECT_EQ (sum, 6513);

    // 99 % of the energy lies in the first 449 values and not yet in the first 448 (exact in
    // integers: 100 * partial against 99 * total).
    int64_t first448 = 0;
    for (int n = 0; n < 448; ++n)
        first448 += cabinetUnits (n) * cabinetUnits (n);
    const int64_t first449 = first448 + cabinetUnits (448) * cabinetUnits (448);
    // Comparing 100 times the partial sum with 99 times the total avoids division; the products
    // fit easily in int64, since each square is at most about 1.07e9.
    EXPECT_LT (100 * first448, 99 * energy);
    EXPECT_GE (100 * first449, 99 * energy);

    // From index 4096 on, the tail stays within three steps of zero.
    for (int n = 4096; n < kCabinetImpulseSize; ++n)
        ASSERT_LE (std::abs (cabinetUnits (n)), 3) << "index " << n;

    // The convolver trims the trailing zeros and partitions what remains: 4274 samples.
    const int lastNonZero = kCabinetImpulseSize - kCabinetImpulseTrailingZeros - 1;
    // The index of the last non-zero value is the size less the trailing zeros, less one: 4273, so
    // indices 0 to 4273 give the 4274 samples the convolver keeps.
    EXPECT_EQ (lastNonZero, 4273);
    EXPECT_EQ (cabinetUnits (lastNonZero), -1);
    for (int n = lastNonZero + 1; n < kCabinetImpulseSize; ++n)
        ASSERT_EQ (kCabinetImpulse[n], 0.0f) << "index " << n;
}

TEST (CabinetImpulse, MagnitudeResponseAt44100HzMeetsTheVoicingWithinHalfADecibel)
{
    struct Row { double hz; double db; };
    const Row rows[] = { { 50, 8.2 },    { 100, 21.4 },  { 200, 27.1 },   { 500, 22.2 },
                         { 1000, 20.3 }, { 2000, 10.6 }, { 3000, 19.1 },  { 5000, 1.6 },
                         { 8000, 0.4 },  { 12000, -18.1 }, { 16000, -28.7 } };
    constexpr double toleranceDb = 0.5;

    for (const auto& row : rows)
    {
        // Direct DFT in double at the impulse's native rate.
        const double radiansPerSample = 2.0 * std::numbers::pi * row.hz / 44100.0;
        double re = 0.0, im = 0.0;
        for (int n = 0; n < kCabinetImpulseSize; ++n)
        {
            const double phase = radiansPerSample * n;
            re += kCabinetImpulse[n] * std::cos (phase);
            im -= kCabinetImpulse[n] * std::sin (phase);
        }
        // The impulse is not normalised, so these are absolute levels: 200 Hz, for example, is
        // expected near +27.1 dB.
        const double db = 20.0 * std::log10 (std::hypot (re, im));
        EXPECT_NEAR (db, row.db, toleranceDb) << row.hz << " Hz";
    }
}

// ---- Delay sync divisions ---------------------------------------------------------------------

TEST (DelaySyncDivisions, DivideAWholeNoteIntoStraightThenTripletNoteValues)
{
    struct Row { const char* name; float division; };
    // The rows follow the table's own order: after index 0, straight notes from whole to
    // sixty-fourth, then triplets, where a division of 3 means three notes per whole note.
    const Row rows[kDelaySyncDivisionCount] = {
        { "use time", 0.0f },      { "whole", 1.0f },         { "half", 2.0f },
        { "quarter", 4.0f },       { "eighth", 8.0f },        { "sixteenth", 16.0f },
        { "thirty-second", 32.0f }, { "sixty-fourth", 64.0f }, { "half triplet", 3.0f },
        { "quarter triplet", 6.0f }, { "eighth triplet", 12.0f }, { "sixteenth triplet", 24.0f },
        { "thirty-second triplet", 48.0f }, { "sixty-fourth triplet", 96.0f },
    };
    for (int i = 0; i < kDelaySyncDivisionCount; ++i)
        EXPECT_EQ (kDelaySyncDivisions[i], rows[i].division) << "index " << i << " (" << rows[i].name << ")";
}

} // namespace
