#include "effects/MDistortionUnit.h"

#include "effects/EffectTables.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// The op-amp network itself: H(s) = 1 + Zf / Zi, Zf = R1 || C2, Zi = R + 1 / (s C1).
Complex analogDriveResponse (double drive, Complex s)
{
    const double R1 = 1.0e6, C2 = 10.0e-12, C1 = 47.0e-9;
    const double R = (1.0 - drive) * 1.0e6 + 4700.0;
    const Complex feedback = R1 / (1.0 + s * R1 * C2);
    const Complex ground = R + 1.0 / (s * C1);
    return 1.0 + feedback / ground;
}

// The designed filter's response at hz, from the coefficients the unit steps with.
Complex digitalDriveResponse (const MDistortionUnit& unit, double hz, double baseRate)
{
    const auto& c = unit.driveCoefficients;
    const double w = 2.0 * kPi * hz / (MDistortionUnit::oversampling * baseRate);
    const Complex z1 = std::polar (1.0, -w), z2 = z1 * z1;
    return ((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2)
           / ((double) c.a0 + (double) c.a1 * z1 + (double) c.a2 * z2);
}

double decibels (Complex h) { return 20.0 * std::log10 (std::abs (h)); }

// A unit whose drive ramp has settled on `drive` at `rate` (441 applications with one drive).
std::unique_ptr<MDistortionUnit> settledUnit (float drive, double rate)
{
    auto unit = std::make_unique<MDistortionUnit>();
    for (int i = 0; i < kParameterRampSteps; ++i)
        unit->updateDriveFilter (drive, rate);
    return unit;
}

std::vector<float> runDistortion (MDistortionUnit& unit, const std::vector<float>& x)
{
    std::vector<float> y (x);
    for (auto& v : y)
        unit.processDistortion (v);
    return y;
}
} // namespace

TEST (MDistortionUnitTest, DriveFilterFollowsItsAnalogNetwork)
{
    struct Row
    {
        float drive;
        double rate;
    };
    for (const Row& row : { Row { 0.0f, 44100.0 }, Row { 0.5f, 44100.0 }, Row { 0.9f, 48000.0 },
                            Row { 1.0f, 44100.0 }, Row { 1.0f, 96000.0 } })
    {
        auto unit = settledUnit (row.drive, row.rate);
        const double osRate = MDistortionUnit::oversampling * row.rate;
        for (double hz : { 20.0, 100.0, 720.0, 1000.0, 3000.0, 10000.0, 16000.0, 20000.0 })
        {
            const std::string name = "drive " + std::to_string (row.drive) + " rate " + std::to_string (row.rate)
                                      + " at " + std::to_string (hz) + " Hz";
            const Complex digital = digitalDriveResponse (*unit, hz, row.rate);
            // The bilinear transform maps hz exactly onto the analog frequency K tan (w / 2).
            const double warped = 2.0 * osRate * std::tan (kPi * hz / osRate);
            EXPECT_NEAR (decibels (digital), decibels (analogDriveResponse (row.drive, { 0.0, warped })), 0.02) << name;
            EXPECT_NEAR (std::arg (digital), std::arg (analogDriveResponse (row.drive, { 0.0, warped })), 2e-3) << name;
            // At eight times the base rate the warping is negligible up to 10 kHz.
            if (hz <= 10000.0)
            {
                EXPECT_NEAR (decibels (digital), decibels (analogDriveResponse (row.drive, { 0.0, 2.0 * kPi * hz })), 0.05) << name;
            }
        }
        EXPECT_NEAR (decibels (digitalDriveResponse (*unit, 0.0, row.rate)), 0.0, 0.05) << "unity gain at DC";
    }

    // Full drive: 1 + R1 / 4.7 kOhm between the corners.
    auto unit = settledUnit (1.0f, 44100.0);
    EXPECT_NEAR (decibels (digitalDriveResponse (*unit, 4000.0, 44100.0)), 46.6, 0.5);
}

TEST (MDistortionUnitTest, DriveOutsideItsRangeIsLimitedAndTheFilterStaysStable)
{
    struct Row
    {
        const char* name;
        float drive;
        float designedAs;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Row& row : { Row { "above 1", 1.5f, 1.0f }, Row { "far above 1", 1000.0f, 1.0f },
                            Row { "infinite", inf, 1.0f }, Row { "negative", -0.5f, 0.0f },
                            Row { "minus infinity", -inf, 0.0f }, Row { "NaN", nan, 0.0f } })
    {
        MDistortionUnit damaged, reference;
        damaged.updateDriveFilter (row.drive, 44100.0);
        reference.updateDriveFilter (row.designedAs, 44100.0);
        const auto& a = damaged.driveCoefficients;
        const auto& b = reference.driveCoefficients;
        EXPECT_TRUE (a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2 && a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2)
            << row.name;

        // Both poles inside the unit circle: |a2 / a0| < 1 and |a1 / a0| < 1 + a2 / a0.
        const double p2 = (double) a.a2 / a.a0, p1 = (double) a.a1 / a.a0;
        EXPECT_LT (std::fabs (p2), 1.0) << row.name;
        EXPECT_LT (std::fabs (p1), 1.0 + p2) << row.name;
    }
}

