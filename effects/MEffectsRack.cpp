#include "effects/MEffectsRack.h"

#include "effects/EffectTables.h"

#include <algorithm>
#include <cmath>

namespace
{
// Stored records may hold anything; the reverb's comb filters run away above 1 and a NaN would
// stay in them.
float unitInterval (float v) noexcept
{
    if (! (v >= 0.0f))
        return 0.0f; // also a NaN
    return v > 1.0f ? 1.0f : v;
}

constexpr double kUnusableSeconds = 1.0e9;

// The delay time of one line: the set time, or the note value of a sync index at the tempo.
double delaySeconds (float delayTime, int32_t syncIndex, float bpm, int timeSigDenominator) noexcept
{
    if (syncIndex >= 1 && syncIndex < kDelaySyncDivisionCount && bpm > 0.0f)
    {
        const double seconds = (double) timeSigDenominator * 60.0 / (double) bpm / (double) kDelaySyncDivisions[syncIndex];
        // A tiny tempo can give more seconds than a float holds; any time beyond 8 s is ignored alike.
        return std::clamp (seconds, -kUnusableSeconds, kUnusableSeconds);
    }
    return (double) delayTime;
}

float finiteOrSilence (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

MEffectsRack::MEffectsRack() = default;
MEffectsRack::~MEffectsRack() = default;

void MEffectsRack::applyParameters (const Parameters& p)
{
    distortionOn = p.distortionOn;
    cabinetOn = p.cabinetOn;
    delayOn = p.delayOn;
    chorusOn = p.chorusOn;
    reverbOn = p.reverbOn;

    if (distortionOn)
        for (MDistortionUnit& unit : distortion)
        {
            unit.updateDriveFilter (p.distortionDrive, sampleRate);
            unit.setGainTarget (p.distortionGain);
            unit.setMixTarget (p.distortionMix);
        }

    if (delayOn)
    {
        const double left = delaySeconds (p.delayTime, p.delaySyncLeft, bpm, timeSigDenominator);
        const double right = delaySeconds (p.delayTime, p.delaySyncRight, bpm, timeSigDenominator);
        delay.setTimeLeft ((float) left, (float) sampleRate);
        delay.setTimeRight ((float) right, (float) sampleRate);
        delay.setFeedback (p.delayFeedback);
        delay.setMixTarget (p.delayMix);
    }

    if (chorusOn)
    {
        chorus.lfoLeft.setFrequency (p.chorusFrequency);
        chorus.lfoRight.setFrequency (p.chorusFrequency * 1.2f);
        chorus.depth.setTargetValue (unitInterval (p.chorusMod));
        chorus.mix.setTargetValue (unitInterval (p.chorusMix));
    }

    if (reverbOn)
    {
        const float wet = unitInterval (p.reverbMix);
        juce::Reverb::Parameters parameters;
        parameters.roomSize = unitInterval (p.reverbSize);
        parameters.damping = unitInterval (p.reverbDamping);
        parameters.wetLevel = wet;
        parameters.dryLevel = 1.0f - wet;
        parameters.width = unitInterval (p.reverbWidth);
        parameters.freezeMode = 0.0f;
        reverb.setParameters (parameters);
    }
}

void MEffectsRack::prepare (double rate)
{
    if (! (rate > 0.0 && std::isfinite (rate)))
        return;

    sampleRate = rate;
    reverb.setSampleRate (rate);
    chorus.prepare ((float) rate);
    for (MDistortionUnit& unit : distortion)
        unit.prepare();
    for (MDistortionUnit& unit : cabinet)
        unit.prepare();
    reverb.reset();
    delay.prepare (rate);
}

void MEffectsRack::clearState() noexcept
{
    // The distortion units run only their drive stage and the cabinet units only their convolver.
    for (MDistortionUnit& unit : distortion)
        unit.clearDriveState();
    for (MDistortionUnit& unit : cabinet)
        unit.clearCabinetState();
    delay.clearState();
    chorus.clearState();

    // At the rate it already has the reverb only clears its filters and ends its ramps at their
    // targets: nothing is reallocated.
    reverb.setSampleRate (sampleRate);
}

void MEffectsRack::setTempo (float newBpm, int denominator)
{
    bpm = newBpm;
    timeSigDenominator = denominator;
}

void MEffectsRack::processStereoSample (float& left, float& right)
{
    processStereoBlock (&left, &right, 1);
}

void MEffectsRack::processStereoBlock (float* left, float* right, int numSamples)
{
    if (distortionOn)
        for (int i = 0; i < numSamples; ++i)
        {
            distortion[0].processDistortion (left[i]);
            distortion[1].processDistortion (right[i]);
        }
    if (cabinetOn)
    {
        cabinet[0].processCabinetBlock (left, (size_t) numSamples);
        cabinet[1].processCabinetBlock (right, (size_t) numSamples);
    }
    if (delayOn)
        for (int i = 0; i < numSamples; ++i)
        {
            delay.processSample (left[i], right[i]);
            left[i] = delay.outputLeft;
            right[i] = delay.outputRight;
        }
    if (chorusOn)
        for (int i = 0; i < numSamples; ++i)
            chorus.processSample (left[i], right[i]);
    if (reverbOn)
    {
        // A NaN would stay in the reverb's combs for good.
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = finiteOrSilence (left[i]);
            right[i] = finiteOrSilence (right[i]);
        }
        reverb.processStereo (left, right, numSamples);
    }
}
