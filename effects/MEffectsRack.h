#pragma once

#include "effects/MDistortionUnit.h"
#include "effects/MStereoChorus.h"
#include "effects/MStereoDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// MEffectsRack is the effect chain of output pair 0: distortion, cabinet, stereo delay, stereo
// chorus and reverb, each run only while switched on. It owns its units and their state; it does
// not know the engine beyond the settings record it is handed.

struct InstrumentSettings;

class MEffectsRack
{
public:
    // allocates: the units' lines, buffers and convolvers
    MEffectsRack();
    ~MEffectsRack();

    MEffectsRack (const MEffectsRack&) = delete;
    MEffectsRack& operator= (const MEffectsRack&) = delete;

    // Copies the switches and brings every stage that is on up to date; a stage that is off keeps
    // its values until an application switches it back on. Values outside their ranges (a damaged
    // record) are limited where a unit would otherwise go unstable or silent for good.
    // Any thread that applies settings (the audio thread too); writes switches, coefficients,
    // targets and delay lengths in place.
    void applySettings (const InstrumentSettings& settings);
    // Takes the rate for every unit and clears the delay lines and the reverb; the settings are not
    // applied (until the next application the delay keeps its lengths in samples and the chorus
    // sweeps at its resting rates). A rate that is not positive and finite is ignored.
    // allocates: prepare only, never while processing
    void prepare (double sampleRate);
    // Every unit's lines and histories cleared and its ramps at their targets, the chorus LFOs at
    // phase 0, so that what follows does not depend on what was processed before. Allocates
    // nothing; not while processing.
    void clearState() noexcept;
    // Stores the tempo for the next application; nothing else.
    // audio thread
    void setTempo (float bpm, int timeSigDenominator);
    // One sample of pair 0, replaced in place; with every stage off the pair is left untouched.
    // audio thread
    void processStereoSample (float& left, float& right);

    juce::Reverb reverb;
    MStereoDelay delay;
    std::array<MDistortionUnit, 2> distortion; // left, right
    std::array<MDistortionUnit, 2> cabinet;    // left, right
    MStereoChorus chorus;
    double sampleRate = 48000.0;
    bool distortionOn = false, delayOn = false, chorusOn = false, reverbOn = false, cabinetOn = false;
    float bpm = 120.0f;
    int timeSigDenominator = 4;
};
