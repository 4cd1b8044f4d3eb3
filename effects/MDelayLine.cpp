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
    writtenCells = n;
}

void MDelayLine::release() noexcept
{
    delete[] samples;
    samples = nullptr;
    length = 0;
    writtenCells = 0;
}

void MDelayLine::clear() noexcept
{
    writtenCells = 0;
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
    const float here = cell (i);
    if (frac == 0.0f || (frac > -epsilon && frac < epsilon))
        return here;

    const float next = cell (i == length - 1 ? 0 : i + 1);
    return (next - here) * frac + here;
}

void MDelayLine::write (float x) noexcept
{
    if (length <= 0 || samples == nullptr)
        return;
    writeIndex %= length;
    if (writeIndex < 0)
        writeIndex += length;
    samples[writeIndex] = x;
    if (writeIndex >= writtenCells)
        writtenCells = writeIndex + 1;
    writeIndex = (writeIndex + 1) % length;
}
