/*
 * Tests MEffectsRack, the stereo chain of distortion, cabinet, delay, chorus and reverb that the
 * engine drives through MInstrument::effectParametersFrom and applyParameters. Each test prepares
 * a rack at a rate and applies a settings record converted as the engine would. It then feeds
 * stereo noise through processStereoSample or processStereoBlock and compares the result with
 * hand-built units, with per-sample runs, or with finiteness. Order matters: prepare only takes
 * the rate, and only a later application turns the settings into delay lengths and filter designs;
 * setTempo alone changes nothing until the next application. Further cases cover switched-off
 * stages passing input bit for bit, damaged values, allocation-free processing, very high rates
 * and clearState.
 */
#include "effects/MEffectsRack.h"

#include "effects/EffectTables.h"
#include "engine/InstrumentSettings.h"
#include "engine/MInstrument.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// The effect fields at the instrument's defaults, every stage off.
InstrumentSettings effectDefaults()
{
    // Value-initialising first zeroes every field, so any field that writeDefaultSettingsFields
    // leaves alone reads as zero rather than indeterminate.
    InstrumentSettings s {};
    writeDefaultSettingsFields (s);
    return s;
}

InstrumentSettings everythingOn()
{
    InstrumentSettings s = effectDefaults();
    s.distortionEnabled = s.cabinetEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 1;
    // The left line uses this time, as the later length checks expect.
    s.delayTime = 0.05f;
    s.delaySyncRight = 5; // a sixteenth
    s.delayFeedback = 0.4f;
    return s;
}

// The rack runs with what the engine makes of a settings record.
void applyTo (MEffectsRack& rack, const InstrumentSettings& s) { rack.applyParameters (MInstrument::effectParametersFrom (s)); }

std::unique_ptr<MEffectsRack> preparedRack (double rate, const InstrumentSettings& s)
{
    auto rack = std::make_unique<MEffectsRack>();
    // prepare only takes the rate; the lengths and designs come from the application that follows,
    // so the two calls must run in this order.
    rack->prepare (rate);
    applyTo (*rack, s);
    return rack;
}

// Truncates seconds times rate computed in float, matching the lengths the rack is expected to
// report: 0.25 s at 44100 gives 11025, and 0.05 s at 96000 gives 4800.
int lengthFor (double seconds, float rate) { return (int) ((float) seconds * rate); }
} // namespace

