/*
 * Checks how note events become voices: zone playback on a group's output bus pair, note-off and
 * release, the sustain pedal, one-shot zones, exclusive choking, release-triggered zones, fixed
 * velocity, zone selection, and voice stealing in poly, mono and legato modes. Each test queues
 * events through EngineFixture, renders blocks, and then inspects output samples or individual
 * voices. velocityGainFor rebuilds a voice's expected gain from the engine's own curve and decibel
 * helpers. findActiveVoice locates the voice sounding a key, or returns null when none is active.
 */
#include "tests/engine/EngineTestSupport.h"

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace
{
// The velocity gain a voice gets with the default floor (-48 dB) and ceiling (0 dB).
float velocityGainFor (int velocity, int curve = 0)
{
    // Spreads the curve value over the 48 dB between floor and ceiling: a curve value of 1 gives 0
    // dB (gain 1), and 0 gives -48 dB.
    return decibelsToGain (velocityCurveValue (curve, (uint8_t) velocity) * 48.0f - 48.0f);
}

MVoice* findActiveVoice (MInstrument& engine, int key)
{
    // Returns the first active voice on the key, scanning by index, or null when none is active.
    for (int i = 0; i < engine.getNumVoices(); ++i)
        if (MVoice* v = engine.getVoice (i); v->isActive() && v->getNote() == key)
            return v;
    return nullptr;
}
} // namespace

TEST_F (EngineFixture, NoteOnPlaysTheZoneOnItsGroupsPair)
{
    // Output bus 2 of the six-channel block is channels 4 and 5, so channels 0 and 2 must stay
    // silent.
    defaultGroup().settings.outputBus = 2;
    addZone (defaultGroup(), { rampSamples (4096), 60 });
    noteOn (72, 127, 3); // an octave above the root: every second frame

    const OutputBlock block = renderBlock (16, 6);
    for (int i = 0; i < 16; ++i)
    {
        // At offset 3 the ramp starts. Each later sample reads frame 2 * (i - 3), scaled by
        // 1/32768; sample 5, for example, reads frame 4.
        const float expected = i < 3 ? 0.0f : (float) (2 * (i - 3)) / 32768.0f;
        EXPECT_EQ (block.at (4, i), expected) << i;
        EXPECT_EQ (block.at (5, i), expected) << i;
        EXPECT_EQ (block.at (0, i), 0.0f) << i;
        EXPECT_EQ (block.at (2, i), 0.0f) << i;
    }
    EXPECT_EQ (engine->getLastNote(), 72);
}

TEST_F (EngineFixture, NoteOffReleasesAndTheVoiceEnds)
{
    addZone (defaultGroup(), { constantSamples (4096) }); // release 0: the 1 ms minimum
    noteOn (60);
    noteOff (60, 8);
    const OutputBlock block = renderBlock (128);
    // The constant sample plays at 0.5 until the note-off at sample 8. The 1 ms minimum release,
    // about 44 samples at 44100 Hz, then ends the voice well before sample 127.
    EXPECT_EQ (block.at (0, 7), 0.5f);
    EXPECT_LT (block.at (0, 9), 0.5f);
    EXPECT_EQ (block.at (0, 127), 0.0f);
    EXPECT_EQ (countActiveVoices(), 0);
}

TEST_F (EngineFixture, NoteOffOnlyReleasesTheMatchingChannelOfAChannelGroup)
{
    defaultGroup().settings.activationMode = toInt (GroupActivation::channel);
    defaultGroup().settings.activationChannel = 1;
    addZone (defaultGroup(), { constantSamples (4096) });
    noteOn (60, 127, 0, 1);
    renderBlock (4);
    MVoice* voice = findActiveVoice (*engine, 60);
    ASSERT_NE (voice, nullptr);

    // A note-off on another channel deactivates the group but cannot release the voice.
    noteOff (60, 0, 2);
    renderBlock (4);
    EXPECT_FALSE (voice->isReleasing());
    noteOff (60, 0, 1);
    renderBlock (1);
    EXPECT_TRUE (voice->isReleasing());
}

