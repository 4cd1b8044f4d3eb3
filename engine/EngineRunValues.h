#pragma once

// EngineRunValues holds the engine-wide values of every sample of one run (pitch-bend ratio,
// pitch-LFO factor, master and pan gains), written by the engine's render loop sample by sample
// and handed to the voices as VoiceRunInputs. Audio thread only; it computes nothing itself.

#include "engine/VoiceRunInputs.h"

#include <cstdint>

struct EngineRunValues
{
    // Voices render the samples between two MIDI events in runs of at most this many samples.
    static constexpr int kMaxSamples = 256;

    float pitchRatio[kMaxSamples] {};
    uint8_t pitchMoves[kMaxSamples] {};
    float lfoPitchFactor[kMaxSamples] {};
    uint8_t lfoDetunes[kMaxSamples] {};
    float masterGain[kMaxSamples] {};
    float panGainLeft[kMaxSamples] {};
    float panGainRight[kMaxSamples] {};

    // The first numSamples values, for channels already advanced to the run's first sample.
    VoiceRunInputs inputs (int numSamples, float* const* channels, int numChannels) const noexcept
    {
        VoiceRunInputs run;
        run.numSamples = numSamples;
        run.pitchRatio = pitchRatio;
        run.pitchMoves = pitchMoves;
        run.lfoPitchFactor = lfoPitchFactor;
        run.lfoDetunes = lfoDetunes;
        run.masterGain = masterGain;
        run.panGainLeft = panGainLeft;
        run.panGainRight = panGainRight;
        run.channels = channels;
        run.numChannels = numChannels;
        return run;
    }
};
