/*
 * Exercises MInstrument through the EngineFixture helpers. Tests build groups and the voice pool,
 * queue notes and controllers at sample offsets, and pull audio with renderBlock or
 * OutputBlock::render, then check the output sample by sample. Many tests depend on a two-step
 * settings path: applySettings publishes the record, and the DSP takes the change only at the next
 * block or through applyPublishedSettings. A controller dispatched inside a block acts at its own
 * sample instead. The default constant source plays as 0.5, so gains, pan laws, clipping and bus
 * routing show up as exact multiples of it. The last tests drive the engine from several threads
 * and count heap traffic while rendering.
 */
#include "tests/engine/EngineTestSupport.h"

#include "effects/BiquadSection.h"
#include "engine/EngineMath.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace enginetest;

namespace
{
// Negated in the clipping test to build a -0.5 source, which a zone gain of 4 drives to -2 on bus
// 1.
constexpr int16_t kHalf = 16384; // reads as exactly 0.5
} // namespace

// ---- Construction, groups, pool ---------------------------------------------------------------

TEST (MInstrument, ConstructionLeavesOneActiveCurrentDefaultGroupAnd32Voices)
{
    // Built directly rather than through the fixture, so these checks see the constructor's own
    // defaults, including the absent delegate.
    MInstrument engine;
    ASSERT_EQ (engine.getNumGroups(), 1);
    EXPECT_EQ (engine.getGroup (0)->name, "Default Group");
    EXPECT_EQ (engine.getCurrentGroup(), engine.getGroup (0));
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0);
    EXPECT_TRUE (engine.isGroupActive (engine.getGroup (0)));
    EXPECT_EQ (engine.getGroup (0)->settings.active, 1);
    EXPECT_EQ (engine.getNumVoices(), 32);
    EXPECT_EQ (engine.getSampleRate(), 44100.0f);
    EXPECT_EQ (engine.getEngineVersion(), 290);
    EXPECT_EQ (engine.getLastNote(), 60);
    EXPECT_EQ (engine.getPitchRatio(), 1.0f);
    EXPECT_EQ (engine.getDelegate(), nullptr);
    EXPECT_FALSE (engine.isSuspended());
}

TEST_F (EngineFixture, GroupListCurrentGroupAndActivationOrder)
{
    MGroup* a = engine->getGroup (0);
    MGroup* b = engine->createGroup ("B");
    MGroup* c = engine->createGroup ("C");
    // Each createGroup makes the new group current, so after two calls the current index is 2.
    EXPECT_EQ (engine->getCurrentGroup(), c);
    EXPECT_EQ (engine->getCurrentGroupIndex(), 2);
    // Any index outside 0 to numGroups - 1 gives null, negative indices included.
    EXPECT_EQ (engine->getGroup (3), nullptr);
    EXPECT_EQ (engine->getGroup (-1), nullptr);

    engine->setCurrentGroup (1);
    EXPECT_EQ (engine->getCurrentGroup(), b);
    // An out-of-range index is not ignored: it clears the current group and leaves index -1.
    engine->setCurrentGroup (7);
    EXPECT_EQ (engine->getCurrentGroup(), nullptr);
    EXPECT_EQ (engine->getCurrentGroupIndex(), -1);

    // Only calls that change the active list are reported: c and b add two, while the repeated c
    // and the null pointer add none.
    const int before = delegate.activationChanges;
    engine->activateGroup (c);
    engine->activateGroup (b);
    engine->activateGroup (c);        // already active: nothing
    engine->activateGroup (nullptr);
    EXPECT_EQ (delegate.activationChanges, before + 2);
    // The list keeps activation order, with the default group first because construction left it
    // active.
    EXPECT_EQ (engine->getActiveGroups(), (std::vector<MGroup*> { a, c, b }));

    engine->deactivateGroup (a);       // the others keep their order
    EXPECT_EQ (engine->getActiveGroups(), (std::vector<MGroup*> { c, b }));
    EXPECT_EQ (a->settings.active, 0);
    engine->activateGroup (a);         // appended at the end
    EXPECT_EQ (engine->getActiveGroups(), (std::vector<MGroup*> { c, b, a }));
    // Deactivating and then reactivating a count once each, so four changes in all.
    EXPECT_EQ (delegate.activationChanges, before + 4);

    engine->deactivateAllGroups();     // not reported
    EXPECT_EQ (delegate.activationChanges, before + 4);
    EXPECT_EQ (engine->getNumActiveGroups(), 0);
    for (MGroup* g : { a, b, c })
        EXPECT_EQ (g->settings.active, 0);

    // Reset removes every group, the default one too, so no current group remains.
    engine->resetInstrument();
    EXPECT_EQ (engine->getNumGroups(), 0);
    EXPECT_EQ (engine->getCurrentGroup(), nullptr);
    EXPECT_EQ (engine->getCurrentGroupIndex(), -1);
}

