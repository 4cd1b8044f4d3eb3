#include "effects/MSineOscillator.h"

#include <cmath>

MSineOscillator::MSineOscillator() noexcept
    : twoPi (4.0f * std::acos (0.0f))
{
    updateIncrement();
}

void MSineOscillator::setFrequency (float hz) noexcept
{
    frequency = hz;
    updateIncrement();
}

void MSineOscillator::setSampleRate (double hz) noexcept
{
    sampleRate = (float) hz;
    updateIncrement();
}

void MSineOscillator::updateIncrement() noexcept
{
    increment = frequency * twoPi / sampleRate;
    if (! std::isfinite (increment))
        increment = 0.0f;
}

float MSineOscillator::nextSample() noexcept
{
    const float s = std::sin (phase);
    phase += increment;
    if (! std::isfinite (phase))
        phase = 0.0f;
    // Subtracting 2 pi is exact for any sane increment but stops changing the phase once it is
    // huge; fmod reduces such a phase in one exact step. A negative frequency winds backwards.
    if (phase >= 4.0f * twoPi || phase < -4.0f * twoPi)
        phase = std::fmod (phase, twoPi);
    while (phase >= twoPi)
        phase -= twoPi;
    while (phase < 0.0f)
        phase += twoPi;
    return s;
}
