/*
 * Checks the LFO's 32-bit phase accumulator and its 256-point wavetable: default construction,
 * each shape's values at its defining indices, that an unknown shape number keeps the previous
 * table, linear interpolation with phase wraparound, and how the sample rate and rate in hertz
 * become a per-sample increment. The top 8 bits of the phase pick a table point and the low 24
 * bits are the fraction toward the next one. Index 256 is a guard point equal to index 0, so
 * interpolation from point 255 needs no wrap.
 */
#include "engine/InstrumentSettings.h"
#include "engine/MInstrument.h"
#include "engine/MLFO.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (MLFO, ConstructedAsA3HzTriangleAt44100)
{
    MLFO lfo;
    EXPECT_EQ (lfo.sampleRate, 44100.0f);
    EXPECT_EQ (lfo.phase, 0u);
    // 3 Hz times 256 points per period is 768 table steps per second; scaled by 2^24 per step,
    // that gives roughly 292,000 phase units per sample at 44.1 kHz.
    EXPECT_EQ (lfo.increment, (uint32_t) (int64_t) (768.0f / 44100.0f * 16777216.0f));
    EXPECT_EQ (lfo.table[64], 1.0f);
}

TEST (MLFO, TableShapesAtTheirTellingPoints)
{
    struct Row { const char* name; int shape; int index; float expected; };
    // The exponential shape rises as (e^x - 1) / (e - 1) mapped onto -1..1 over indices 0..128, so
    // index 64 is x = 0.5.
    const float eMinusOne = (float) (std::exp (1.0) - 1.0);
    const Row rows[] = {
        { "triangle 0", 0, 0, 0.0f },        { "triangle 32", 0, 32, 0.5f },
        { "triangle 64", 0, 64, 1.0f },      { "triangle 128", 0, 128, 0.0f },
        { "triangle 192", 0, 192, -1.0f },   { "triangle guard", 0, 256, 0.0f },
        { "sine 0", 1, 0, 0.0f },            { "sine 64", 1, 64, 1.0f },
        { "sine 192", 1, 192, -1.0f },
        { "saw 0", 2, 0, -1.0f },            { "saw 255", 2, 255, 1.0f },
        { "saw guard", 2, 256, -1.0f },
        { "square 127", 3, 127, 1.0f },      { "square 128", 3, 128, -1.0f },
        { "square guard", 3, 256, 1.0f },
        { "exponent 0", 4, 0, -1.0f },       { "exponent 64", 4, 64, (float) ((std::exp (0.5) - 1.0) / eMinusOne * 2.0 - 1.0) },
        { "exponent 128", 4, 128, 1.0f },    { "exponent guard", 4, 256, -1.0f },
    };
    for (const Row& row : rows)
    {
        MLFO lfo;
        lfo.fillTable (row.shape);
        EXPECT_NEAR (lfo.table[row.index], row.expected, 1.0e-6f) << row.name;
    }
}

TEST (MLFO, UnknownShapeLeavesTheTable)
{
    MLFO lfo;
    // Shapes 5 and -1 lie outside 0..4, so the saw written here must survive both later calls.
    lfo.fillTable (2);
    lfo.fillTable (5);
    lfo.fillTable (-1);
    EXPECT_EQ (lfo.table[0], -1.0f);
    EXPECT_EQ (lfo.table[255], 1.0f);
}

TEST (MLFO, NextValueInterpolatesBetweenPointsAndWrapsThePhase)
{
    MLFO lfo;
    lfo.fillTable (2); // saw
    // 1 << 24 is one whole table step, so two calls move from point 255 to the guard.
    lfo.increment = 1u << 23;   // half a table step
    lfo.phase = 255u << 24;     // index 255 (+1) toward the guard (-1)

    EXPECT_FLOAT_EQ (lfo.nextValue(), 1.0f);
    // The phase is now 256 << 24, which overflows 32 bits to exactly 0.
    EXPECT_FLOAT_EQ (lfo.nextValue(), 0.0f);  // halfway to the guard point
    EXPECT_EQ (lfo.phase, 0u);                // wrapped modulo 2^32
    EXPECT_FLOAT_EQ (lfo.nextValue(), -1.0f);
}

TEST (MLFO, RateFollowsTheSampleRateAndGuardsDamagedValues)
{
    MLFO lfo;
    lfo.setSampleRate (48000.0f);
    lfo.setRate (3.0f);
    EXPECT_EQ (lfo.increment, (uint32_t) (int64_t) (3.0f * 256.0f / 48000.0f * 16777216.0f));

    // A zero or negative rate falls back to 44100 rather than producing an infinite or negative
    // increment.
    lfo.setSampleRate (0.0f);
    EXPECT_EQ (lfo.sampleRate, 44100.0f);
    lfo.setSampleRate (-5.0f);
    EXPECT_EQ (lfo.sampleRate, 44100.0f);

    // NaN and infinite rates give increment 0, which freezes the phase.
    lfo.setRate (NAN);
    EXPECT_EQ (lfo.increment, 0u);
    lfo.setRate (INFINITY);
    EXPECT_EQ (lfo.increment, 0u);
}

// A full period is 2^32 phase units: after setSampleRate(48000) and applySettings the engine's
// 3 Hz LFO completes exactly 3 periods (to within one increment) in 48000 samples.
TEST (MLFO, EngineLfoRunsAtItsRateAfterASampleRateChange)
{
    MInstrument engine;
    engine.setSampleRate (48000.0f);
    engine.applyPublishedSettings();
    const uint32_t increment = engine.getLfo().increment;
    EXPECT_EQ (increment, (uint32_t) (int64_t) (3.0f * 256.0f / 48000.0f * 16777216.0f));

    // Periods = increment × samples / 2^32; truncating the increment loses under one unit per
    // sample, hence the tolerance of 48000 / 2^32 periods.
    const double periods = (double) increment * 48000.0 / 4294967296.0;
    EXPECT_NEAR (periods, 3.0, 48000.0 / 4294967296.0);
}