TEST_F (EngineFixture, ResetKeepsTextsAndSettingsButDropsImageAndInfo)
{
    engine->name = "N";
    engine->info = "I";
    engine->imageData = std::make_unique<uint8_t[]> (4);
    engine->imageSize = 4;
    engine->settings.volumeDb = -3.0f;
    // Reset clears info and the image buffer and its size, but leaves name and the settings record
    // untouched.
    engine->resetInstrument();
    EXPECT_EQ (engine->name, "N");
    EXPECT_EQ (engine->info, "");
    EXPECT_EQ (engine->imageData, nullptr);
    EXPECT_EQ (engine->imageSize, 0);
    EXPECT_EQ (engine->settings.volumeDb, -3.0f);
}

TEST_F (EngineFixture, PendingEngineSettingsNeverLeaveAnEmptyPool)
{
    // Each row gives a pending voice count and the pool size it must produce. Counts below one
    // become one.
    struct Row { const char* name; int32_t voiceCountNext, expectedVoices; };
    for (const Row& row : { Row { "zero", 0, 1 }, Row { "negative", -5, 1 }, Row { "three", 3, 3 } })
    {
        engine->settings.voiceCountNext = row.voiceCountNext;
        // A zero pending buffer size must still leave at least one frame, checked below.
        engine->settings.bufferFramesNext = 0;
        engine->settings.streamingNext = 0;
        // Pending values move into the live settings first. rebuildVoicePool reads the count from
        // there, as the in-place write further down shows.
        engine->applyPendingEngineSettings();
        engine->rebuildVoicePool();
        EXPECT_EQ (engine->getNumVoices(), row.expectedVoices) << row.name;
        EXPECT_EQ (engine->settings.voiceCount, row.expectedVoices) << row.name;
        EXPECT_GE (engine->settings.bufferFrames, 1) << row.name;
    }

    // An active voice count written in place (a damaged restore) never leaves the pool empty.
    engine->settings.voiceCount = 0;
    // A direct write to voiceCount skips the pending-value clamp, so rebuildVoicePool must raise 0
    // to 1 on its own.
    engine->rebuildVoicePool();
    EXPECT_EQ (engine->getNumVoices(), 1);
}

// ---- Render loop ----------------------------------------------------------------------------

TEST_F (EngineFixture, ZeroSamplesTouchesNothingAndDispatchesNothing)
{
    // Queues controller 7 at value 0. Once dispatched, it sets volumeDb to -60.
    controller (7, 0);
    OutputBlock block (2, 4, 7.0f);
    // With zero samples, render neither writes the buffer nor drains the queue, so the prefilled 7
    // stays and the volume is unchanged.
    engine->render (block.pointers.data(), 2, 0);
    EXPECT_EQ (block.at (0, 0), 7.0f);
    EXPECT_EQ (engine->settings.volumeDb, 0.0f);

    // The next real block dispatches the queued controller.
    renderBlock (4);
    EXPECT_EQ (engine->settings.volumeDb, -60.0f);
}

TEST_F (EngineFixture, FewerThanTwoChannelsGiveSilenceAndKeepMidiQueued)
{
    addZone (defaultGroup(), { constantSamples (4096) });
    noteOn (60);
    // One channel is below the stereo minimum. The block is zeroed and the note stays queued, so
    // no voice starts.
    OutputBlock mono (1, 16, 7.0f);
    mono.render (*engine);
    for (float v : mono.data[0])
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (countActiveVoices(), 0);

    // The first stereo block dispatches the note, which plays 0.5 from sample 0.
    const OutputBlock stereo = renderBlock (16);
    EXPECT_EQ (stereo.at (0, 0), 0.5f);
}

TEST_F (EngineFixture, SuspendedRendersZerosAndQueuedNotesPlayAfterwards)
{
    addZone (defaultGroup(), { constantSamples (4096) });
    engine->setSuspended (true);
    // The third argument is the sample offset inside whichever block dispatches the note.
    noteOn (60, 127, 10);

    // Two suspended four-channel blocks must be silent on every channel and must not consume the
    // queued note.
    for (int i = 0; i < 2; ++i)
    {
        OutputBlock block (4, 32, 7.0f);
        block.render (*engine);
        for (const auto& channel : block.data)
            for (float v : channel)
                ASSERT_EQ (v, 0.0f);
    }

    engine->setSuspended (false);
    const OutputBlock block = renderBlock (32);
    // After resuming, the note keeps its offset of 10, so sample 9 is still silent.
    EXPECT_EQ (block.at (0, 9), 0.0f);
    EXPECT_EQ (block.at (0, 10), 0.5f);
    EXPECT_EQ (block.at (1, 10), 0.5f);
}