TEST (MDistortionUnitTest, UnchangedDriveStopsRedesigningOnlyWhileTheRateStaysTheSame)
{
    auto unit = settledUnit (0.5f, 44100.0);
    EXPECT_EQ (unit->lastDrive, 0.5f);

    // Mark the coefficients: a call that does not redesign leaves the mark.
    const MDistortionUnit::DriveCoefficients mark { 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f };
    unit->driveCoefficients = mark;
    unit->updateDriveFilter (0.5f, 44100.0);
    EXPECT_EQ (unit->driveCoefficients.b0, 7.0f) << "same drive, same rate";

    // A new rate always redesigns, even with the ramp settled.
    unit->updateDriveFilter (0.5f, 96000.0);
    EXPECT_EQ (unit->sampleRate, 96000.0f);
    auto fresh = settledUnit (0.5f, 96000.0);
    EXPECT_EQ (unit->driveCoefficients.b0, fresh->driveCoefficients.b0) << "same drive, new rate";
    EXPECT_EQ (unit->driveCoefficients.a2, fresh->driveCoefficients.a2);

    unit->driveCoefficients = mark;
    unit->updateDriveFilter (0.5f, 96000.0);
    EXPECT_EQ (unit->driveCoefficients.b0, 7.0f) << "settled at the new rate";

    // A new drive redesigns at once for the new drive, not for the ramp's value.
    unit->updateDriveFilter (0.8f, 96000.0);
    auto other = settledUnit (0.8f, 96000.0);
    EXPECT_EQ (unit->driveCoefficients.b0, other->driveCoefficients.b0) << "new drive";

    // A rate that is not usable keeps the last design.
    unit->driveCoefficients = mark;
    for (double bad : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
        unit->updateDriveFilter (0.8f, bad);
    EXPECT_EQ (unit->driveCoefficients.b0, 7.0f);
    EXPECT_EQ (unit->sampleRate, 96000.0f);
}

TEST (MDistortionUnitTest, SilenceGivesExactSilenceFromBothStages)
{
    MDistortionUnit unit;
    for (int i = 0; i < 5000; ++i)
    {
        float d = 0.0f, c = 0.0f;
        unit.processDistortion (d);
        unit.processCabinet (c);
        ASSERT_EQ (d, 0.0f) << "distortion, sample " << i;
        ASSERT_EQ (c, 0.0f) << "cabinet, sample " << i;
    }
}

TEST (MDistortionUnitTest, MixZeroReturnsTheInputWhileTheStageKeepsRunning)
{
    MDistortionUnit unit;
    unit.setMixTarget (0.0f);
    unit.setGainTarget (0.3f);
    const auto x = randomSignal (3000, 1);
    EXPECT_EQ (runDistortion (unit, x), x);
    // Filters and ramps moved on: the gain ramp (eight steps per sample) has arrived.
    EXPECT_EQ (unit.gain.getCurrentValue(), 0.3f);
    EXPECT_EQ (unit.previousInput, x.back());
}

TEST (MDistortionUnitTest, SustainedOverdriveSettlesAtTheCurveLimit)
{
    // Full mix and gain (the ramps from construction end after 441 input samples), full drive:
    // the filter's DC gain is 1, so 10 x 1.5 is limited to 4.5 and reads entry 9500.
    auto unit = settledUnit (1.0f, 44100.0);
    float y = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        y = 10.0f;
        unit->processDistortion (y);
    }
    EXPECT_NEAR (kDistortionCurve[9500], 0.15791181f, 1e-7f);
    EXPECT_NEAR (y, kDistortionCurve[9500] * 6.2215986f * 0.38f, 1e-5f);
    EXPECT_GT (std::fabs (unit->driveHistory.y1), 4.5f) << "the history keeps the unlimited value";

    float negative = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        negative = -10.0f;
        unit->processDistortion (negative);
    }
    EXPECT_NEAR (negative, -y, 1e-5f);
}

TEST (MDistortionUnitTest, NonFiniteInputCountsAsSilenceAndClearsTheHistory)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : { nan, inf, -inf })
    {
        MDistortionUnit unit;
        runDistortion (unit, randomSignal (500, 2));
        float y = bad;
        unit.processDistortion (y);
        EXPECT_EQ (y, 0.0f) << bad;
        // Nothing of the earlier signal is left: silence follows exactly.
        for (int i = 0; i < 100; ++i)
        {
            float z = 0.0f;
            unit.processDistortion (z);
            ASSERT_EQ (z, 0.0f) << bad << " sample " << i;
        }
    }

    // A gain so large that the filter overflows still reads the table inside its bounds, and the
    // overflowed history does not stay.
    MDistortionUnit unit;
    unit.setGainTarget (3.0e38f);
    for (float v : randomSignal (2000, 3, 10.0f))
    {
        unit.processDistortion (v);
        ASSERT_TRUE (std::isfinite (v));
    }
    EXPECT_TRUE (std::isfinite (unit.driveHistory.y1 + unit.driveHistory.y2 + unit.driveHistory.x1 + unit.driveHistory.x2));
}

