#include "effects/BiquadSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<double>;

struct Coefficients
{
    float b0, b1, b2, a1, a2;
};

Coefficients design (BiquadType type, double f, double fs, double q, double gainDb)
{
    float c[5];
    computeBiquadCoefficients (c, type, f, fs, q, gainDb);
    return { c[0], c[1], c[2], c[3], c[4] };
}

Complex digitalResponse (const Coefficients& c, double omega)
{
    const Complex z1 = std::polar (1.0, -omega), z2 = z1 * z1;
    return ((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2) / (1.0 + (double) c.a1 * z1 + (double) c.a2 * z2);
}

// The analog prototypes of the cookbook, at s normalised to the corner.
Complex analogResponse (BiquadType type, Complex s, double q, double gainDb)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const Complex s2 = s * s;
    const Complex den = s2 + s / q + 1.0;
    switch (type)
    {
        case BiquadType::lowPass: return 1.0 / den;
        case BiquadType::highPass: return s2 / den;
        case BiquadType::bandPassSkirt: return s / den;
        case BiquadType::bandPassPeak: return (s / q) / den;
        case BiquadType::notch: return (s2 + 1.0) / den;
        case BiquadType::allPass: return (s2 - s / q + 1.0) / den;
        case BiquadType::peaking: return (s2 + s * (A / q) + 1.0) / (s2 + s / (A * q) + 1.0);
        case BiquadType::lowShelf:
            return A * (s2 + (std::sqrt (A) / q) * s + A) / (A * s2 + (std::sqrt (A) / q) * s + 1.0);
        case BiquadType::highShelf:
            return A * (A * s2 + (std::sqrt (A) / q) * s + 1.0) / (s2 + (std::sqrt (A) / q) * s + A);
    }
    return 0.0;
}

bool isStable (const Coefficients& c)
{
    return std::fabs (c.a2) < 1.0f && std::fabs (c.a1) < 1.0f + c.a2;
}

const char* typeName (BiquadType t)
{
    static const char* names[] = { "lowPass", "highPass", "bandPassSkirt", "bandPassPeak", "notch",
                                   "allPass", "peaking", "lowShelf", "highShelf" };
    return names[(int) t];
}
} // namespace

// Every type is the bilinear transform of its analog prototype with the corner prewarped, so the
// digital response at w equals the analog one at tan(w/2) / tan(w0/2), in magnitude and phase.
TEST (BiquadSectionTest, EveryTypeIsTheBilinearTransformOfItsPrototype)
{
    struct Row
    {
        double f, fs, q, gainDb;
    };
    const std::vector<Row> rows {
        { 1000, 44100, 0.7071, 6 },
        { 5000, 48000, 2.0, -12 },
        { 100, 96000, 1.0, 3 },
        { 20000, 44100, 1.0, 9 }, // the instrument filter's top at the lowest unclamped rate
    };

    for (int t = 0; t <= 8; ++t)
        for (const auto& row : rows)
        {
            const auto type = static_cast<BiquadType> (t);
            const std::string name = std::string (typeName (type)) + " at " + std::to_string ((int) row.f) + " Hz, "
                                   + std::to_string ((int) row.fs) + " Hz rate";
            const auto c = design (type, row.f, row.fs, row.q, row.gainDb);
            EXPECT_TRUE (isStable (c)) << name;

            const double w0 = 2.0 * M_PI * row.f / row.fs;
            double worst = 0;
            for (int m = 1; m <= 38; ++m)
            {
                const double omega = M_PI * m / 40.0;
                const Complex s (0.0, std::tan (omega / 2.0) / std::tan (w0 / 2.0));
                const Complex want = analogResponse (type, s, row.q, row.gainDb);
                const Complex got = digitalResponse (c, omega);
                worst = std::max (worst, std::abs (got - want) / std::max (1.0, std::abs (want)));
            }
            EXPECT_LE (worst, 1e-4) << name;
        }
}