TEST_F (EngineFixture, MasterGainSlewsBy001PerSample)
{
    EXPECT_EQ (engine->getMasterGainTarget(), 1.0f);
    // -121 dB gives a target of exactly 0, so the gain slews from 1 down to 0.
    engine->settings.volumeDb = -121.0f;
    engine->applySettings();
    EXPECT_EQ (engine->getMasterGainTarget(), 1.0f) << "another thread's change waits for the next block";
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getMasterGainTarget(), 0.0f);

    addZone (defaultGroup(), { constantSamples (4096) });
    noteOn (60);
    const OutputBlock block = renderBlock (128);
    // Sample 0 already carries one step, 1 - 0.01 = 0.99 times the 0.5 source. Sample 49 carries
    // 50 steps, giving 0.5 x 0.5.
    EXPECT_NEAR (block.at (0, 0), 0.5f * 0.99f, 1.0e-5f);
    EXPECT_NEAR (block.at (0, 49), 0.5f * 0.5f, 1.0e-5f);
    EXPECT_GT (block.at (0, 98), 0.0f);
    // 100 steps of 0.01 in single precision leave a remainder just above 0.01 after 99 of them,
    // so the hundredth step lands a hair above 0 and the next one snaps to the target.
    EXPECT_NEAR (block.at (0, 99), 0.0f, 1.0e-6f);
    // After the snap the gain is exactly 0 for the rest of the block.
    EXPECT_EQ (block.at (0, 100), 0.0f);
    EXPECT_EQ (block.at (0, 127), 0.0f);

    // Back to 0 dB: the gain climbs again at the same rate.
    engine->settings.volumeDb = 0.0f;
    engine->applySettings();
    // 101 samples cover the 100 steps back up to 1, plus the snap caused by the rounding
    // remainder.
    renderBlock (101);
    EXPECT_EQ (engine->getMasterGainTarget(), 1.0f);
    EXPECT_EQ (engine->getMasterGain(), 1.0f);
}

// A change made on another thread reaches the DSP at the start of the next block; a controller
// dispatched inside a block changes it at its own sample.
TEST_F (EngineFixture, SettingsReachTheDspAtTheNextBlockOrAtOnceFromMidi)
{
    addZone (defaultGroup(), { constantSamples (4096) });
    noteOn (60);
    renderBlock (8);

    // These writes are published but not yet applied, so the live target, reverb, filter and LFO
    // table all still show their earlier state.
    engine->settings.volumeDb = -121.0f;
    engine->settings.reverbEnabled = 1;
    engine->settings.filterType = toInt (FilterType::highPass);
    engine->settings.lfoShape = toInt (LfoShape::square);
    engine->applySettings();
    EXPECT_EQ (engine->getMasterGainTarget(), 1.0f);
    EXPECT_FALSE (engine->getEffects().reverbOn);
    EXPECT_EQ (engine->getFilterLeft().b0, 0.0f);
    EXPECT_EQ (engine->getLfo().table[200], -0.875f) << "still the triangle";

    // Written after publishing, without a second applySettings, yet the block below still takes
    // them.
    engine->settings.reverbEnabled = 0;
    engine->settings.filterType = toInt (FilterType::none);
    // The first block after publishing applies the record before its first sample.
    OutputBlock block = renderBlock (4);
    EXPECT_EQ (engine->getMasterGainTarget(), 0.0f);
    EXPECT_NEAR (block.at (0, 0), 0.5f * 0.99f, 1.0e-6f) << "the gain moves from the block's first sample";
    EXPECT_FALSE (engine->getEffects().reverbOn) << "the record as it stands at the block, not as it was published";
    EXPECT_EQ (engine->getLfo().table[200], -1.0f);

    // Controller 7 at sample 10 of a block: the gain starts moving there, not at the next block.
    engine->settings.volumeDb = 0.0f;
    engine->applySettings();
    // 128 samples give the gain room to climb from 0 back to its target of 1.
    renderBlock (128);
    controller (7, 0, 10);
    block = renderBlock (16);
    // Sample 9 still has gain 1. The controller at offset 10 sets the new target, and the first
    // slew step lands on that same sample.
    EXPECT_EQ (block.at (0, 9), 0.5f);
    EXPECT_NEAR (block.at (0, 10), 0.5f * 0.99f, 1.0e-6f);
}