TEST (MDistortionUnitTest, CurveInterpolatorMatchesItsKnownValues)
{
    // The optimal interpolator trades exactness at the points for a flatter response; at the
    // midpoint of a straight line it is exact to the precision of its constants, and it reads a
    // mirrored neighbourhood the same way from the other side.
    EXPECT_NEAR (interpolateCurve (0.5f, -1.0f, 0.0f, 1.0f, 2.0f), 0.5f, 1e-5f);
    for (float t : { 0.1f, 0.3f, 0.7f })
        EXPECT_NEAR (interpolateCurve (t, 0.1f, 0.4f, 0.2f, -0.3f), interpolateCurve (1.0f - t, -0.3f, 0.2f, 0.4f, 0.1f), 1e-6f) << t;
    // Between two table entries the interpolated curve stays between them (it is increasing).
    for (int i : { 501, 4000, 5000, 5001, 9000, 9498 })
    {
        const float v = interpolateCurve (0.5f, kDistortionCurve[i - 1], kDistortionCurve[i],
                                          kDistortionCurve[i + 1], kDistortionCurve[i + 2]);
        EXPECT_GT (v, kDistortionCurve[i]) << i;
        EXPECT_LT (v, kDistortionCurve[i + 1]) << i;
    }
}

TEST (MDistortionUnitTest, CabinetEqualsDirectConvolutionWithTheTableWithoutLatency)
{
    MDistortionUnit unit;
    EXPECT_TRUE (unit.cabinetConvolver.usesTail0Stage());
    EXPECT_FALSE (unit.cabinetConvolver.usesTailStage());

    float first = 1.0f;
    unit.processCabinet (first);
    EXPECT_NEAR (first, -139.0f / 32768.0f * 0.054f, 1e-8f) << "a unit impulse answers in the same call";

    MDistortionUnit cabinet;
    const auto x = randomSignal (9000, 4); // past the first two tail blocks
    std::vector<float> y (x);
    {
        ScopedAllocationCounter counter;
        for (auto& v : y)
            cabinet.processCabinet (v);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    double errorEnergy = 0.0, energy = 0.0, worst = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        double expected = 0.0;
        for (size_t k = 0; k < (size_t) kCabinetImpulseSize && k <= n; ++k)
            expected += (double) kCabinetImpulse[k] * (double) x[n - k];
        expected *= 0.054;
        errorEnergy += (y[n] - expected) * (y[n] - expected);
        energy += expected * expected;
        worst = std::max (worst, std::fabs (y[n] - expected));
    }
    EXPECT_LT (std::sqrt (errorEnergy / energy), 1e-5);
    EXPECT_LT (worst, 1e-5);

    // Runs of any length give the per-sample result, a non-finite input counting as silence.
    MDistortionUnit perSample, inRuns;
    auto withNan = x;
    withNan[1000] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> want (withNan), got (withNan);
    for (auto& v : want)
        perSample.processCabinet (v);
    const size_t runs[] = { 1, 100, 333, 4096 };
    for (size_t done = 0, r = 0; done < got.size(); ++r)
    {
        const size_t n = std::min (runs[r % 4], got.size() - done);
        inRuns.processCabinetBlock (got.data() + done, n);
        done += n;
    }
    for (size_t n = 0; n < got.size(); ++n)
        ASSERT_EQ (got[n], want[n]) << "sample " << n;
}

TEST (MDistortionUnitTest, PrepareRedesignsTheLowPassAndClearsOnlyTheDriveHistory)
{
    auto unit = settledUnit (0.7f, 96000.0);
    unit->setMixTarget (0.25f);
    runDistortion (*unit, randomSignal (300, 5));
    const float previous = unit->previousInput;
    const float mixValue = unit->mix.getCurrentValue();

    unit->prepare();
    EXPECT_EQ (unit->driveHistory.x1, 0.0f);
    EXPECT_EQ (unit->driveHistory.y2, 0.0f);
    EXPECT_EQ (unit->lowPass.y1, 0.0f);
    EXPECT_EQ (unit->previousInput, previous);
    EXPECT_EQ (unit->mix.getCurrentValue(), mixValue);

    // The corner is a sixteenth of the oversampled rate at any rate.
    MOnePoleLowPass reference;
    reference.design (48000.0f, 768000.0f);
    EXPECT_NEAR (unit->lowPass.a1, reference.a1, 1e-6f);
    EXPECT_NEAR (unit->lowPass.b0, reference.b0, 1e-6f);
}
