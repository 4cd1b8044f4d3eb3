#pragma once

#include "effects/BiquadSection.h"

// MBiquad is a low-pass or high-pass second-order filter that remembers its own design (frequency,
// Q, gain, type); it owns its coefficients and history and does not decide when to redesign.
class MBiquad
{
public:
    MBiquad() = default;
    ~MBiquad() {}

    // type 0 low-pass, 1 high-pass, the same coefficients as computeBiquadCoefficients gives them
    // (frequencies at or above 0.49 x rate are designed at that limit). Any other type, and any
    // design the formulas cannot make, gives a pass-through. The history is kept.
    // Any thread that applies settings; not while the same filter is being stepped.
    void design (int type, double frequencyHz, double sampleRate, double q, double gainDb) noexcept;

    // audio thread
    float processSample (float x) noexcept { return BiquadSection::processSample (section, x); }

    // audio thread
    void clearHistory() noexcept { BiquadSection::clearHistory (section); }

    float frequency = 0.0f;
    float q = 0.0f;
    float gainDb = 0.0f;
    int type = 1;
    // Coefficients (all 0 until the first design, so the filter outputs silence) and history.
    BiquadSection section {};
};