// At the limits of the accepted rates every effect runs and the output stays finite; a rate
// outside them leaves the engine at its previous rate.
TEST_F (EngineFixture, EveryEffectRunsAtTheLimitsOfTheAcceptedRates)
{
    // Every effect and the low-pass filter are switched on, so each one runs at every rate tried.
    for (int32_t* on : { &engine->settings.distortionEnabled, &engine->settings.cabinetEnabled,
                         &engine->settings.delayEnabled, &engine->settings.chorusEnabled, &engine->settings.reverbEnabled })
        *on = 1;
    engine->settings.filterType = toInt (FilterType::lowPass);
    addZone (defaultGroup(), { constantSamples (4096) });

    // The first two rates are the accepted limits. 100 Hz and 2 MHz are refused, so those passes
    // rerun at 768 kHz.
    for (float rate : { 8000.0f, 768000.0f, 100.0f, 2.0e6f })
    {
        engine->setSampleRate (rate);
        noteOn (60);
        const OutputBlock block = renderBlock (256);
        bool finite = true;
        for (int i = 0; i < 256; ++i)
            finite = finite && std::isfinite (block.at (0, i)) && std::isfinite (block.at (1, i));
        EXPECT_TRUE (finite) << rate;
    }
    EXPECT_EQ (engine->getSampleRate(), 768000.0f);
}

TEST_F (EngineFixture, DamagedVolumeMutesInsteadOfSendingNaN)
{
    // NaN and infinity both have to give a target of 0 once published.
    engine->settings.volumeDb = NAN;
    engine->applySettings();
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getMasterGainTarget(), 0.0f);
    engine->settings.volumeDb = INFINITY;
    engine->applySettings();
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getMasterGainTarget(), 0.0f);
}

TEST_F (EngineFixture, PitchRatioSlewsToTheBendTarget)
{
    // Full upward bend. The target is the ratio for two semitones, 2^(2/12), about 1.1225.
    engine->setPitchBendPosition (1.0f);
    const float target = semitonesToRatio (2.0f);
    EXPECT_EQ (engine->getPitchBendPosition(), 1.0f);

    // The ratio moves 0.01 per sample, so after k one-sample blocks it is 1 + 0.01k. Twelve steps
    // reach 1.12, still below the target.
    for (int k = 1; k <= 12; ++k)
    {
        renderBlock (1);
        EXPECT_NEAR (engine->getPitchRatio(), 1.0f + 0.01f * k, 1.0e-5f) << k;
        EXPECT_TRUE (engine->isPitchChanging()) << k;
    }
    // A thirteenth full step would pass the target, so the ratio snaps to it exactly.
    renderBlock (1);
    EXPECT_EQ (engine->getPitchRatio(), target);
    EXPECT_TRUE (engine->isPitchChanging()); // true in the sample that reaches the target
    renderBlock (1);
    EXPECT_FALSE (engine->isPitchChanging());

    engine->setPitchBendPosition (NAN);      // a damaged position bends nowhere
    EXPECT_EQ (engine->pitchRatioTarget.load(), 1.0f);
}

TEST_F (EngineFixture, PanLawKeepsTheCentreAtFullLevel)
{
    struct Row { float pan, left, right; };
    // Each row gives a pan and the expected left and right gains. The side being panned towards
    // stays at 1 while the other falls linearly. For example, pan -0.25 leaves left at 1 and right
    // at 1 - 0.25 = 0.75.
    for (const Row& row : { Row { -1.0f, 1.0f, 0.0f }, Row { -0.25f, 1.0f, 0.75f }, Row { 0.0f, 1.0f, 1.0f },
                            Row { 0.5f, 0.5f, 1.0f }, Row { 1.0f, 0.0f, 1.0f } })
    {
        engine->settings.pan = row.pan;
        engine->applySettings();
        engine->applyPublishedSettings();
        EXPECT_EQ (engine->getPanGainLeft(), row.left) << row.pan;
        EXPECT_EQ (engine->getPanGainRight(), row.right) << row.pan;
    }

    // The last row leaves pan at 1, so the note's 0.5 reaches only the right channel.
    addZone (defaultGroup(), { constantSamples (4096) });
    noteOn (60);
    const OutputBlock block = renderBlock (4);
    EXPECT_EQ (block.at (0, 0), 0.0f);
    EXPECT_EQ (block.at (1, 0), 0.5f);
}

TEST_F (EngineFixture, LfoExpressionTargetReplacesTheMasterGain)
{
    // With the Expression target, the LFO sets the master gain directly, so the -121 dB volume has
    // no effect.
    engine->settings.lfoTarget = toInt (LfoTarget::expression);
    engine->settings.lfoDepth = 0.0f;
    engine->settings.volumeDb = -121.0f; // no audible effect while Expression is selected
    engine->applySettings();
    addZone (defaultGroup(), { constantSamples (4096) });
    noteOn (60);
    OutputBlock block = renderBlock (64);
    // Depth 0 gives a gain of |0 x 0.5 + 0.5| = 0.5, so the 0.5 source comes out at 0.25.
    EXPECT_EQ (engine->getMasterGain(), 0.5f);
    EXPECT_EQ (block.at (0, 63), 0.25f);

    // This depth change is not published. Each block reads it from the record.
    engine->settings.lfoDepth = 1.0f;
    for (int i = 0; i < 50; ++i)
    {
        block = renderBlock (7);
        // The gain is |lfo x 0.5 + 0.5| for the LFO value left in noteStart after the block. Exact
        // equality shows that no slew is applied on this path.
        const float expected = std::fabs (engine->noteStart.lfoOutput * 0.5f + 0.5f);
        ASSERT_EQ (engine->getMasterGain(), expected);
        ASSERT_EQ (block.at (0, 6), 0.5f * expected);
    }
}