TEST (MEffectsRackTest, EverySwitchOffLeavesThePairBitForBit)
{
    // Switched-off stages with values that would change the sound if they ran.
    InstrumentSettings s = everythingOn();
    // Only the switches go off while the changed values stay, so any stage that ran anyway would
    // alter the output.
    s.distortionEnabled = s.cabinetEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 0;
    auto rack = preparedRack (44100.0, s);

    auto left = randomSignal (5000, 1, 0.5f), right = randomSignal (5000, 2, 0.5f);
    left[10] = std::numeric_limits<float>::quiet_NaN();
    right[11] = std::numeric_limits<float>::infinity();
    left[12] = 1.0e-40f; // denormal
    right[13] = -0.0f;
    const auto leftIn = left, rightIn = right;
    for (size_t n = 0; n < left.size(); ++n)
        rack->processStereoSample (left[n], right[n]);
    // memcmp compares bytes, so a NaN (never equal to itself under ==) and -0.0f (equal to +0.0f
    // under ==) must come back bit for bit identical.
    EXPECT_EQ (std::memcmp (left.data(), leftIn.data(), left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (right.data(), rightIn.data(), right.size() * sizeof (float)), 0);
}

TEST (MEffectsRackTest, ChainRunsTheUnitsInOrderAsIfAppliedByHand)
{
    constexpr double rate = 48000.0;
    const InstrumentSettings s = everythingOn();
    auto rack = preparedRack (rate, s);

    // The same units, prepared and set the way the rack is documented to do it.
    struct ByHand
    {
        juce::Reverb reverb;
        MStereoDelay delay;
        MDistortionUnit distortion[2], cabinet[2];
        MStereoChorus chorus;
    };
    auto hand = std::make_unique<ByHand>();
    hand->reverb.setSampleRate (rate);
    hand->chorus.prepare ((float) rate);
    for (auto* unit : { &hand->distortion[0], &hand->distortion[1], &hand->cabinet[0], &hand->cabinet[1] })
        unit->prepare();
    hand->reverb.reset();
    hand->delay.prepare (rate);
    for (auto& unit : hand->distortion)
    {
        unit.updateDriveFilter (s.distortionDrive, rate);
        unit.setGainTarget (s.distortionGain);
        unit.setMixTarget (s.distortionMix);
    }
    hand->delay.setTimeLeft (s.delayTime, (float) rate);
    // Sync index 5 on the right is a sixteenth. A whole note at 120 bpm lasts 4 x 0.5 s = 2 s, so
    // a sixteenth is 0.125 s. This matches only while the rack still has its tempo of 120 in x/4,
    // since no setTempo call is made.
    hand->delay.setTimeRight ((float) (4.0 * 60.0 / 120.0 / 16.0), (float) rate);
    hand->delay.setFeedback (s.delayFeedback);
    hand->delay.setMixTarget (s.delayMix);
    hand->chorus.lfoLeft.setFrequency (s.chorusFrequency);
    // The right LFO runs 1.2 times as fast as the left.
    hand->chorus.lfoRight.setFrequency (s.chorusFrequency * 1.2f);
    hand->chorus.depth.setTargetValue (s.chorusMod);
    hand->chorus.mix.setTargetValue (s.chorusMix);
    juce::Reverb::Parameters p;
    p.roomSize = s.reverbSize;
    p.damping = s.reverbDamping;
    p.wetLevel = s.reverbMix;
    // The dry level is the complement of the mix, so a mix of 0.25 gives 0.25 wet and 0.75 dry.
    p.dryLevel = 1.0f - s.reverbMix;
    p.width = s.reverbWidth;
    p.freezeMode = 0.0f;
    hand->reverb.setParameters (p);

    const auto left = randomSignal (20000, 3, 0.5f), right = randomSignal (20000, 4, 0.5f);
    for (size_t n = 0; n < left.size(); ++n)
    {
        float l = left[n], r = right[n];
        rack->processStereoSample (l, r);

        float hl = left[n], hr = right[n];
        hand->distortion[0].processDistortion (hl);
        hand->distortion[1].processDistortion (hr);
        hand->cabinet[0].processCabinet (hl);
        hand->cabinet[1].processCabinet (hr);
        // The delay leaves its results in outputLeft and outputRight instead of changing its
        // arguments, so they are copied back before the chorus.
        hand->delay.processSample (hl, hr);
        hl = hand->delay.outputLeft;
        hr = hand->delay.outputRight;
        hand->chorus.processSample (hl, hr);
        hand->reverb.processStereo (&hl, &hr, 1);

        // Exact equality: the rack must perform the same float operations, in the same order, as
        // this hand-built chain.
        ASSERT_EQ (l, hl) << n;
        ASSERT_EQ (r, hr) << n;
    }
}

TEST (MEffectsRackTest, CabinetAloneRunsOnlyTheCabinetStage)
{
    InstrumentSettings s = effectDefaults();
    s.cabinetEnabled = 1;
    auto rack = preparedRack (44100.0, s);
    MDistortionUnit left, right;
    for (float x : randomSignal (3000, 5, 0.5f))
    {
        // The right channel carries the negated input, and each channel has its own cabinet, so
        // shared or crossed state between channels would break the equality.
        float l = x, r = -x, el = x, er = -x;
        rack->processStereoSample (l, r);
        left.processCabinet (el);
        right.processCabinet (er);
        ASSERT_EQ (l, el);
        ASSERT_EQ (r, er);
    }
}

TEST (MEffectsRackTest, DistortionAndCabinetAnswerInTheSameSample)
{
    InstrumentSettings s = effectDefaults();
    s.distortionEnabled = s.cabinetEnabled = 1;
    s.distortionMix = 1.0f;
    auto rack = preparedRack (44100.0, s);
    float l = 0.5f, r = -0.5f;
    rack->processStereoSample (l, r);
    // A non-zero output from the very first call shows that neither stage holds the signal back.
    EXPECT_NE (l, 0.0f);
    EXPECT_NE (r, 0.0f);
    EXPECT_NEAR (l, -r, 1e-5f) << "both channels run the same odd chain";
}

TEST (MEffectsRackTest, DelayTimesFollowTheSyncTableAndTheTempo)
{
    struct Row
    {
        const char* name;
        int syncLeft;
        float bpm;
        int denominator;
        double expectedLeft; // seconds; < 0: the previous 0.25 s stays
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A whole note lasts denominator x 60 / bpm seconds, and each index divides it; a quarter at
    // 120 in x/8 is 8 x 60 / 120 / 4 = 1 s. A synced time above 8 s leaves the previous length. An
    // index outside 1..13, or a tempo that is zero, negative or NaN, falls back to delayTime.
    const Row rows[] = {
        { "quarter at 120 in 4/4", 3, 120.0f, 4, 0.5 },
        { "quarter at 120 in x/8", 3, 120.0f, 8, 1.0 },
        { "whole at 120", 1, 120.0f, 4, 2.0 },
        { "whole at 30 is exactly 8 s", 1, 30.0f, 4, 8.0 },
        { "whole at 20 is 12 s: ignored", 1, 20.0f, 4, -1.0 },
        { "sixty-fourth at 120", 7, 120.0f, 4, 4.0 * 60.0 / 120.0 / 64.0 },
        { "quarter triplet at 120", 9, 120.0f, 4, 4.0 * 60.0 / 120.0 / 6.0 },
        { "sixty-fourth triplet at 97", 13, 97.0f, 4, 4.0 * 60.0 / 97.0 / 96.0 },
        { "half triplet at 140 in x/2", 8, 140.0f, 2, 2.0 * 60.0 / 140.0 / 3.0 },
        { "index 0 uses the time", 0, 120.0f, 4, 0.3 },
        { "index 14 is outside the table", 14, 120.0f, 4, 0.3 },
        { "negative index", -1, 120.0f, 4, 0.3 },
        { "huge index", 1 << 30, 120.0f, 4, 0.3 },
        { "tempo 0 uses the time", 3, 0.0f, 4, 0.3 },
        { "negative tempo uses the time", 3, -120.0f, 4, 0.3 },
        { "tempo not a number uses the time", 3, nan, 4, 0.3 },
    };
    constexpr float rate = 44100.0f;
    for (const Row& row : rows)
    {
        InstrumentSettings s = effectDefaults();
        s.delayEnabled = 1;
        // With full mix and no feedback the output is the delayed signal alone, so the first
        // non-zero output marks one trip through the line.
        s.delayMix = 1.0f;
        s.delayFeedback = 0.0f;
        auto rack = preparedRack (rate, s); // 0.25 s on both lines
        ASSERT_EQ (rack->delay.lengthLeft, 11025);

        s.delayTime = 0.3f;
        s.delaySyncLeft = row.syncLeft;
        s.delaySyncRight = 0;
        rack->setTempo (row.bpm, row.denominator);
        EXPECT_EQ (rack->delay.lengthLeft, 11025) << row.name << ": the tempo alone changes nothing";
        applyTo (*rack, s);

        const int expected = row.expectedLeft < 0.0 ? 11025 : lengthFor (row.expectedLeft, rate);
        EXPECT_EQ (rack->delay.lengthLeft, expected) << row.name;
        EXPECT_EQ (rack->delay.lengthRight, lengthFor (0.3f, rate)) << row.name << ": right uses the time";

        // The echo of an impulse leaves the line exactly one length later.
        int echo = -1;
        // Searches up to and including the expected sample; if nothing arrives, echo stays -1 and
        // the check below fails.
        for (int n = 0; n <= expected && echo < 0; ++n)
        {
            float l = n == 0 ? 1.0f : 0.0f, r = 0.0f;
            rack->processStereoSample (l, r);
            if (l != 0.0f)
                echo = n;
        }
        EXPECT_EQ (echo, expected) << row.name;
    }
}

TEST (MEffectsRackTest, StagesSwitchedOffKeepTheirValuesUntilSwitchedOn)
{
    InstrumentSettings s = effectDefaults();
    s.distortionEnabled = 1;
    s.distortionDrive = 0.8f;
    auto rack = preparedRack (44100.0, s);
    const float gainTarget = rack->distortion[0].gain.getTargetValue();

    // Values changed while a stage is off are not applied. The gain target from the earlier
    // application stays, the delay keeps length 0 because it was never switched on, and the chorus
    // LFO stays at 0.7 Hz.
    s.distortionEnabled = 0;
    s.distortionDrive = 0.1f;
    s.distortionGain = 0.05f;
    s.delayTime = 1.0f;
    s.chorusFrequency = 0.9f;
    applyTo (*rack, s);
    EXPECT_EQ (rack->distortion[0].gain.getTargetValue(), gainTarget);
    EXPECT_EQ (rack->delay.lengthLeft, 0) << "the delay was never switched on";
    EXPECT_EQ (rack->chorus.lfoLeft.frequency, 0.7f);

    // Switching the stages on applies at once the values set while they were off; 1 s of delay
    // gives 44100 samples.
    s.distortionEnabled = s.delayEnabled = s.chorusEnabled = 1;
    applyTo (*rack, s);
    EXPECT_EQ (rack->distortion[1].gain.getTargetValue(), 0.05f);
    EXPECT_EQ (rack->delay.lengthLeft, 44100);
    EXPECT_EQ (rack->chorus.lfoLeft.frequency, 0.9f);
    EXPECT_EQ (rack->chorus.lfoRight.frequency, 0.9f * 1.2f);
}

TEST (MEffectsRackTest, ReverbParametersAreLimitedToTheirRange)
{
    struct Row
    {
        const char* name;
        float size, damping, width, mix;
        float expectedSize, expectedDamping, expectedWidth, expectedWet, expectedDry;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each value is limited to 0..1, with NaN counting as 0. The dry level is 1 minus the limited
    // mix, so a mix of 5 gives wet 1 and dry 0, and a NaN mix gives wet 0 and dry 1.
    const Row rows[] = {
        { "in range", 0.6f, 0.3f, 0.7f, 0.25f, 0.6f, 0.3f, 0.7f, 0.25f, 0.75f },
        { "fully wet has no dry signal", 0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f },
        { "fully dry has no reverb", 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f },
        { "above 1", 7.0f, 2.0f, 3.0f, 5.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { "negative", -1.0f, -2.0f, -3.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },
        { "not numbers", nan, inf, -inf, nan, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f },
    };
    for (const Row& row : rows)
    {
        InstrumentSettings s = effectDefaults();
        s.reverbEnabled = 1;
        s.reverbSize = row.size;
        s.reverbDamping = row.damping;
        s.reverbWidth = row.width;
        s.reverbMix = row.mix;
        auto rack = preparedRack (44100.0, s);
        const auto p = rack->reverb.getParameters();
        EXPECT_EQ (p.roomSize, row.expectedSize) << row.name;
        EXPECT_EQ (p.damping, row.expectedDamping) << row.name;
        EXPECT_EQ (p.width, row.expectedWidth) << row.name;
        EXPECT_EQ (p.wetLevel, row.expectedWet) << row.name;
        EXPECT_EQ (p.dryLevel, row.expectedDry) << row.name;
        EXPECT_EQ (p.freezeMode, 0.0f) << row.name;
    }
}

TEST (MEffectsRackTest, PrepareTakesTheRateWithoutApplyingTheSettings)
{
    InstrumentSettings s = everythingOn();
    s.chorusFrequency = 0.3f;
    auto rack = preparedRack (44100.0, s);
    const int lengthLeft = rack->delay.lengthLeft;

    // Preparing at a new rate resets the chorus LFOs to 0.7 and 0.9 Hz instead of the applied 0.3
    // and 0.36 Hz, and leaves the delay lengths in samples as they were.
    rack->prepare (96000.0);
    EXPECT_EQ (rack->sampleRate, 96000.0);
    EXPECT_EQ (rack->delay.lengthLeft, lengthLeft) << "lengths in samples stay until the next application";
    EXPECT_EQ (rack->chorus.lfoLeft.frequency, 0.7f);
    EXPECT_EQ (rack->chorus.lfoRight.frequency, 0.9f);
    // The chorus lines are sized at prepare time: 9600 samples is 0.1 s at 96 kHz, as 38400 is at
    // 384 kHz further down.
    EXPECT_EQ (rack->chorus.lineLeft.length, 9600);

    applyTo (*rack, s);
    EXPECT_EQ (rack->delay.lengthLeft, lengthFor (0.05, 96000.0f));
    EXPECT_EQ (rack->distortion[0].sampleRate, 96000.0f) << "the drive filter follows the new rate";

    // Zero, negative, NaN and infinite rates are refused, and the previous rate stays.
    for (double bad : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        rack->prepare (bad);
        EXPECT_EQ (rack->sampleRate, 96000.0) << bad;
    }
}

// The engine hands the rack the runs between MIDI events; runs of any length, with settings
// applied between them, give what the rack gives sample by sample.
TEST (MEffectsRackTest, RunsEqualSampleBySample)
{
    InstrumentSettings s = everythingOn();
    auto perSample = preparedRack (48000.0, s);
    auto inRuns = preparedRack (48000.0, s);
    auto left = randomSignal (20000, 21, 0.5f), right = randomSignal (20000, 22, 0.5f);
    left[5000] = std::numeric_limits<float>::quiet_NaN();
    right[9000] = std::numeric_limits<float>::infinity();

    auto wantLeft = left, wantRight = right;
    // The six lengths cycle from single samples up to 4096, and the last run is cut to what
    // remains of the 20000 samples.
    const int runs[] = { 1, 7, 64, 256, 300, 4096 };
    int done = 0;
    for (int r = 0; done < (int) left.size(); ++r)
    {
        const int n = std::min (runs[r % 6], (int) left.size() - done);
        // On every fifth run the settings change on both racks, so both see the change between the
        // same two samples.
        if (r % 5 == 4)
        {
            // The chained assignment gives all three fields the same value, r % 7 / 7, which lies
            // between 0 and 6/7.
            s.distortionDrive = s.chorusMod = s.reverbSize = (float) (r % 7) / 7.0f;
            applyTo (*perSample, s);
            applyTo (*inRuns, s);
        }
        for (int i = done; i < done + n; ++i)
            perSample->processStereoSample (wantLeft[(size_t) i], wantRight[(size_t) i]);
        inRuns->processStereoBlock (left.data() + done, right.data() + done, n);
        done += n;
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (left[i], wantLeft[i], 1e-6) << "sample " << i;
        ASSERT_NEAR (right[i], wantRight[i], 1e-6) << "sample " << i;
    }
}

TEST (MEffectsRackTest, EverythingOnAllocatesNothingOver100kSamples)
{
    // Settings and tempo changes reach the rack on the audio thread too (MIDI controllers, host
    // tempo), so they are counted as well.
    InstrumentSettings s = everythingOn();
    auto rack = preparedRack (44100.0, s);
    const auto x = randomSignal (100000, 6, 0.5f);
    std::vector<float> left (x), right (x);
    // The counter starts after the rack is built, so only what happens from here on counts: the
    // settings and tempo changes inside the loop, and the final block.
    ScopedAllocationCounter counter;
    for (size_t n = 0; n < x.size(); ++n)
    {
        if (n % 1000 == 0)
        {
            s.distortionDrive = s.chorusMod = s.reverbSize = (float) (n % 7) / 7.0f;
            // Cycles the left sync index through 0..13, so every table entry and the free time are
            // applied.
            s.delaySyncLeft = (int32_t) (n % 14);
            rack->setTempo (100.0f + (float) (n % 50), 4);
            applyTo (*rack, s);
        }
        float l = x[n], r = -x[n];
        rack->processStereoSample (l, r);
    }
    rack->processStereoBlock (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.deallocations(), 0u);
}

TEST (MEffectsRackTest, RandomSettingsOverTenSecondsOfNoiseStayFinite)
{
    // In-range settings that change every 50 ms (switches, values, tempo, sync), with full-scale
    // noise, including the long delay times and an undamped feedback.
    constexpr int rate = 44100;
    auto rack = preparedRack (rate, everythingOn());
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_int_distribution<int> sync (0, 13);
    InstrumentSettings s = everythingOn();
    const auto x = randomSignal (10 * rate, 7, 1.0f);
    for (size_t n = 0; n < x.size(); ++n)
    {
        // 2205 samples is 50 ms at 44.1 kHz.
        if (n % 2205 == 0)
        {
            s.distortionEnabled = unit (rng) < 0.8f;
            s.cabinetEnabled = unit (rng) < 0.8f;
            s.delayEnabled = unit (rng) < 0.8f;
            s.chorusEnabled = unit (rng) < 0.8f;
            s.reverbEnabled = unit (rng) < 0.8f;
            s.distortionDrive = unit (rng);
            s.distortionGain = unit (rng);
            s.distortionMix = unit (rng);
            s.delayTime = 8.0f * unit (rng);
            s.delaySyncLeft = sync (rng);
            s.delaySyncRight = sync (rng);
            // On average one change in five sets feedback to exactly 1.
            s.delayFeedback = unit (rng) < 0.2f ? 1.0f : unit (rng);
            s.delayMix = unit (rng);
            s.chorusFrequency = unit (rng);
            s.chorusMod = unit (rng);
            s.chorusMix = unit (rng);
            s.reverbSize = unit (rng);
            s.reverbDamping = unit (rng);
            s.reverbWidth = unit (rng);
            s.reverbMix = unit (rng);
            // % binds tighter than <<, so the denominator is 1 << (0..4): 1, 2, 4, 8 or 16. The
            // tempo lies between 20 and 300 bpm.
            rack->setTempo (20.0f + 280.0f * unit (rng), 1 << sync (rng) % 5);
            applyTo (*rack, s);
        }
        // The right channel plays the same noise backwards, so the two channels differ.
        float l = x[n], r = x[x.size() - 1 - n];
        rack->processStereoSample (l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "sample " << n;
    }
}

TEST (MEffectsRackTest, DamagedRecordsKeepTheOutputFinite)
{
    // Values a damaged instrument file or state could hold.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { nan, inf, -inf, 1.0e30f, -1.0e30f, 3.0e38f, -5.0f, 2.0f, 0.0f };
    constexpr size_t count = sizeof (values) / sizeof (values[0]);
    auto rack = preparedRack (44100.0, everythingOn());
    std::mt19937 rng (12);
    std::uniform_int_distribution<size_t> pick (0, count - 1);
    // Sync indices and denominators come from the whole int32 range, far outside any table.
    std::uniform_int_distribution<int32_t> anyInt (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    InstrumentSettings s = everythingOn();
    const auto x = randomSignal (60000, 8, 1.0f);
    for (size_t n = 0; n < x.size(); ++n)
    {
        if (n % 500 == 0)
        {
            for (float* field : { &s.distortionDrive, &s.distortionGain, &s.distortionMix, &s.delayTime,
                                  &s.delayFeedback, &s.delayMix, &s.chorusFrequency, &s.chorusMod, &s.chorusMix,
                                  &s.reverbSize, &s.reverbDamping, &s.reverbWidth, &s.reverbMix })
                *field = values[pick (rng)];
            s.delaySyncLeft = anyInt (rng);
            s.delaySyncRight = (int32_t) (pick (rng) % 14);
            rack->setTempo (values[pick (rng)], anyInt (rng));
            applyTo (*rack, s);
        }
        float l = x[n], r = -x[n];
        rack->processStereoSample (l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "sample " << n;
    }
}

TEST (MEffectsRackTest, EachStageAloneRecoversFromOneNonFiniteInput)
{
    // A stage that keeps a NaN or an infinity in its state (a filter history, a delay line, the
    // reverb's combs) turns both outputs non-finite for good. One bad sample on one channel; every
    // output from there on must be finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        // Points at one of the enabled fields, so a single loop can switch on each stage alone.
        int32_t InstrumentSettings::*stage;
    } stages[] = { { "distortion", &InstrumentSettings::distortionEnabled }, { "cabinet", &InstrumentSettings::cabinetEnabled },
                   { "delay", &InstrumentSettings::delayEnabled }, { "chorus", &InstrumentSettings::chorusEnabled },
                   { "reverb", &InstrumentSettings::reverbEnabled } };
    const auto noise = randomSignal (4000, 21, 0.5f);
    for (const auto& stage : stages)
        for (const float bad : { nan, inf, -inf })
            for (const bool onRight : { true, false })
            {
                InstrumentSettings s = everythingOn();
                s.distortionEnabled = s.cabinetEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 0;
                // Member access binds tighter than .*, so this reads s.*(stage.stage) and sets the
                // chosen enabled field.
                s.*stage.stage = 1;
                // Half-wet mixes, so that the dry and wet paths of a stage both reach the output.
                s.delayMix = s.chorusMix = s.reverbMix = 0.5f;
                auto rack = preparedRack (44100.0, s);
                for (size_t n = 0; n < noise.size(); ++n)
                {
                    float l = noise[n], r = -noise[n];
                    if (n == 100)
                        (onRight ? r : l) = bad;
                    rack->processStereoSample (l, r);
                    if (n >= 100 && ! (std::isfinite (l) && std::isfinite (r)))
                    {
                        ADD_FAILURE() << stage.name << ": " << bad << (onRight ? " on the right" : " on the left")
                                      << " gives a non-finite output at sample " << n;
                        // Stops at the first non-finite output, giving one failure per case.
                        break;
                    }
                }
            }
}

TEST (MEffectsRackTest, RunsInsideItsBuffersAt384kHz)
{
    // Above 192 kHz an 8 s delay is longer than the lines: it is cut to them. Everything on for a
    // while, then the delay alone across the end of its lines.
    InstrumentSettings s = everythingOn();
    s.delayTime = 8.0f;
    s.delaySyncRight = 1; // a whole note at 120: 2 s
    s.delayFeedback = 1.0f;
    auto rack = preparedRack (384000.0, s);
    // 8 s at 384 kHz is 3072000 samples, longer than the lines, so the left length is limited to
    // kBufferSamples.
    EXPECT_EQ (rack->delay.lengthLeft, MStereoDelay::kBufferSamples);
    // The right line takes the synced whole note: 2 s x 384000 = 768000 samples.
    EXPECT_EQ (rack->delay.lengthRight, 768000);
    EXPECT_EQ (rack->chorus.lineLeft.length, 38400);

    const auto x = randomSignal (40000, 9, 1.0f);
    for (float v : x)
    {
        float l = v, r = -v;
        rack->processStereoSample (l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
    }

    s.distortionEnabled = s.cabinetEnabled = s.chorusEnabled = s.reverbEnabled = 0;
    applyTo (*rack, s);
    // Runs 1000 samples past the line length, so the write position has to wrap at least once.
    for (int n = 0; n < MStereoDelay::kBufferSamples + 1000; ++n)
    {
        float l = x[(size_t) n % x.size()], r = 0.0f;
        rack->processStereoSample (l, r);
    }
    EXPECT_LT (rack->delay.writeIndexLeft, MStereoDelay::kBufferSamples);
}

TEST (MEffectsRackTest, EngineTempoChangesReapplyOnlyWithTheDelayOn)
{
    auto engine = std::make_unique<MInstrument>();
    engine->settings.delayEnabled = 1;
    engine->settings.delaySyncLeft = 3; // a quarter
    engine->settings.chorusEnabled = 1;
    engine->setSampleRate (44100.0f);
    engine->applySettings();
    engine->applyPublishedSettings(); // this test stands in for the audio thread's next block
    // A quarter at 120 bpm is 0.5 s, which is 22050 samples at 44.1 kHz.
    EXPECT_EQ (engine->getEffects().delay.lengthLeft, 22050) << "120 bpm in 4/4";

    engine->setTempo (120.05f, 4);
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getEffects().delay.lengthLeft, 22050) << "a tenth of a beat or less changes nothing";

    // A larger change re-applies every stage that is on, not only the delay.
    engine->settings.chorusFrequency = 0.25f;
    engine->setTempo (60.0f, 4);
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getEffects().delay.lengthLeft, 44100);
    EXPECT_EQ (engine->getEffects().chorus.lfoLeft.frequency, 0.25f);

    engine->setTempo (60.0f, 8);
    engine->applyPublishedSettings();
    // In x/8 a beat is an eighth, so a quarter at 60 bpm is two beats: 2 s, or 88200 samples.
    EXPECT_EQ (engine->getEffects().delay.lengthLeft, 88200) << "the denominator alone counts as a change";

    // With the delay off the tempo is only stored; the next application with the delay on uses it.
    engine->settings.delayEnabled = 0;
    engine->applySettings();
    engine->applyPublishedSettings();
    engine->setTempo (240.0f, 4);
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getEffects().bpm, 240.0f);
    EXPECT_EQ (engine->getEffects().delay.lengthLeft, 88200);
    engine->settings.delayEnabled = 1;
    engine->applySettings();
    engine->applyPublishedSettings();
    // The stored 240 bpm is now used: a quarter lasts 0.25 s, which is 11025 samples.
    EXPECT_EQ (engine->getEffects().delay.lengthLeft, 11025);
}

// The engine clears the rack before the first block after the host restarts processing or
// prepares it again, and two bounces of a session must be equal: a rack cleared after long use
// plays bit for bit as a fresh one. Right after the clear the chorus reads 100 to 300 samples
// back, and 128 samples later the delay grows from 50 ms to 1.2 s, so the reads of both pass over
// cells the used rack wrote before the clear.
TEST (MEffectsRackTest, ClearedRackPlaysAsAFreshOne)
{
    constexpr double rate = 48000.0;
    InstrumentSettings before = everythingOn();
    before.delayTime = 1.5f;
    before.delaySyncRight = 0;
    before.delayFeedback = 0.9f;
    InstrumentSettings after = everythingOn(); // 50 ms on the left, a sixteenth (125 ms) on the right
    after.chorusMod = 1.0f;
    InstrumentSettings longer = after;
    longer.delayTime = 1.2f;
    longer.delaySyncRight = 0;

    struct Row
    {
        const char* name;
        double usedRate; // the used rack is prepared again at 48 kHz when it ran at another rate
    };
    for (const Row& row : { Row { "reset", rate }, Row { "prepare at a new rate", 44100.0 } })
    {
        auto used = preparedRack (row.usedRate, before);
        auto left = randomSignal (96000, 31, 0.5f), right = randomSignal (96000, 32, 0.5f);
        used->processStereoBlock (left.data(), right.data(), (int) left.size());
        applyTo (*used, after);
        used->processStereoBlock (left.data(), right.data(), 300); // positions off 0
        // The used rack is prepared again at 48 kHz and the settings re-applied, so both racks
        // match in rate and settings before the clear.
        if (row.usedRate != rate)
        {
            used->prepare (rate);
            applyTo (*used, after);
        }
        used->clearState();

        auto fresh = preparedRack (rate, after);
        // The fresh rack is cleared too, so both racks start from a clearState call.
        fresh->clearState();

        auto usedLeft = randomSignal (72000, 33, 0.5f), usedRight = randomSignal (72000, 34, 0.5f);
        auto freshLeft = usedLeft, freshRight = usedRight;
        // Uses 64-sample blocks. After the first two blocks, at sample 128, both racks switch to
        // the longer delay between the same samples.
        for (int done = 0; done < (int) usedLeft.size(); done += 64)
        {
            if (done == 128)
            {
                applyTo (*used, longer);
                applyTo (*fresh, longer);
            }
            used->processStereoBlock (usedLeft.data() + done, usedRight.data() + done, 64);
            fresh->processStereoBlock (freshLeft.data() + done, freshRight.data() + done, 64);
        }
        // Compares raw bits, so any difference in NaN or in the sign of zero counts as a mismatch.
        const auto bits = [] (float v) { return std::bit_cast<uint32_t> (v); };
        for (size_t i = 0; i < usedLeft.size(); ++i)
        {
            ASSERT_EQ (bits (usedLeft[i]), bits (freshLeft[i])) << row.name << ", sample " << i;
            ASSERT_EQ (bits (usedRight[i]), bits (freshRight[i])) << row.name << ", sample " << i;
        }
    }
}
