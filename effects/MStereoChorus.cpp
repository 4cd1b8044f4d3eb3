#include "effects/MStereoChorus.h"

#include <algorithm>
#include <cmath>

namespace
{
float finiteOrSilence (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

int lineSamplesFor (float sampleRate) noexcept
{
    const double samples = (double) sampleRate * MStereoChorus::kLineSeconds;
    if (! (samples >= 1.0))
        return 0; // below 10 Hz (or not a number): an empty line reads silence
    if (samples >= (double) MStereoChorus::kMaxLineSamples)
        return MStereoChorus::kMaxLineSamples;
    return (int) samples;
}
} // namespace

MStereoChorus::MStereoChorus()
{
    prepare (44100.0f);
    depth.reset (kParameterRampSteps);
    mix.reset (kParameterRampSteps);
}

void MStereoChorus::prepare (float sampleRate)
{
    const int samples = lineSamplesFor (sampleRate);
    lineLeft.resize (samples);
    lineRight.resize (samples);

    lfoLeft.setSampleRate (sampleRate);
    lfoLeft.setFrequency (kLeftRestHz);
    lfoRight.setSampleRate (sampleRate);
    lfoRight.setFrequency (kRightRestHz);

    readDelayLeft = readDelayRight = 0.0f;
}

void MStereoChorus::clearState() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    lfoLeft.phase = lfoRight.phase = 0.0f;
    depth.setCurrentAndTargetValue (depth.getTargetValue());
    mix.setCurrentAndTargetValue (mix.getTargetValue());
    readDelayLeft = readDelayRight = 0.0f;
}

void MStereoChorus::processSample (float& left, float& right) noexcept
{
    const float dryLeft = finiteOrSilence (left);
    const float dryRight = finiteOrSilence (right);

    const float d = depth.getNextValue();
    const float sineLeft = lfoLeft.nextSample();
    const float sineRight = lfoRight.nextSample();

    // The sweeps in double, the centres in single precision, the small offsets keep the reads
    // off whole samples.
    const float sweepLeft = (float) (((double) sineLeft + 1.01) * (double) d * 100.0);
    const float sweepRight = (float) (((double) sineRight + 1.01) * (double) d * 100.0);
    readDelayLeft = (float) ((double) (baseDelay * 200.0f + sweepLeft) + 0.002);
    readDelayRight = (float) ((double) (sweepRight + baseDelay * 220.0f) + 0.0015);

    const float wetLeft = finiteOrSilence (lineLeft.readInterpolated (readDelayLeft));
    const float wetRight = finiteOrSilence (lineRight.readInterpolated (readDelayRight));

    // An overflow written into a line would circulate through the cross feedback for good; a
    // factor beyond 1 would grow every pass.
    const float fb = std::clamp (feedback, -1.0f, 1.0f);
    lineLeft.write (finiteOrSilence (dryLeft + fb * wetRight));
    lineRight.write (finiteOrSilence (dryRight + fb * wetLeft));

    const float m = mix.getNextValue();
    left = (1.0f - m) * dryLeft + m * wetLeft;
    right = (1.0f - m) * dryRight + m * wetRight;
}