TEST_F (EngineFixture, LfoPanTargetRewritesThePanEverySample)
{
    engine->settings.lfoTarget = toInt (LfoTarget::pan);
    engine->settings.lfoDepth = 0.0f;
    engine->settings.pan = 0.7f;
    engine->applySettings();
    // With the pan target at depth 0, the LFO writes 0 into settings.pan, overwriting the 0.7.
    renderBlock (8);
    EXPECT_EQ (engine->settings.pan, 0.0f);

    engine->settings.lfoShape = toInt (LfoShape::square);
    engine->settings.lfoDepth = 1.0f;
    engine->applySettings();
    // A square LFO at full depth drives pan to -1 or +1. The pan law then sets one side to 0 and
    // the other to 1.
    renderBlock (3);
    EXPECT_EQ (std::fabs (engine->settings.pan), 1.0f);
    EXPECT_EQ (engine->getPanGainLeft(), engine->settings.pan > 0 ? 0.0f : 1.0f);
    EXPECT_EQ (engine->getPanGainRight(), engine->settings.pan > 0 ? 1.0f : 0.0f);

    engine->settings.lfoDepth = 0.0f;
    renderBlock (1);
    // Switching the target away stops the rewrite, so pan keeps the value written in the depth-0
    // block.
    engine->settings.lfoTarget = toInt (LfoTarget::pitch);
    renderBlock (8);
    EXPECT_EQ (engine->settings.pan, 0.0f); // stays where the LFO left it
}

TEST_F (EngineFixture, OutputBusRoutingAndFallbackToThePairZero)
{
    addZone (defaultGroup(), { constantSamples (4096) });

    struct Row { const char* name; int32_t bus; int numChannels; int expectedPair; };
    // Each row gives a bus, a channel count and the pair that must carry the note. A bus is used
    // only when its whole pair fits in the channels and the bus is 15 or lower. Any other value
    // falls back to pair 0.
    const Row rows[] = {
        { "bus 15 of 32 channels", 15, 32, 15 }, { "bus 15 of 2 channels", 15, 2, 0 },
        { "bus 1 of 3 channels", 1, 3, 0 },      { "bus 1 of 4 channels", 1, 4, 1 },
        { "negative bus", -3, 32, 0 },           { "bus 16", 16, 34, 0 },
        { "huge bus", 1 << 30, 32, 0 },          { "bus minimum", INT32_MIN, 32, 0 },
    };
    for (const Row& row : rows)
    {
        defaultGroup().settings.outputBus = row.bus;
        noteOn (60);
        OutputBlock block (row.numChannels, 8);
        block.render (*engine);
        for (int c = 0; c < row.numChannels; ++c)
        {
            // Only complete pairs count. With 3 channels, numChannels / 2 * 2 is 2, so channel 2
            // must stay silent.
            const float expected = c / 2 == row.expectedPair && c < row.numChannels / 2 * 2 ? 0.5f : 0.0f;
            EXPECT_EQ (block.at (c, 7), expected) << row.name << " channel " << c;
        }
        // Each row starts from an empty pool.
        engine->killAllVoices();
    }
}

TEST_F (EngineFixture, ClippingAppliesToEveryPairAndCanBeSwitchedOff)
{
    // Zone volumes give 1.5 on bus 0 and -2 on bus 1 (0.5 x 3 and -0.5 x 4).
    MGroup& loud = defaultGroup();
    MGroup& negative = *engine->createGroup ("negative");
    engine->activateGroup (&negative);
    negative.settings.outputBus = 1;
    addZone (loud, { constantSamples (4096) })->settings.volumeDb = 20.0f * std::log10 (3.0f);
    addZone (negative, { constantSamples (4096, -kHalf) })->settings.volumeDb = 20.0f * std::log10 (4.0f);
    // The zone volumes were edited after addZone, so both groups recompute from them.
    loud.recalculate();
    negative.recalculate();

    noteOn (60);
    OutputBlock block = renderBlock (4, 4);
    // With clipping on, each pair is limited to the range -1 to 1: bus 0 gives 1 on both channels
    // and bus 1 gives -1.
    EXPECT_EQ (block.at (0, 3), 1.0f);
    EXPECT_EQ (block.at (1, 3), 1.0f);
    EXPECT_EQ (block.at (2, 3), -1.0f);
    EXPECT_EQ (block.at (3, 3), -1.0f);

    // clipOutput is read from the record at render time, without applySettings.
    engine->settings.clipOutput = 0;
    block = renderBlock (4, 4);
    EXPECT_NEAR (block.at (0, 3), 1.5f, 1.0e-5f);
    EXPECT_NEAR (block.at (2, 3), -2.0f, 1.0e-5f);
}

