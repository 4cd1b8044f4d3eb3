#include "effects/MDelayLine.h"

#include <cmath>
#include <cstring>

void MDelayLine::resize (int n)
{
    release();
    if (n <= 0)
        return;
    samples = new float[(size_t) n];
    std::memset (samples, 0, (size_t) n * sizeof (float));
    length = n;
}

void MDelayLine::release() noexcept
{
    delete[] samples;
    samples = nullptr;
    length = 0;
}

void MDelayLine::clear() noexcept
{
    if (samples != nullptr && length > 0)
        std::memset (samples, 0, (size_t) length * sizeof (float));
    writeIndex = 0;
}

float MDelayLine::readInterpolated (float delaySamples) const noexcept
{
    if (length <= 0 || samples == nullptr)
        return 0.0f;

    float pos = (float) writeIndex - delaySamples;
    if (! std::isfinite (pos))
        return 0.0f;

    const float len = (float) length;
    // Stepping by whole lengths is exact for the delays a unit asks for, but cannot end once pos
    // is so large that adding the length no longer changes it; fmod is exact and ends it.
    if (pos >= 4.0f * len || pos < -4.0f * len)
        pos = std::fmod (pos, len);
    while (pos >= len)
        pos -= len;
    while (pos < 0.0f)
        pos += len;

    int i = (int) pos;
    if (i < 0)
        i = 0;
    if (i > length - 1)
        i = length - 1;
    const float frac = pos - (float) i;

    constexpr float epsilon = 1.1920929e-7f;
    if (frac == 0.0f || (frac > -epsilon && frac < epsilon))
        return samples[i];

    const float next = (i == length - 1) ? samples[0] : samples[i + 1];
    return (next - samples[i]) * frac + samples[i];
}

void MDelayLine::write (float x) noexcept
{
    if (length <= 0 || samples == nullptr)
        return;
    writeIndex %= length;
    if (writeIndex < 0)
        writeIndex += length;
    samples[writeIndex] = x;
    writeIndex = (writeIndex + 1) % length;
}
