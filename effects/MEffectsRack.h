#pragma once

#include "effects/MDistortionUnit.h"
#include "effects/MStereoChorus.h"
#include "effects/MStereoDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// MEffectsRack is the effect chain of output pair 0: distortion, cabinet, stereo delay, stereo
// chorus and reverb, each run only while switched on. It owns its units and their state; it does
// not know the engine: its owner hands it the values it runs with.

class MEffectsRack
{
public:
    // What the rack runs with, as the owner's settings give it (unchecked: apply limits it).
    struct Parameters
    {
        bool distortionOn = false, cabinetOn = false, delayOn = false, chorusOn = false, reverbOn = false;
        float distortionDrive = 0.0f, distortionGain = 0.0f, distortionMix = 0.0f;
        float delayTime = 0.0f;          // seconds
        int32_t delaySyncLeft = 0;       // tempo-sync division 0..13 (0 = delayTime)
        int32_t delaySyncRight = 0;
        float delayFeedback = 0.0f, delayMix = 0.0f;
        float chorusFrequency = 0.0f;    // Hz
        float chorusMod = 0.0f, chorusMix = 0.0f;
        float reverbSize = 0.0f, reverbDamping = 0.0f, reverbWidth = 0.0f;
        float reverbMix = 0.0f;          // wet level; dry = 1 - wet
    };

    // allocates: the units' lines, buffers and convolvers
    MEffectsRack();
    ~MEffectsRack();

    MEffectsRack (const MEffectsRack&) = delete;
    MEffectsRack& operator= (const MEffectsRack&) = delete;

    // Copies the switches and brings every stage that is on up to date; a stage that is off keeps
    // its values until an application switches it back on. Values outside their ranges (a damaged
    // record) are limited where a unit would otherwise go unstable or silent for good.
    // audio thread (the thread that processes): writes switches, coefficients, targets and
    // delay lengths in place.
    void applyParameters (const Parameters& parameters);
    // Takes the rate for every unit and clears the delay lines and the reverb; the settings are not
    // applied (until the next application the delay keeps its lengths in samples and the chorus
    // sweeps at its resting rates). A rate that is not positive and finite is ignored.
    // allocates: prepare only, never while processing
    void prepare (double sampleRate);
    // Every unit's lines and histories cleared and its ramps at their targets, the chorus LFOs at
    // phase 0, so that what follows does not depend on what was processed before. The engine runs
    // it before the first block after a restart, so it costs about what a block does: the delay
    // lines fall silent without their samples being touched. Allocates nothing.
    // audio thread, between blocks
    void clearState() noexcept;
    // Stores the tempo for the next application; nothing else.
    // audio thread
    void setTempo (float bpm, int timeSigDenominator);
    // One sample of pair 0, replaced in place; with every stage off the pair is left untouched.
    // The engine processes runs (processStereoBlock); this per-sample entry stays as the
    // reference the tests hold the runs to.
    // audio thread
    void processStereoSample (float& left, float& right);
    // A run of samples of pair 0, replaced in place, stage after stage: what processStereoSample
    // gives sample by sample. Units whose state steps per sample keep their per-sample loops; the
    // cabinet and the reverb take the run at once.
    // audio thread
    void processStereoBlock (float* left, float* right, int numSamples);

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