TEST_F (EngineFixture, ClippingLeavesValuesInsideTheRangeAlone)
{
    addZone (defaultGroup(), { constantSamples (4096, 32440) }); // 0.98999...
    noteOn (60);
    const OutputBlock block = renderBlock (4);
    // A value just below 1 comes out bit-exact, so clipping does not scale values inside the
    // range.
    EXPECT_EQ (block.at (0, 3), 32440.0f / 32768.0f);
}

TEST_F (EngineFixture, InstrumentFilterOnPairZeroOnly)
{
    engine->settings.filterType = toInt (FilterType::lowPass);
    engine->settings.filterCutoff = 0.5f;
    engine->applySettings();
    engine->applyPublishedSettings();

    float expected[5];
    // Together with the 20 Hz and 20000 Hz designs elsewhere, these checks fit a linear cutoff map
    // of 20 + cutoff x 19980 Hz. A cutoff of 0.5 gives 10010 Hz, with Q 1 and 0 dB gain.
    computeBiquadCoefficients (expected, BiquadType::lowPass, 10010.0, 44100.0, 1.0, 0.0);
    const float designed[5] = { engine->getFilterLeft().b0, engine->getFilterLeft().b1, engine->getFilterLeft().b2,
                                engine->getFilterLeft().a1, engine->getFilterLeft().a2 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (designed[i], expected[i]) << i;
        // The left and right sections hold identical coefficients.
        EXPECT_EQ (std::memcmp (&engine->getFilterLeft(), &engine->getFilterRight(), 5 * sizeof (float)), 0);
    }

    // A 20 Hz low-pass turns a step into a slow rise on pair 0; pair 1 passes unfiltered.
    engine->settings.filterCutoff = 0.0f;
    engine->applySettings();
    MGroup& second = *engine->createGroup ("second");
    engine->activateGroup (&second);
    second.settings.outputBus = 1;
    addZone (defaultGroup(), { constantSamples (4096) });
    addZone (second, { constantSamples (4096) });
    noteOn (60);
    OutputBlock block = renderBlock (16, 4);
    // A 20 Hz low-pass answers a step with a small positive first sample.
    EXPECT_GT (block.at (0, 0), 0.0f);
    EXPECT_LT (block.at (0, 0), 0.01f);
    // Pair 1 carries the second group's unfiltered 0.5.
    EXPECT_EQ (block.at (2, 0), 0.5f);

    // Off: the pair passes unchanged and the sections keep their history for later.
    const BiquadSection frozen = engine->getFilterLeft();
    // Not published. The block reads the filter type from the record.
    engine->settings.filterType = toInt (FilterType::none);
    block = renderBlock (16, 4);
    EXPECT_EQ (block.at (0, 0), 0.5f);
    EXPECT_EQ (std::memcmp (&frozen, &engine->getFilterLeft(), sizeof (frozen)), 0);

    // Back on: it resumes from that history, not from silence.
    engine->settings.filterType = toInt (FilterType::lowPass);
    block = renderBlock (1, 4);
    // The filter resumes from its stored history, so its output already exceeds the last stored
    // y1.
    EXPECT_GT (block.at (0, 0), frozen.y1);
}

TEST_F (EngineFixture, SampleRateChangeReappliesLfoFilterAndEffects)
{
    engine->settings.filterType = toInt (FilterType::highPass);
    engine->settings.filterCutoff = 1.0f;
    engine->applySettings();
    // Counts settings callbacks so the rate change below can be shown to apply settings exactly
    // once.
    const int applied = delegate.settingsAppliedCount;
    MZone* zone = addZone (defaultGroup(), { constantSamples (16) });
    // A 10 ms attack shows whether the zones were recalculated. At 48 kHz that is 480 samples,
    // giving a coefficient of 1 - e^(-1/480).
    zone->settings.attackMs = 10;

    engine->setSampleRate (48000.0f);
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getSampleRate(), 48000.0f);
    EXPECT_EQ (zone->sampleRate, 48000.0f);
    EXPECT_NEAR (zone->attackCoef, 1.0f - expf (-1.0f / 480.0f), 1e-7f) << "the zones recalculated at the new rate";
    EXPECT_EQ (engine->zoneFormat().sampleRate, 48000.0f);
    EXPECT_EQ (engine->getEffects().sampleRate, 48000.0);
    EXPECT_EQ (engine->getLfo().sampleRate, 48000.0f);
    // The expected increment is 3 x 256 / rate, scaled by 2^24 and truncated through int64, so it
    // scales with the new rate.
    EXPECT_EQ (engine->getLfo().increment, (uint32_t) (int64_t) (3.0f * 256.0f / 48000.0f * 16777216.0f));
    EXPECT_EQ (delegate.settingsAppliedCount, applied + 1);

    float expected[5];
    computeBiquadCoefficients (expected, BiquadType::highPass, 20000.0, 48000.0, 1.0, 0.0);
    EXPECT_EQ (engine->getFilterLeft().b0, expected[0]);
    EXPECT_EQ (engine->getFilterRight().a2, expected[4]);

    // Outside 8 kHz to 768 kHz the reverb's buffers would get no or negative sizes.
    struct Row { float rate, expected; };
    // Rejected rates leave the previous rate in place rather than being clamped. 8000 and 768000
    // are accepted, while 7999 and 768001 are not.
    for (const Row& row : { Row { 0.0f, 48000.0f }, Row { -44100.0f, 48000.0f }, Row { NAN, 48000.0f },
                            Row { INFINITY, 48000.0f }, Row { 100.0f, 48000.0f }, Row { 7999.0f, 48000.0f },
                            Row { 8000.0f, 8000.0f }, Row { 768000.0f, 768000.0f }, Row { 768001.0f, 768000.0f },
                            Row { 1.4e6f, 768000.0f } })
    {
        engine->setSampleRate (row.rate);
        EXPECT_EQ (engine->getSampleRate(), row.expected) << row.rate;
    }
}

