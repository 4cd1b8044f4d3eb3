#pragma once

// VoiceRunInputs carries the engine-wide values of one run of consecutive output samples (the
// samples between two MIDI events, at most MInstrument::kMaxRunSamples) to the voices, so that
// each voice renders the whole run in one call: per sample the pitch-bend ratio, the pitch-LFO
// factor, the master gain and the pan gains, and the output channels from the run's first sample.
// It owns none of the arrays (the engine's scratch does); it computes nothing itself.

#include <cstdint>

class MZone;

struct VoiceRunInputs
{
    int numSamples = 0;

    // Per sample of the run.
    const float* pitchRatio = nullptr;      // the smoothed pitch-bend ratio
    const uint8_t* pitchMoves = nullptr;    // the ratio moved in this sample, or the LFO depth is above 0
    // semitonesToRatio of the LFO's pitch modulation when the LFO targets pitch, else exactly 1
    // (a product with 1 is exact, so a voice multiplies by it unconditionally).
    const float* lfoPitchFactor = nullptr;
    const uint8_t* lfoDetunes = nullptr;    // the LFO targets pitch with a modulation other than 0
    const float* masterGain = nullptr;
    const float* panGainLeft = nullptr;
    const float* panGainRight = nullptr;

    // The block's channels, each already advanced to the run's first sample.
    float* const* channels = nullptr;
    int numChannels = 0;
};

// audio thread: the first channel of the pair a zone's group bus addresses in a block of
// numChannels channels (2b when channels 2b and 2b + 1 exist, else 0; no zone or group: 0).
int outputPairForZone (const MZone* zone, int numChannels);