TEST_F (EngineFixture, SustainPedalHoldsUntilLifted)
{
    addZone (defaultGroup(), { constantSamples (8192) });
    controller (64, 127);
    noteOn (60);
    noteOff (60, 4);
    renderBlock (64);
    // The note-off at sample 4 arrives with the pedal down, so the voice is held as sustained
    // instead of releasing.
    MVoice* voice = findActiveVoice (*engine, 60);
    ASSERT_NE (voice, nullptr);
    EXPECT_FALSE (voice->isReleasing());
    EXPECT_TRUE (voice->isSustained());

    controller (64, 0);
    renderBlock (1);
    // Lifting the pedal releases the held voice in the next block.
    EXPECT_TRUE (voice->isReleasing());
}

TEST_F (EngineFixture, OneShotZonesIgnoreNoteOff)
{
    // LoopMode::oneShot in the zone makes the note-off at sample 2 leave the voice playing.
    addZone (defaultGroup(), { constantSamples (4096), 60, 0, 127, 0, 127, 0.0f, toInt (LoopMode::oneShot) });
    noteOn (60);
    noteOff (60, 2);
    renderBlock (16);
    MVoice* voice = findActiveVoice (*engine, 60);
    ASSERT_NE (voice, nullptr);
    EXPECT_FALSE (voice->isReleasing());
}

TEST_F (EngineFixture, ExclusiveGroupsChokeEachOther)
{
    // Keys 60 and 62 share exclusive id 3, and key 64 has id 0. Despite the zones' 500.0f setting,
    // the choked voice ends within the next 64-sample block.
    addZone (defaultGroup(), { constantSamples (4096), 60, 60, 60, 0, 127, 500.0f, 0, 3 });
    addZone (defaultGroup(), { constantSamples (4096), 62, 62, 62, 0, 127, 500.0f, 0, 3 });
    addZone (defaultGroup(), { constantSamples (4096), 64, 64, 64, 0, 127, 500.0f, 0, 0 });
    noteOn (60);
    noteOn (64);
    renderBlock (8);
    noteOn (62);
    renderBlock (1);
    EXPECT_TRUE (findActiveVoice (*engine, 60)->isReleasing());
    EXPECT_TRUE (findActiveVoice (*engine, 60)->fastReleasing);
    EXPECT_FALSE (findActiveVoice (*engine, 62)->isReleasing());
    EXPECT_FALSE (findActiveVoice (*engine, 64)->isReleasing()); // id 0 chokes nothing

    renderBlock (64); // a fast release lasts 44 samples
    EXPECT_EQ (findActiveVoice (*engine, 60), nullptr);
}

class ReleaseTriggers : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // A second active group, flagged as release-triggered with a 1000 ms decay, holds a zone
        // at level 8192.
        MGroup& releaseGroup = *engine->createGroup ("release");
        releaseGroup.settings.releaseTrigger = 1;
        releaseGroup.settings.releaseTriggerDecayMs = 1000.0f;
        engine->activateGroup (&releaseGroup);
        addZone (defaultGroup(), { constantSamples (8192) });
        releaseZone = addZone (releaseGroup, { constantSamples (8192, 8192) });
    }

    // Finds release voices by their zone, because the zones of both groups cover key 60.
    MVoice* releaseVoice()
    {
        for (int i = 0; i < engine->getNumVoices(); ++i)
            if (MVoice* v = engine->getVoice (i); v->isActive() && v->getZone() == releaseZone)
                return v;
        return nullptr;
    }

    MZone* releaseZone = nullptr;
};