TEST_F (EngineFixture, TempoChangesBelowATenthOfABeatAreIgnored)
{
    // A change of 0.05 BPM is below the 0.1 threshold, so the tempo stays at 120.
    engine->setTempo (120.05f, 4);
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getTempoBpm(), 120.0f);
    EXPECT_EQ (engine->getEffects().bpm, 120.0f);

    // 0.2 BPM is above it, so the new tempo is taken and reaches the effects after publishing.
    engine->setTempo (120.2f, 4);
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getTempoBpm(), 120.2f);
    EXPECT_EQ (engine->getEffects().bpm, 120.2f);

    // Same tempo with a new denominator: the denominator is still applied.
    engine->setTempo (120.2f, 8);
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getTimeSigDenominator(), 8);
    EXPECT_EQ (engine->getEffects().timeSigDenominator, 8);

    engine->setSampleRate (96000.0f); // the rack keeps its tempo through preparing
    engine->applyPublishedSettings();
    EXPECT_EQ (engine->getEffects().bpm, 120.2f);
    EXPECT_EQ (engine->getEffects().timeSigDenominator, 8);
}

TEST_F (EngineFixture, ReleaseVoicesDoesNothingWhileSuspended)
{
    addZone (defaultGroup(), { constantSamples (4096) });
    noteOn (60);
    renderBlock (4);
    ASSERT_EQ (countActiveVoices(), 1);

    engine->setSuspended (true);
    // The same arguments are passed both times. Only the call made after resuming puts voice 0
    // into release.
    engine->releaseVoices (false, true);
    EXPECT_FALSE (engine->getVoice (0)->isReleasing());

    engine->setSuspended (false);
    engine->releaseVoices (false, true);
    EXPECT_TRUE (engine->getVoice (0)->isReleasing());
}

// A delegate that holds the audio thread inside a render (controller 7 applies settings there)
// until the test lets it go.
struct BlockingDelegate : RecordingDelegate
{
    // Unless armed, returns at once so ordinary callbacks pass through. Once armed, it sets
    // insideRender so the test knows the audio thread is mid-render, then blocks until released is
    // set.
    void settingsApplied() override
    {
        if (! armed)
            return;
        std::unique_lock<std::mutex> lock (mutex);
        insideRender = true;
        changed.notify_all();
        changed.wait (lock, [this] { return released; });
        // Set only after the wait ends. A reader on another thread that sees true knows the render
        // has left the callback, which is why this flag is atomic.
        leftCallback = true;
    }

    // Written by the test before the audio thread starts.
    bool armed = false;
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by mutex. released is the condition the callback waits on.
    bool insideRender = false, released = false;
    std::atomic<bool> leftCallback { false };
};

TEST_F (EngineFixture, SetSuspendedWaitsForARenderInProgress)
{
    BlockingDelegate blocking;
    engine->setDelegate (&blocking);
    blocking.armed = true;
    controller (7, 100);

    std::thread audio ([this] { renderBlock (64); });
    {
        std::unique_lock<std::mutex> lock (blocking.mutex);
        // The loader must start only once the audio thread is held inside render. The 30 s limit
        // bounds a hang.
        ASSERT_TRUE (blocking.changed.wait_for (lock, std::chrono::seconds (30), [&] { return blocking.insideRender; }));
    }

    std::atomic<bool> renderHadFinished { false };
    std::thread loader ([&]
    {
        engine->setSuspended (true);
        // If setSuspended returns only after the render has finished, leftCallback is already true
        // here.
        renderHadFinished = blocking.leftCallback.load();
    });

    {
        const std::lock_guard<std::mutex> lock (blocking.mutex);
        // Releasing the callback lets the render finish. The loader's setSuspended must not return
        // before that.
        blocking.released = true;
    }
    blocking.changed.notify_all();
    loader.join();
    audio.join();

    EXPECT_TRUE (renderHadFinished);
    // Restores the fixture's delegate before the local one goes out of scope.
    engine->setDelegate (&delegate);
}

