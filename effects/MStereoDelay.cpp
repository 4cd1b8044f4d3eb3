#include "effects/MStereoDelay.h"

#include <cmath>

namespace
{
constexpr double kMixRampSeconds = 0.01;

// Reads the sample written one line length ago, writes input plus the fed-back line output in its
// place and moves on. The length is read once by the caller, since another thread may change it;
// a position beyond a shortened line is used once more and then wraps to 0. A cell not written
// since the last clear reads 0, whatever it still holds.
float readAndFeed (float* buffer, int& writeIndex, int& written, int length, float input, float feedback) noexcept
{
    int index = writeIndex;
    if (index < 0 || index >= MStereoDelay::kBufferSamples)
        index = 0;

    const float lineOutput = index < written ? buffer[index] : 0.0f;
    float fed = lineOutput * feedback + input;
    // Keeps an overflow from circulating for good; the line output itself is always finite.
    if (! std::isfinite (fed))
        fed = 0.0f;
    buffer[index] = fed;
    if (index >= written)
        written = index + 1;

    ++index;
    if (! (index < length))
        index = 0;
    writeIndex = index;
    return lineOutput;
}

// The wet path: low-pass first, then high-pass. A history that overflowed is cleared.
float filterWet (MBiquad& lowPass, MBiquad& highPass, float x) noexcept
{
    const float wet = highPass.processSample (lowPass.processSample (x));
    if (std::isfinite (wet))
        return wet;
    lowPass.clearHistory();
    highPass.clearHistory();
    return 0.0f;
}

float finiteOrSilence (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

MStereoDelay::MStereoDelay()
    : bufferLeft (new float[(size_t) kBufferSamples]()),
      bufferRight (new float[(size_t) kBufferSamples]())
{
    mix.reset (kParameterRampSteps);
    mix.setTargetValue (1.0f);
}

int MStereoDelay::lengthFor (float seconds, float sampleRate) noexcept
{
    const float samples = seconds * sampleRate;
    if (! (samples >= 1.0f))
        return 0; // also a NaN rate
    if (samples >= (float) kBufferSamples)
        return kBufferSamples;
    return (int) samples;
}

void MStereoDelay::setTimeLeft (float seconds, float sampleRate) noexcept
{
    if (! (seconds <= kMaxTimeSeconds))
        return;
    timeLeft = seconds;
    lengthLeft = lengthFor (seconds, sampleRate);
}

void MStereoDelay::setTimeRight (float seconds, float sampleRate) noexcept
{
    if (! (seconds <= kMaxTimeSeconds))
        return;
    timeRight = seconds;
    lengthRight = lengthFor (seconds, sampleRate);
}

void MStereoDelay::setMixTarget (float newMix) noexcept
{
    if (! (newMix >= 0.0f))
        newMix = 0.0f;
    if (newMix > 1.0f)
        newMix = 1.0f;
    mix.setTargetValue (newMix);
}

void MStereoDelay::prepare (double sampleRate) noexcept
{
    writtenLeft = writtenRight = 0;
    outputLeft = outputRight = 0.0f;
    writeIndexLeft = writeIndexRight = 0;

    const bool rateUsable = sampleRate > 0.0 && sampleRate < 1.0e9;
    mix.reset (rateUsable ? (int) std::floor (sampleRate * kMixRampSeconds) : kParameterRampSteps);

    const double q = (double) (1.0f / std::sqrt (2.0f));
    highPassLeft.design (1, kHighPassHz, sampleRate, q, 0.0);
    lowPassLeft.design (0, kLowPassHz, sampleRate, q, 0.0);
    highPassRight.design (1, kHighPassHz, sampleRate, q, 0.0);
    lowPassRight.design (0, kLowPassHz, sampleRate, q, 0.0);
}

void MStereoDelay::clearState() noexcept
{
    writtenLeft = writtenRight = 0;
    outputLeft = outputRight = 0.0f;
    writeIndexLeft = writeIndexRight = 0;
    highPassLeft.clearHistory();
    highPassRight.clearHistory();
    lowPassLeft.clearHistory();
    lowPassRight.clearHistory();
    mix.setCurrentAndTargetValue (mix.getTargetValue());
}

void MStereoDelay::processSample (float left, float right) noexcept
{
    left = finiteOrSilence (left);
    right = finiteOrSilence (right);

    float fb = feedback;
    if (! (fb >= -1.0f))
        fb = std::isnan (fb) ? 0.0f : -1.0f;
    if (fb > 1.0f)
        fb = 1.0f;

    const float lineLeft = readAndFeed (bufferLeft.get(), writeIndexLeft, writtenLeft, lengthLeft, left, fb);
    const float lineRight = readAndFeed (bufferRight.get(), writeIndexRight, writtenRight, lengthRight, right, fb);

    const float m = mix.getNextValue();
    outputLeft = (1.0f - m) * left + filterWet (lowPassLeft, highPassLeft, lineLeft) * m;
    outputRight = (1.0f - m) * right + filterWet (lowPassRight, highPassRight, lineRight) * m;
}