TEST_F (ReleaseTriggers, StartAtNoteOffWithVelocityDecayedByTheHoldTime)
{
    struct Row { const char* name; double heldMs; int expectedVelocity; };
    // The expected velocities fit 100 * (1 - held / 1000): 250 ms leaves 75. 999 ms leaves 0.1,
    // which becomes 0, and longer holds also give 0.
    for (const Row& row : { Row { "250 ms", 250.0, 75 }, Row { "999 ms", 999.0, 0 }, Row { "1000 ms", 1000.0, 0 },
                            Row { "5 s", 5000.0, 0 } })
    {
        SCOPED_TRACE (row.name);
        noteOn (60, 100);
        renderBlock (4);
        EXPECT_EQ (releaseVoice(), nullptr); // not at note-on

        clock.advance (row.heldMs);
        noteOff (60);
        renderBlock (1);
        MVoice* voice = releaseVoice();
        ASSERT_NE (voice, nullptr); // velocity 0 still sounds: the zone's range includes 0
        EXPECT_EQ (voice->velocityGain, velocityGainFor (row.expectedVelocity));
        EXPECT_FALSE (voice->isReleasing()); // the note-off does not release its own release voice
        // Clears every voice so the next row finds only its own release voice.
        engine->killAllVoices();
    }
}

TEST_F (ReleaseTriggers, NotStartedWhilePedalDownNorWhenItLifts)
{
    controller (64, 127);
    noteOn (60, 100);
    noteOff (60, 2);
    renderBlock (4);
    // A note-off while the pedal is down starts no release voice, and lifting the pedal afterwards
    // does not start one either.
    EXPECT_EQ (releaseVoice(), nullptr);
    controller (64, 0);
    renderBlock (4);
    EXPECT_EQ (releaseVoice(), nullptr);
}

TEST_F (EngineFixture, FixedVelocityReplacesTheVoiceVelocityButNotTheZoneChoice)
{
    // The zone accepts velocities 100 to 127. The played 120 selects it, but the voice's gain uses
    // the fixed 64, even though 64 is below that range.
    addZone (defaultGroup(), { constantSamples (4096), 60, 0, 127, 100, 127 });
    engine->settings.fixedVelocity = 64;
    noteOn (60, 120);
    renderBlock (2);
    MVoice* voice = findActiveVoice (*engine, 60);
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (voice->velocityGain, velocityGainFor (64));

    engine->settings.fixedVelocity = 128; // out of range: the played velocity
    noteOn (60, 110);
    renderBlock (2);
    // Voice 0 is still playing the first note, so the second note takes voice 1.
    EXPECT_EQ (engine->getVoice (1)->velocityGain, velocityGainFor (110));
}

TEST_F (EngineFixture, StackStartsEveryZoneOfTheCellOtherModesOne)
{
    addZone (defaultGroup(), { constantSamples (4096, 8192) });
    addZone (defaultGroup(), { constantSamples (4096, 4096) });
    noteOn (60);
    OutputBlock block = renderBlock (4);
    EXPECT_EQ (countActiveVoices(), 2);
    // Stack mode starts both zones, so the levels add: 0.25 + 0.125.
    EXPECT_EQ (block.at (0, 3), 0.375f);

    engine->killAllVoices();
    defaultGroup().settings.zoneSelection = toInt (ZoneSelection::roundRobin);
    noteOn (60);
    block = renderBlock (4);
    EXPECT_EQ (countActiveVoices(), 1);
    EXPECT_EQ (block.at (0, 3), 0.125f); // a fresh group's first round-robin pick is index 1
}

TEST_F (EngineFixture, NoActiveGroupRecordsNothing)
{
    engine->deactivateAllGroups();
    defaultGroup().settings.activationMode = toInt (GroupActivation::manual);
    noteOn (60, 99);
    renderBlock (2);
    // With no active group and manual activation, the note records neither its velocity (127
    // remains) nor an on-time (0 remains).
    EXPECT_EQ (engine->getLastVelocity (60), 127);
    EXPECT_EQ (engine->getNoteOnTimeMs (60), 0.0);
}

// ---- Voice allocation -------------------------------------------------------------------------