// Other threads activate groups, write settings and suspend while the audio thread renders and
// dispatches key switches; nothing may crash, and the mirror flags must match the list at rest.
TEST_F (EngineFixture, ConcurrentActivationAndSettingsWritesStayConsistent)
{
    std::vector<MGroup*> groups { &defaultGroup() };
    for (int i = 0; i < 5; ++i)
    {
        std::string groupName = "g";
        groupName += std::to_string (i); // (operator+ here trips a false -Wrestrict in GCC 12)
        groups.push_back (engine->createGroup (groupName));
        addZone (*groups.back(), { constantSamples (512) });
    }
    // Group 1 activates on note 24, which the audio thread plays every other block. Groups 2 and 3
    // are manual.
    groups[1]->settings.activationMode = toInt (GroupActivation::note);
    groups[1]->settings.activationNote = 24;
    groups[2]->settings.activationMode = toInt (GroupActivation::manual);
    groups[3]->settings.activationMode = toInt (GroupActivation::manual);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        for (int block = 0; block < 400; ++block)
        {
            // Alternates the key-switch note 24 with note 60, and queues a note-off for 60 at
            // offset 5.
            noteOn (block % 2 == 0 ? 24 : 60);
            noteOff (60, 5);
            renderBlock (32);
        }
        stop = true;
    });
    std::thread editor ([&]
    {
        // Runs until the audio thread finishes, cycling through the groups so its activations race
        // the key switches dispatched during rendering.
        for (int n = 0; ! stop; ++n)
        {
            MGroup* g = groups[(size_t) (n % groups.size())];
            if (n % 3 == 0)
                engine->deactivateGroup (g);
            else
                engine->activateGroup (g);
            // Written with storeRelaxed because the audio thread reads the record at the same
            // time.
            storeRelaxed (engine->settings.volumeDb, (float) -(n % 20));
            engine->applySettings();
            engine->releaseVoices (false, n % 2 == 0);
        }
    });
    audio.join();
    editor.join();

    // At rest, three views must agree for every group: the active flag, membership in the list,
    // and isGroupActive.
    const std::vector<MGroup*> active = engine->getActiveGroups();
    for (MGroup* g : groups)
    {
        const bool listed = std::find (active.begin(), active.end(), g) != active.end();
        EXPECT_EQ (g->settings.active != 0, listed) << g->name;
        EXPECT_EQ (engine->isGroupActive (g), listed) << g->name;
    }
}

// The render path allocates and frees nothing: notes, steals, key switches, controllers that
// apply settings and recalculate groups, pitch bend, the controller reset and the queue hand-over.
TEST_F (EngineFixture, RenderAllocatesNothing)
{
    // A pool of two voices, so the notes queued below outnumber it and force a steal.
    useMemoryVoices (*engine, 2);
    MGroup& keySwitched = *engine->createGroup ("switched");
    keySwitched.settings.activationMode = toInt (GroupActivation::note);
    keySwitched.settings.activationNote = 24;
    addZone (defaultGroup(), { constantSamples (4096) });
    addZone (keySwitched, { constantSamples (4096) });
    engine->settings.filterType = toInt (FilterType::lowPass);
    engine->settings.lfoTarget = toInt (LfoTarget::pan);
    engine->settings.lfoDepth = 0.5f;
    engine->applySettings();

    OutputBlock block (4, 256);
    block.render (*engine); // first block outside the count

    for (int round = 0; round < 3; ++round)
    {
        // Events cover a key switch, three notes, controllers 7 and 72, 64 on and off (sustain),
        // pitch bend through raw status 0xE0, 121 (reset all controllers), and a note at offset
        // -1.
        noteOn (24, 100, 3);
        noteOn (60, 100, 10);
        noteOn (62, 90, 20);
        noteOn (64, 80, 30);   // steals
        controller (7, 90, 40);
        controller (72, 30, 41);
        controller (64, 127, 42);
        noteOff (60, 50);
        controller (64, 0, 60);
        engine->enqueueMidi (0xE0, 0, 0, 100, 70);
        controller (121, 0, 80);
        noteOn (65, 100, -1);

        // Counting starts after queueing, so only the two renders are measured, including the
        // dispatch and the queue hand-over.
        ScopedAllocationCounter counter;
        block.render (*engine);
        block.render (*engine);
        EXPECT_EQ (counter.allocations(), 0u) << round;
        EXPECT_EQ (counter.deallocations(), 0u) << round;
    }
}
