#pragma once

// The biquad designer after the audio-EQ cookbook formulas, and the plain coefficient-and-history
// record the instrument filter steps with it. Nothing here allocates or locks.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The filter shape passed to computeBiquadCoefficients. Stored settings reach this as a plain
// integer (the instrument filter passes its type minus one), so values outside the list are
// possible; the designer answers them with a pass-through.
enum class BiquadType : int32_t
{
    lowPass = 0,
    highPass = 1,
    bandPassSkirt = 2, // constant skirt gain, peak gain Q
    bandPassPeak = 3,  // constant 0 dB peak gain
    notch = 4,
    allPass = 5,
    peaking = 6,
    lowShelf = 7,
    highShelf = 8
};

// BiquadSection holds the five normalised coefficients and the direct-form-I history of one
// channel's second-order filter; it does not know its own design (frequency, Q, type).
struct BiquadSection
{
    float b0, b1, b2; // numerator, divided by a0
    float a1, a2;     // denominator, divided by a0
    float y1, y2;     // last two outputs
    float x1, x2;     // last two inputs

    // Direct form I: y = b1 x1 + b0 x + b2 x2 - a1 y1 - a2 y2, in that order, single precision.
    // audio thread
    static inline float processSample (BiquadSection& s, float x) noexcept
    {
        const float y = s.b1 * s.x1 + s.b0 * x + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }

    // Zeroes the four history values, keeping the coefficients.
    // audio thread
    static void clearHistory (BiquadSection& s) noexcept;

    // A section whose history has become infinite or NaN (a non-finite input, or a design that was
    // unstable before it was replaced) would stay that way for ever; this clears such a history and
    // leaves a finite one untouched. Returns true when it had to clear. Cheap enough to call once
    // per block.
    // audio thread
    static bool clearHistoryIfNotFinite (BiquadSection& s) noexcept;
};

static_assert (sizeof (BiquadSection) == 9 * sizeof (float));
static_assert (std::is_trivially_copyable_v<BiquadSection>);
static_assert (std::is_standard_layout_v<BiquadSection>);
static_assert (offsetof (BiquadSection, b0) == 0 && offsetof (BiquadSection, b1) == 4
               && offsetof (BiquadSection, b2) == 8 && offsetof (BiquadSection, a1) == 12
               && offsetof (BiquadSection, a2) == 16 && offsetof (BiquadSection, y1) == 20
               && offsetof (BiquadSection, y2) == 24 && offsetof (BiquadSection, x1) == 28
               && offsetof (BiquadSection, x2) == 32);

// The highest design frequency as a fraction of the sample rate. At and above half the rate the
// cookbook formulas put the poles on or outside the unit circle (the instrument filter's 20 kHz
// top lies there at host rates below 40 kHz), so the designers move such requests just below
// Nyquist; every design under 0.49 x rate (all of them at 44.1 kHz and above) is unchanged.
inline constexpr double kMaxBiquadDesignFraction = 0.49;

// Writes b0, b1, b2, a1, a2, each divided by a0, to out[0..4]. Frequencies at or above
// kMaxBiquadDesignFraction x sampleRate are designed at that limit. Anything the formulas cannot
// turn into a filter (a type outside the list, a frequency, rate or Q that is zero, negative or not
// finite, or a result that overflows) gives the pass-through b0 = 1 and zeros, never NaN.
// Safe on any thread; touches only out.
void computeBiquadCoefficients (float* out, BiquadType type, double frequencyHz, double sampleRate,
                                double q, double gainDb) noexcept;

// The same design written straight into the section's coefficients; the history is untouched.
void computeBiquadCoefficients (BiquadSection& section, BiquadType type, double frequencyHz,
                                double sampleRate, double q, double gainDb) noexcept;