TEST_F (EngineFixture, PolyStealsTheOldestVoiceAndStartsTheNoteAfterItsFastRelease)
{
    // Only two voices exist, so the third note has to steal one.
    useMemoryVoices (*engine, 2);
    addZone (defaultGroup(), { constantSamples (8192) });

    noteOn (60);
    renderBlock (2);
    clock.advance (10);
    noteOn (62);
    renderBlock (2);
    clock.advance (10);
    noteOn (64);
    renderBlock (1);

    // Voice 0 holds note 60, started 20 ms before note 64, so it is marked to steal and holds 64
    // as its pending note.
    MVoice* stolen = engine->getVoice (0);
    EXPECT_EQ (stolen->getNote(), 60);
    EXPECT_TRUE (stolen->stealPending);
    EXPECT_TRUE (stolen->matchesPendingNote (64, 1));

    // After the 44-sample fast release, voice 0 restarts with note 64 unreleased, while voice 1
    // keeps 62.
    renderBlock (64);
    EXPECT_EQ (stolen->getNote(), 64);
    EXPECT_TRUE (stolen->isActive());
    EXPECT_FALSE (stolen->isReleasing());
    EXPECT_EQ (engine->getVoice (1)->getNote(), 62);
}

TEST_F (EngineFixture, PolyStealTiesGoToTheLowestIndex)
{
    useMemoryVoices (*engine, 3);
    addZone (defaultGroup(), { constantSamples (8192) });
    noteOn (60);
    noteOn (62);
    noteOn (64);       // all three started at the same time
    renderBlock (2);
    noteOn (65);
    renderBlock (1);
    // The start times are equal, so the tie goes to voice 0, the lowest index.
    EXPECT_TRUE (engine->getVoice (0)->stealPending);
    EXPECT_FALSE (engine->getVoice (1)->stealPending);
}

TEST_F (EngineFixture, ANoteReleasedBeforeItsStolenVoiceIsFreeNeverSounds)
{
    useMemoryVoices (*engine, 1);
    addZone (defaultGroup(), { constantSamples (8192) });
    noteOn (60);
    renderBlock (2);
    noteOn (62);
    // Note 62 is released at sample 1, while voice 0 is still fast-releasing note 60. When the
    // voice frees, nothing starts.
    noteOff (62, 1);
    renderBlock (80);
    EXPECT_EQ (countActiveVoices(), 0);
}

TEST_F (EngineFixture, MonoFastReleasesTheSoundingVoice)
{
    engine->settings.voiceMode = toInt (VoiceMode::mono);
    addZone (defaultGroup(), { constantSamples (8192) });
    noteOn (60);
    renderBlock (4);
    noteOn (62);
    renderBlock (1);
    // Mono mode fast-releases the sounding voice and starts the new note at once on the next
    // voice, index 1.
    EXPECT_TRUE (findActiveVoice (*engine, 60)->fastReleasing);
    EXPECT_FALSE (findActiveVoice (*engine, 62)->isReleasing());
    EXPECT_EQ (engine->getVoice (1)->getNote(), 62);
}

TEST_F (EngineFixture, LegatoReusesTheFirstActiveVoice)
{
    engine->settings.voiceMode = toInt (VoiceMode::legato);
    addZone (defaultGroup(), { rampSamples (8192) });
    noteOn (60);
    renderBlock (4);
    noteOn (67);
    renderBlock (4);
    // Key 67 retargets voice 0 in legato mode instead of starting a second voice.
    EXPECT_EQ (countActiveVoices(), 1);
    EXPECT_EQ (engine->getVoice (0)->getNote(), 67);
    EXPECT_EQ (engine->getVoice (0)->baseIncrement, 1.0); // keeps the first note's base

    // A releasing first voice is stolen and takes the next note when it dies.
    noteOff (67);
    renderBlock (1);
    ASSERT_TRUE (engine->getVoice (0)->isReleasing());
    noteOn (64);
    renderBlock (1);
    // The releasing voice 0 is stolen rather than retargeted, and after its fast release it plays
    // 64 unreleased.
    EXPECT_TRUE (engine->getVoice (0)->stealPending);
    renderBlock (64);
    EXPECT_EQ (engine->getVoice (0)->getNote(), 64);
    EXPECT_FALSE (engine->getVoice (0)->isReleasing());
}
