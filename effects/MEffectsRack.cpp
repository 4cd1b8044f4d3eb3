#include "effects/MEffectsRack.h"

#include "effects/EffectTables.h"
#include "engine/InstrumentSettings.h"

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

void MEffectsRack::applySettings (const InstrumentSettings& s)
{
    // Every field may be written in place by another thread meanwhile; each is read whole, once.
    const bool distortionEnabled = loadRelaxed (s.distortionEnabled) != 0;
    const bool delayEnabled = loadRelaxed (s.delayEnabled) != 0;
    const bool chorusEnabled = loadRelaxed (s.chorusEnabled) != 0;
    const bool reverbEnabled = loadRelaxed (s.reverbEnabled) != 0;
    storeRelaxed (distortionOn, distortionEnabled);
    storeRelaxed (delayOn, delayEnabled);
    storeRelaxed (chorusOn, chorusEnabled);
    storeRelaxed (reverbOn, reverbEnabled);

    const double rate = loadRelaxed (sampleRate);

    if (distortionEnabled)
    {
        const float drive = loadRelaxed (s.distortionDrive);
        const float gain = loadRelaxed (s.distortionGain);
        const float mix = loadRelaxed (s.distortionMix);
        for (MDistortionUnit& unit : distortion)
        {
            unit.updateDriveFilter (drive, rate);
            unit.setGainTarget (gain);
            unit.setMixTarget (mix);
        }
    }

    storeRelaxed (cabinetOn, loadRelaxed (s.cabinetEnabled) != 0);

    if (delayEnabled)
    {
        const float currentBpm = loadRelaxed (bpm);
        const int denominator = loadRelaxed (timeSigDenominator);
        const float delayTime = loadRelaxed (s.delayTime);
        const double left = delaySeconds (delayTime, loadRelaxed (s.delaySyncLeft), currentBpm, denominator);
        const double right = delaySeconds (delayTime, loadRelaxed (s.delaySyncRight), currentBpm, denominator);
        delay.setTimeLeft ((float) left, (float) rate);
        delay.setTimeRight ((float) right, (float) rate);
        delay.setFeedback (loadRelaxed (s.delayFeedback));
        delay.setMixTarget (loadRelaxed (s.delayMix));
    }

    if (chorusEnabled)
    {
        const float frequency = loadRelaxed (s.chorusFrequency);
        chorus.lfoLeft.setFrequency (frequency);
        chorus.lfoRight.setFrequency (frequency * 1.2f);
        chorus.depth.setTargetValue (unitInterval (loadRelaxed (s.chorusMod)));
        chorus.mix.setTargetValue (unitInterval (loadRelaxed (s.chorusMix)));
    }

    if (reverbEnabled)
    {
        const float wet = unitInterval (loadRelaxed (s.reverbMix));
        juce::Reverb::Parameters parameters;
        parameters.roomSize = unitInterval (loadRelaxed (s.reverbSize));
        parameters.damping = unitInterval (loadRelaxed (s.reverbDamping));
        parameters.wetLevel = wet;
        parameters.dryLevel = 1.0f - wet;
        parameters.width = unitInterval (loadRelaxed (s.reverbWidth));
        parameters.freezeMode = 0.0f;
        reverb.setParameters (parameters);
    }
}

void MEffectsRack::prepare (double rate)
{
    if (! (rate > 0.0 && std::isfinite (rate)))
        return;

    storeRelaxed (sampleRate, rate);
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
    for (MDistortionUnit& unit : distortion)
        unit.clearState();
    for (MDistortionUnit& unit : cabinet)
        unit.clearState();
    delay.clearState();
    chorus.clearState();

    // At the rate it already has the reverb only clears its filters and ends its ramps at their
    // targets: nothing is reallocated.
    reverb.setSampleRate (loadRelaxed (sampleRate));
}

void MEffectsRack::setTempo (float newBpm, int denominator)
{
    storeRelaxed (bpm, newBpm);
    storeRelaxed (timeSigDenominator, denominator);
}

void MEffectsRack::processStereoSample (float& left, float& right)
{
    if (loadRelaxed (distortionOn))
    {
        distortion[0].processDistortion (left);
        distortion[1].processDistortion (right);
    }
    if (loadRelaxed (cabinetOn))
    {
        cabinet[0].processCabinet (left);
        cabinet[1].processCabinet (right);
    }
    if (loadRelaxed (delayOn))
    {
        delay.processSample (left, right);
        left = delay.outputLeft;
        right = delay.outputRight;
    }
    if (loadRelaxed (chorusOn))
        chorus.processSample (left, right);
    if (loadRelaxed (reverbOn))
    {
        // A NaN would stay in the reverb's combs for good.
        left = finiteOrSilence (left);
        right = finiteOrSilence (right);
        reverb.processStereo (&left, &right, 1);
    }
}
