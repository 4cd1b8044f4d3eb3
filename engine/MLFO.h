#pragma once

// MLFO is the instrument-wide wavetable LFO: one period of the chosen shape in a 257-point table
// (256 points and a guard point) read by a 32-bit phase accumulator with linear interpolation.
// It owns its table and phase; it does not know what it modulates (the render loop applies it).
//
// The engine's audio thread owns it: it rewrites the table and the increment itself, between
// samples, so no value ever mixes two shapes.

#include <cstdint>

class MLFO
{
public:
    // A 3 Hz triangle at 44100 Hz, phase 0.
    MLFO();
    virtual ~MLFO();

    // Writes the 257 points of a shape (LfoShape); any other value leaves the table unchanged.
    void fillTable (int shape);
    // Non-positive rates fall back to 44100. Does not recompute the increment: setRate does.
    void setSampleRate (float rate);
    // increment = hz x 256 / sampleRate x 2^24, truncated, low 32 bits (a period is 2^32 units).
    void setRate (float hz);
    // The value at the current phase, then one step on.
    // audio thread
    float nextValue();

    float sampleRate = 44100.0f;
    uint32_t phase = 0;      // top 8 bits: table index; low 24 bits: fraction
    uint32_t increment = 0;  // phase step per sample
    float table[257] = {};
};