TEST (BiquadSectionTest, WorkedValuesAtAQuarterOfTheRate)
{
    const auto lp = design (BiquadType::lowPass, 11025, 44100, 1.0, 0.0);
    EXPECT_FLOAT_EQ (lp.b0, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (lp.b1, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (lp.b2, 1.0f / 3.0f);
    EXPECT_NEAR (lp.a1, 0.0f, 1e-15);
    EXPECT_FLOAT_EQ (lp.a2, 1.0f / 3.0f);

    const auto hp = design (BiquadType::highPass, 11025, 44100, 1.0, 0.0);
    EXPECT_FLOAT_EQ (hp.b0, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (hp.b1, -2.0f / 3.0f);
    EXPECT_FLOAT_EQ (hp.b2, 1.0f / 3.0f);
    EXPECT_NEAR (hp.a1, 0.0f, 1e-15);
    EXPECT_FLOAT_EQ (hp.a2, 1.0f / 3.0f);
}

// Requests the formulas cannot turn into a filter pass the signal through unchanged: never
// silence, never NaN.
TEST (BiquadSectionTest, UnusableDesignsPassThrough)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char* name;
        int type;
        double f, fs, q, gainDb;
    };
    const std::vector<Row> rows {
        { "type -1", -1, 1000, 44100, 1, 0 },
        { "type 9", 9, 1000, 44100, 1, 0 },
        { "type 1000", 1000, 1000, 44100, 1, 0 },
        { "frequency 0", 0, 0, 44100, 1, 0 },
        { "negative frequency", 1, -5, 44100, 1, 0 },
        { "NaN frequency", 0, nan, 44100, 1, 0 },
        { "infinite frequency", 0, inf, 44100, 1, 0 },
        { "rate 0", 0, 1000, 0, 1, 0 },
        { "negative rate", 0, 1000, -44100, 1, 0 },
        { "NaN rate", 0, 1000, nan, 1, 0 },
        { "Q 0", 0, 1000, 44100, 0, 0 },
        { "negative Q", 6, 1000, 44100, -1, 6 },
        { "NaN Q", 0, 1000, 44100, nan, 0 },
        { "NaN gain on a shelf", 7, 1000, 44100, 1, nan },
        { "gain that overflows", 8, 1000, 44100, 1, 1000 },
    };
    for (const auto& row : rows)
    {
        const auto c = design (static_cast<BiquadType> (row.type), row.f, row.fs, row.q, row.gainDb);
        EXPECT_EQ (c.b0, 1.0f) << row.name;
        EXPECT_EQ (c.b1, 0.0f) << row.name;
        EXPECT_EQ (c.b2, 0.0f) << row.name;
        EXPECT_EQ (c.a1, 0.0f) << row.name;
        EXPECT_EQ (c.a2, 0.0f) << row.name;
    }

    // The first six types have no gain, so a NaN gain does not disturb them.
    const auto withNaNGain = design (BiquadType::lowPass, 1000, 44100, 1, nan);
    const auto plain = design (BiquadType::lowPass, 1000, 44100, 1, 0);
    EXPECT_EQ (withNaNGain.b0, plain.b0);
    EXPECT_EQ (withNaNGain.a1, plain.a1);
}

// At host rates below 40 kHz the 20 kHz top of the instrument filter lies at or beyond half the
// rate; such designs move to 0.49 x rate and stay stable. From 44.1 kHz up nothing changes.
TEST (BiquadSectionTest, DesignsAtOrAboveNyquistAreClampedAndStable)
{
    for (double fs : { 8000.0, 22050.0, 32000.0, 39999.0 })
        for (BiquadType type : { BiquadType::lowPass, BiquadType::highPass, BiquadType::peaking })
        {
            const std::string name = std::string (typeName (type)) + " at rate " + std::to_string ((int) fs);
            const auto c = design (type, 20000, fs, 1.0, 6.0);
            const auto atLimit = design (type, kMaxBiquadDesignFraction * fs, fs, 1.0, 6.0);
            EXPECT_TRUE (isStable (c)) << name;
            EXPECT_EQ (c.b0, atLimit.b0) << name;
            EXPECT_EQ (c.a1, atLimit.a1) << name;
            EXPECT_EQ (c.a2, atLimit.a2) << name;
        }
    EXPECT_GT (kMaxBiquadDesignFraction * 44100.0, 20000.0);
}

// Ten seconds of loud noise at 32 kHz through the instrument filter with its cutoff at the top of
// the range: the output stays finite and bounded.
TEST (BiquadSectionTest, FilterAtTopCutoffStaysFiniteAtLowRates)
{
    for (BiquadType type : { BiquadType::lowPass, BiquadType::highPass })
    {
        BiquadSection section {};
        computeBiquadCoefficients (section, type, 20000.0, 32000.0, 1.0, 0.0);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float peak = 0.0f;
        for (int i = 0; i < 10 * 32000; ++i)
        {
            const float y = BiquadSection::processSample (section, noise (rng));
            ASSERT_TRUE (std::isfinite (y)) << typeName (type) << ", sample " << i;
            peak = std::max (peak, std::fabs (y));
        }
        EXPECT_LT (peak, 20.0f) << typeName (type);
    }
}

// A steady sine through the step comes out scaled and shifted by exactly the designed response,
// which pins the signs and order of the difference equation.
TEST (BiquadSectionTest, StepRealisesTheDesignedResponse)
{
    const double fs = 48000.0, f = 1000.0;
    for (BiquadType type : { BiquadType::lowPass, BiquadType::highPass, BiquadType::bandPassPeak, BiquadType::peaking })
    {
        BiquadSection section {};
        computeBiquadCoefficients (section, type, 2000.0, fs, 0.7071, 6.0);
        const double omega = 2.0 * M_PI * f / fs;

        // Settle for 2400 samples, then correlate over 40 whole periods (1920 samples).
        double sinSum = 0, cosSum = 0;
        for (int n = 0; n < 2400 + 1920; ++n)
        {
            const float y = BiquadSection::processSample (section, (float) std::sin (omega * n));
            if (n >= 2400)
            {
                sinSum += y * std::sin (omega * n);
                cosSum += y * std::cos (omega * n);
            }
        }
        // y = |H| sin(wn + phi) = Im(H e^(iwn)); the correlations recover H.
        const Complex measured (sinSum * 2.0 / 1920.0, cosSum * 2.0 / 1920.0);
        Coefficients c { section.b0, section.b1, section.b2, section.a1, section.a2 };
        const Complex want = digitalResponse (c, omega);
        EXPECT_LT (std::abs (measured - want), 1e-4) << typeName (type);
    }
}

TEST (BiquadSectionTest, NonFiniteHistoryIsCleared)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int field = 0; field < 4; ++field)
    {
        BiquadSection s { 0.5f, 0.25f, 0.125f, -0.5f, 0.25f, 1.0f, 2.0f, 3.0f, 4.0f };
        float* history[] = { &s.y1, &s.y2, &s.x1, &s.x2 };
        *history[field] = (field % 2 == 0) ? nan : -inf;
        EXPECT_TRUE (BiquadSection::clearHistoryIfNotFinite (s)) << "field " << field;
        EXPECT_EQ (s.y1, 0.0f);
        EXPECT_EQ (s.y2, 0.0f);
        EXPECT_EQ (s.x1, 0.0f);
        EXPECT_EQ (s.x2, 0.0f);
        EXPECT_EQ (s.b0, 0.5f) << "coefficients are kept";
        EXPECT_EQ (s.a2, 0.25f) << "coefficients are kept";
    }

    BiquadSection finite { 0.5f, 0.25f, 0.125f, -0.5f, 0.25f, 1.0f, 2.0f, 3.0f, 4.0f };
    EXPECT_FALSE (BiquadSection::clearHistoryIfNotFinite (finite));
    EXPECT_EQ (finite.y1, 1.0f);
    EXPECT_EQ (finite.x2, 4.0f);
}
