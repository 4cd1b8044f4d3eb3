/*
 * Turns a filter type, frequency, sample rate, Q and gain into five single-precision coefficients
 * with a0 divided out (b0, b1, b2, a1, a2). Helpers reset a section's two input and two output
 * history values. Invalid parameters, and any result that is not finite, yield the pass-through
 * set instead.
 */
#include "effects/BiquadSection.h"

#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// b0 = 1 with every other coefficient 0 makes each output sample equal its input.
void writePassThrough (float* out) noexcept
{
    out[0] = 1.0f;
    out[1] = out[2] = out[3] = out[4] = 0.0f;
}

bool allFinite (const float* v, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (v[i]))
            return false;
    return true;
}
} // namespace

void BiquadSection::clearHistory (BiquadSection& s) noexcept
{
    s.y1 = s.y2 = s.x1 = s.x2 = 0.0f;
}

// Returns true only when it had to clear, so a caller can tell a section that blew up from a
// healthy one.
bool BiquadSection::clearHistoryIfNotFinite (BiquadSection& s) noexcept
{
    // Any NaN or infinity makes the sum non-finite; one test covers all four values.
    if (std::isfinite (s.y1 + s.y2 + s.x1 + s.x2))
        return false;
    clearHistory (s);
    return true;
}

void computeBiquadCoefficients (float* out, BiquadType type, double frequencyHz, double sampleRate,
                                double q, double gainDb) noexcept
{
    // The range test admits nine values. Those up to 5 take the gain-free branch with one shared
    // denominator, and the rest take the branch that uses gainDb.
    const auto typeIndex = static_cast<int32_t> (type);

    if (typeIndex < 0 || typeIndex > 8 || ! std::isfinite (frequencyHz) || ! std::isfinite (sampleRate)
        || ! std::isfinite (q) || frequencyHz <= 0.0 || sampleRate <= 0.0 || q <= 0.0)
    {
        writePassThrough (out);
        return;
    }

    // A frequency above the design limit is lowered to it rather than refused.
    const double maxFrequency = sampleRate * kMaxBiquadDesignFraction;
    if (frequencyHz > maxFrequency)
        frequencyHz = maxFrequency;

    // For example, 1 kHz at 48 kHz gives w0 = 2π/48 ≈ 0.131 rad, and q = 0.707 then gives alpha ≈
    // 0.1305 / 1.414 ≈ 0.092.
    const double w0 = frequencyHz * kTwoPi / sampleRate;
    const double sinW0 = std::sin (w0);
    const double cosW0 = std::cos (w0);
    const double alpha = sinW0 / (2.0 * q);

    if (typeIndex <= 5)
    {
        double b0 = 0, b1 = 0, b2 = 0;
        switch (type)
        {
            case BiquadType::lowPass:
                b0 = (1.0 - cosW0) / 2.0;
                b1 = 1.0 - cosW0;
                b2 = (1.0 - cosW0) / 2.0;
                break;
            case BiquadType::highPass:
                b0 = (1.0 + cosW0) / 2.0;
                b1 = -(1.0 + cosW0);
                b2 = (1.0 + cosW0) / 2.0;
                break;
            case BiquadType::bandPassSkirt:
                b0 = sinW0 / 2.0;
                b1 = 0.0;
                b2 = -sinW0 / 2.0;
                break;
            case BiquadType::bandPassPeak:
                b0 = alpha;
                b1 = 0.0;
                b2 = -alpha;
                break;
            case BiquadType::notch:
                b0 = 1.0;
                b1 = -2.0 * cosW0;
                b2 = 1.0;
                break;
            case BiquadType::allPass:
                // The numerator is the denominator's coefficients in reverse order, which keeps
                // the magnitude at 1 at every frequency.
                b0 = 1.0 - alpha;
                b1 = -2.0 * cosW0;
                b2 = 1.0 + alpha;
                break;
            default:
                break;
        }
        const double a0 = 1.0 + alpha;
        const double a1 = -2.0 * cosW0;
        const double a2 = 1.0 - alpha;
        out[0] = (float) (b0 / a0);
        out[1] = (float) (b1 / a0);
        out[2] = (float) (b2 / a0);
        out[3] = (float) (a1 / a0);
        out[4] = (float) (a2 / a0);
    }
    else
    {
        // A is the square root of the linear gain: 6 dB gives 10^0.15 ≈ 1.41. gainDb is not
        // checked, so a NaN gain makes every coefficient NaN, which the final finiteness test
        // replaces with the pass-through set.
        const double A = std::pow (10.0, gainDb / 40.0);
        const double B = (std::sqrt (A) / q) * sinW0;
        double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
        switch (type)
        {
            case BiquadType::peaking:
                // At 0 dB, A = 1 and the numerator equals the denominator, so the peaking filter
                // passes the signal unchanged.
                b0 = 1.0 + alpha * A;
                b1 = -2.0 * cosW0;
                b2 = 1.0 - alpha * A;
                a0 = 1.0 + alpha / A;
                a1 = -2.0 * cosW0;
                a2 = 1.0 - alpha / A;
                break;
            case BiquadType::lowShelf:
                b0 = A * ((A + 1.0) - (A - 1.0) * cosW0 + B);
                b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW0);
                b2 = A * ((A + 1.0) - (A - 1.0) * cosW0 - B);
                a0 = (A + 1.0) + (A - 1.0) * cosW0 + B;
                a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW0);
                a2 = (A + 1.0) + (A - 1.0) * cosW0 - B;
                break;
            case BiquadType::highShelf:
                b0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + B);
                b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0);
                b2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - B);
                a0 = (A + 1.0) - (A - 1.0) * cosW0 + B;
                a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0);
                a2 = (A + 1.0) - (A - 1.0) * cosW0 - B;
                break;
            default:
                break;
        }
        // The shelving and peaking rows round each raw coefficient to single precision before
        // normalising; the quotient itself is formed in double.
        const double a0f = (float) a0;
        out[0] = (float) ((double) (float) b0 / a0f);
        out[1] = (float) ((double) (float) b1 / a0f);
        out[2] = (float) ((double) (float) b2 / a0f);
        out[3] = (float) ((double) (float) a1 / a0f);
        out[4] = (float) ((double) (float) a2 / a0f);
    }

    // A gain of hundreds of dB overflows single precision; a pass-through is the only sound answer.
    if (! allFinite (out, 5))
        writePassThrough (out);
}

// Fills the section's coefficient fields from the array form, where c[3] and c[4] are a1 and a2.
// The history values are left as they are.
void computeBiquadCoefficients (BiquadSection& section, BiquadType type, double frequencyHz,
                                double sampleRate, double q, double gainDb) noexcept
{
    float c[5];
    computeBiquadCoefficients (c, type, frequencyHz, sampleRate, q, gainDb);
    section.b0 = c[0];
    section.b1 = c[1];
    section.b2 = c[2];
    section.a1 = c[3];
    section.a2 = c[4];
}
