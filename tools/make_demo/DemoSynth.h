#pragma once

// The demo instrument's tones, synthesised so that each loops without a seam: every partial
// completes a whole number of cycles within the loop, and the attack's transients have died out
// exactly when the loop begins. Frames are interleaved floats in -1..1.

#include <cstdint>
#include <vector>

struct DemoTone
{
    int numChannels = 1;
    int sampleRate = 44100;
    std::vector<float> frames;   // interleaved
    uint64_t loopStartFrame = 0; // first frame of the loop
    uint64_t loopEndFrame = 0;   // exclusive: playback wraps on reaching it
    float fineTuneCents = 0.0f;  // what the zone adds so that the tone sounds at its key
};

// A soft electric-piano note: a frequency-modulated tine whose brightness and bark fall from
// the attack to a steady, looped sustain. strike 0..1 sets how hard the key was hit.
DemoTone makeElectricPianoTone (int midiKey, float strike, int sampleRate = 44100);

// A warm stereo pad: two detuned band-limited saws that beat slowly, one stronger on each side,
// looped over their common period.
DemoTone makePadTone (int midiKey, int sampleRate = 44100);

// A RIFF/WAVE file of 16-bit PCM with a "smpl" chunk carrying the root key and the loop (the
// loop's last frame stored inclusive, as WAV files do). False when it cannot be written.
bool writeDemoWav (const char* utf8Path, const DemoTone& tone, int rootKey);

// The tone as int16, rounded and clipped.
std::vector<int16_t> toInt16 (const std::vector<float>& frames);
