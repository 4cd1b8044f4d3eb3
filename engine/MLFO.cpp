/*
 * Builds one period of an LFO shape into a float table and steps through it with a 32-bit phase:
 * setRate turns Hz into a per-sample phase step from the current sample rate, and nextValue
 * interpolates between neighbouring points. Because setSampleRate leaves the step alone, setRate
 * must follow it for a new rate to take effect.
 */
#include "engine/MLFO.h"

#include "engine/InstrumentSettings.h"

#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr float kPhaseUnitsPerTableStep = 16777216.0f; // 2^24: the fraction bits of the phase

// The increment is formed in single precision and truncated; values a float cannot turn into a
// 64-bit integer (NaN, infinite or huge rates from a damaged record) stop the LFO instead of
// converting undefined.
uint32_t incrementFor (float hz, float sampleRate)
{
    const float units = hz * 256.0f / sampleRate * kPhaseUnitsPerTableStep;
    // Written as a negated comparison so that NaN, which fails every comparison, also returns 0;
    // the bound stays under 2^63, the int64_t limit.
    if (! (std::fabs (units) < 9.0e18f))
        return 0;
    // The 64-bit conversion keeps negative steps, which wrap to their two's-complement 32-bit
    // value and so run the phase backwards.
    return (uint32_t) (int64_t) units;
}
} // namespace

MLFO::MLFO()
{
    fillTable (toInt (LfoShape::triangle));
    // 3 Hz at 44100 Hz gives 3 x 2^32 / 44100, about 292 thousand phase units per sample.
    increment = incrementFor (3.0f, sampleRate);
}

MLFO::~MLFO() = default;

void MLFO::fillTable (int shape)
{
    double points[257];

    switch (shape)
    {
        case toInt (LfoShape::triangle):
            for (int i = 0; i < 64; ++i)    points[i] = i / 64.0;
            for (int i = 64; i < 128; ++i)  points[i] = (128 - i) / 64.0;
            for (int i = 128; i < 192; ++i) points[i] = -(i - 128) / 64.0;
            for (int i = 192; i < 256; ++i) points[i] = (i - 256) / 64.0;
            points[256] = 0.0;
            break;

        case toInt (LfoShape::sine):
            for (int i = 0; i <= 256; ++i)
                points[i] = std::sin (kTwoPi * i / 256.0);
            break;

        case toInt (LfoShape::saw):
            for (int i = 0; i < 256; ++i)
                points[i] = i / 255.0 * 2.0 - 1.0;
            points[256] = -1.0;
            break;

        case toInt (LfoShape::square):
            for (int i = 0; i < 256; ++i)
                points[i] = i < 128 ? 1.0 : -1.0;
            points[256] = 1.0;
            break;

        case toInt (LfoShape::exponent):
        {
            const double eMinusOne = std::exp (1.0) - 1.0;
            for (int i = 0; i < 128; ++i)
                points[i] = (std::exp (i / 128.0) - 1.0) / eMinusOne * 2.0 - 1.0;
            for (int i = 128; i < 256; ++i)
                points[i] = (std::exp ((256 - i) / 128.0) - 1.0) / eMinusOne * 2.0 - 1.0;
            points[256] = -1.0;
            break;
        }

        default:
            return;
    }

    for (int i = 0; i < 257; ++i)
        table[i] = (float) points[i];
}

void MLFO::setSampleRate (float rate)
{
    sampleRate = rate > 0.0f ? rate : 44100.0f;
}

void MLFO::setRate (float hz)
{
    increment = incrementFor (hz, sampleRate);
}

float MLFO::nextValue()
{
    const uint32_t p = phase;
    phase = p + increment;

    const float f = (float) (p & 0xFFFFFFu) / kPhaseUnitsPerTableStep;
    const uint32_t index = p >> 24;
    // index + 1 reaches at most 256, the guard point; phase 0x80800000 reads halfway between
    // table[128] and table[129].
    return (1.0f - f) * table[index] + f * table[index + 1];
}
