/*
 * Drives the engine through EngineFixture and checks how queued MIDI is timed and applied: sample
 * offsets within a block, editor events marked with offset -1, suspension, malformed data bytes,
 * controllers, key pressure, pitch bend, controller resets and group activation. Each test queues
 * events, renders one or more blocks with renderBlock, and then reads engine state or output
 * samples. Events take effect only while a block renders, so every check follows a render. Zones
 * with constant sample levels let the output level show which keys sound and from which sample.
 * The table-driven tests run their rows in order against one engine, so later rows see the state
 * left by earlier ones.
 */
#include "tests/engine/EngineTestSupport.h"

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace enginetest;

namespace
{
// First sample at which channel 0 is not silent, or -1.
int firstSound (const OutputBlock& block, float above = 0.0f)
{
    // Scans channel 0 from the block start. The strict comparison lets a caller pass a threshold
    // such as 0.3 to skip past a quieter key that is already sounding.
    for (int i = 0; i < block.numSamples(); ++i)
        if (block.at (0, i) > above)
            return i;
    // -1 when no sample exceeds the threshold, so comparing against an expected index fails
    // instead of matching by accident.
    return -1;
}
} // namespace

// ---- Timing and order -----------------------------------------------------------------------

class MidiTiming : public EngineFixture
{
protected:
    void SetUp() override
    {
        // Runs the fixture's own setup before any zones are added to its default group.
        EngineFixture::SetUp();
        // Three keys whose constant levels add up distinguishably: 0.25, 0.125, 0.0625.
        addZone (defaultGroup(), { constantSamples (4096, 8192), 60, 60, 60 });
        addZone (defaultGroup(), { constantSamples (4096, 4096), 62, 62, 62 });
        addZone (defaultGroup(), { constantSamples (4096, 2048), 64, 64, 64 });
    }
};

TEST_F (MidiTiming, HostOffsetsPlayAtTheirSample)
{
    noteOn (60, 127, 37);
    const OutputBlock block = renderBlock (64);
    // With offset 37 in a 64-sample block, samples 0 to 36 stay silent and key 60's full level,
    // 0.25, starts exactly at 37.
    EXPECT_EQ (firstSound (block), 37);
    EXPECT_EQ (block.at (0, 37), 0.25f);
}

TEST_F (MidiTiming, ALaterEventNeverOvertakesAndOverlongOffsetsPlayAtTheLastSample)
{
    noteOn (60, 127, 100);
    noteOn (62, 127, 50);   // waits behind the event for sample 100
    noteOn (64, 127, 300);  // beyond the 256-sample block
    const OutputBlock block = renderBlock (256);
    // Key 62 is queued after the event for sample 100, so it waits and joins there: 0.25 + 0.125 =
    // 0.375. Key 64's offset of 300 lies past the 256-sample block, so it is flushed at the last
    // sample, 255, giving 0.4375.
    EXPECT_EQ (block.at (0, 99), 0.0f);
    EXPECT_EQ (block.at (0, 100), 0.375f);
    EXPECT_EQ (block.at (0, 254), 0.375f);
    EXPECT_EQ (block.at (0, 255), 0.4375f);
}

TEST_F (MidiTiming, NegativeOffsetsOtherThanMinusOnePlayAtTheLastSample)
{
    noteOn (60, 127, -5);
    const OutputBlock block = renderBlock (32);
    // -5 is not the editor's -1 marker, so it is handled like an overlong offset and plays at the
    // block's last sample, 31 of 32.
    EXPECT_EQ (firstSound (block), 31);
}

TEST_F (MidiTiming, EditorEventsPlayAtTheStartOfTheNextBlock)
{
    renderBlock (64);          // stamps the block start
    clock.advance (5.0);
    noteOn (60, 127, -1);      // the editor passes -1
    EXPECT_EQ (firstSound (renderBlock (64)), 0);

    // Only a block start older than sampleRate milliseconds (44.1 s) gives a later sample.
    clock.advance (44100.0 * 2 + 1.0);
    noteOn (62, 127, -1);
    // Key 60 from the first note still sounds at 0.25. The 0.3 threshold therefore finds the
    // sample where key 62 joins, bringing the level to 0.375.
    EXPECT_EQ (firstSound (renderBlock (64), 0.3f), 2);
}

TEST_F (MidiTiming, AnEditorEventQueuedAfterAHostEventWaitsForIt)
{
    noteOn (60, 127, 100);
    noteOn (62, 127, -1);
    const OutputBlock block = renderBlock (256);
    EXPECT_EQ (block.at (0, 99), 0.0f);
    // Key 62 comes from the editor with -1, but it is queued behind key 60's event for sample 100.
    // Nothing sounds before 100, and both keys start there together at 0.375.
    EXPECT_EQ (block.at (0, 100), 0.375f);
}

TEST_F (MidiTiming, EventsWaitAcrossASuspension)
{
    engine->setSuspended (true);
    noteOn (60, 127, 10);
    controller (7, 0, 0);
    renderBlock (64);
    renderBlock (64);
    // While suspended, the rendered blocks neither start the note nor apply controller 7, so
    // volume stays at 0 dB. The queued events survive until the engine resumes.
    EXPECT_EQ (countActiveVoices(), 0);
    EXPECT_EQ (engine->settings.volumeDb, 0.0f);

    engine->setSuspended (false);
    const OutputBlock block = renderBlock (64);
    EXPECT_EQ (engine->settings.volumeDb, -60.0f);
    // The first block after resuming applies both events: volume 0 maps to -60 dB, and the note
    // keeps its offset of 10.
    EXPECT_EQ (firstSound (block), 10);
}

TEST_F (MidiTiming, VelocityZeroNoteOnIsANoteOff)
{
    noteOn (60);
    renderBlock (16);
    noteOn (60, 0);
    renderBlock (1);
    // A velocity-0 note-on for the same key puts voice 0, started by the first note-on, into
    // release.
    EXPECT_TRUE (engine->getVoice (0)->isReleasing());
}

TEST_F (MidiTiming, MalformedDataBytesNeverIndexPastTheTables)
{
    // 200 and 300 keep their low seven bits (72 and 44); key 188 becomes key 60.
    engine->enqueueMidi (0xB0, 0, 200, 300, 0);
    // Key 188 keeps its low seven bits, 60. Velocity 255 becomes 127, which getLastVelocity then
    // reports for key 60.
    engine->enqueueMidi (0x90, 0, 188, 255, 0);
    // Program 1000 keeps its low seven bits: 1000 & 0x7F is 104.
    engine->enqueueMidi (0xC0, 0, 1000, 0, 0);
    renderBlock (8);
    EXPECT_EQ (engine->getControllerValue (72), 44);
    EXPECT_EQ (engine->getVoice (0)->getNote(), 60);
    EXPECT_EQ (engine->getLastVelocity (60), 127);
    EXPECT_EQ (engine->getProgram(), 1000 & 0x7F);
}

TEST_F (MidiTiming, RawBytesCarryStatusAndChannel)
{
    defaultGroup().settings.activationMode = toInt (GroupActivation::channel);
    defaultGroup().settings.activationChannel = 3;
    // 0x93 is a note-on on zero-based channel 3, which matches the group's activation channel 3.
    const uint8_t onChannel3[] = { 0x93, 60, 100 };
    engine->enqueueMidiBytes (onChannel3, 0);
    // A null byte pointer is accepted and starts nothing, so exactly one voice is active after the
    // block.
    engine->enqueueMidiBytes (nullptr, 0);
    renderBlock (8);
    ASSERT_EQ (countActiveVoices(), 1);
    EXPECT_EQ (engine->getVoice (0)->getChannel(), 4); // tagged with channel + 1
}

// ---- Controllers, pressure, program, pitch bend ------------------------------------------------

TEST_F (EngineFixture, ControllerTable)
{
    // Each row optionally prepares state, then queues one controller and renders a block so the
    // controller is applied. It checks that the raw value was stored and runs the row's own check.
    // The rows share one engine, so order matters: the value-0 row for controller 6 relies on the
    // 12 set just before it, and the second row's check restores modSource 1 for the rows after
    // it.
    struct Row
    {
        const char* name;
        int number, value;
        std::function<void()> prepare;
        std::function<void()> check;
    };
    MGroup& g = defaultGroup();
    // This group is created but never activated, yet it still receives the scale controllers 72
    // and 75.
    MGroup& inactive = *engine->createGroup ("inactive");
    // The pan rows fit (value - 64) / 64: 0 gives -1, 64 gives 0, and 127 gives 63/64. Expression
    // at 0 gives a gain target of 10^-1.5, which is -30 dB. Cutoff 64 gives (64/127)^5.
    const Row rows[] = {
        { "1 mod wheel", 1, 127, [] {}, [&] { EXPECT_EQ (engine->settings.lfoDepth, 1.0f); } },
        { "1 ignored unless mod wheel", 1, 127, [&] { engine->settings.modSource = 0; engine->settings.lfoDepth = 0.3f; },
          [&] { EXPECT_EQ (engine->settings.lfoDepth, 0.3f); engine->settings.modSource = 1; } },
        { "6 bend range", 6, 12, [] {}, [&] { EXPECT_EQ (engine->getBendRange(), 12); } },
        { "6 value 0 ignored", 6, 0, [] {}, [&] { EXPECT_EQ (engine->getBendRange(), 12); } },
        { "7 at 0", 7, 0, [] {}, [&] { EXPECT_EQ (engine->settings.volumeDb, -60.0f); } },
        { "7 at 127", 7, 127, [] {}, [&] { EXPECT_EQ (engine->settings.volumeDb, 0.0f); EXPECT_EQ (engine->getMasterGainTarget(), 1.0f); } },
        { "8 at 0", 8, 0, [] {}, [&] { EXPECT_EQ (engine->settings.pan, -1.0f); EXPECT_EQ (engine->getPanGainRight(), 0.0f); } },
        { "10 at 64", 10, 64, [] {}, [&] { EXPECT_EQ (engine->settings.pan, 0.0f); } },
        { "10 at 127", 10, 127, [] {}, [&] { EXPECT_EQ (engine->settings.pan, 63.0f / 64.0f); } },
        { "11 at 0", 11, 0, [] {}, [&] { EXPECT_NEAR (engine->getMasterGainTarget(), std::pow (10.0f, -1.5f), 1.0e-6f); } },
        { "72 release scale", 72, 127, [] {}, [&] { EXPECT_EQ (g.settings.releaseScale, 2.0f); EXPECT_EQ (inactive.settings.releaseScale, 2.0f); } },
        { "73 attack scale", 73, 0, [] {}, [&] { EXPECT_EQ (g.settings.attackScale, 0.0f); } },
        { "75 decay scale", 75, 127, [] {}, [&] { EXPECT_EQ (inactive.settings.decayScale, 2.0f); } },
        { "76 sustain scale", 76, 127, [] {}, [&] { EXPECT_EQ (g.settings.sustainScale, 2.0f); } },
        { "74 cutoff", 74, 64, [] {}, [&] { EXPECT_FLOAT_EQ (engine->settings.filterCutoff, std::pow (64.0f / 127.0f, 5.0f)); } },
        { "91 effect depth", 91, 127, [] {}, [&] { EXPECT_EQ (engine->settings.effectDepth, 1.0f); } },
        { "64 pedal down", 64, 64, [] {}, [&] { EXPECT_TRUE (engine->isSustainPedalDown()); } },
        { "64 pedal up", 64, 63, [] {}, [&] { EXPECT_FALSE (engine->isSustainPedalDown()); } },
        { "other stored only", 33, 99, [] {}, [&] { EXPECT_EQ (engine->getControllerValue (33), 99); } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        // prepare runs before the controller is queued, so its settings are in place when the
        // block applies the event.
        row.prepare();
        controller (row.number, row.value);
        renderBlock (2);
        EXPECT_EQ (engine->getControllerValue (row.number), row.value);
        row.check();
    }
}

TEST_F (EngineFixture, ControllersThatApplySettingsReportIt)
{
    for (int number : { 7, 8, 10, 72, 73, 74, 75, 76, 91 })
    {
        // Each listed controller must add exactly one applySettings report in the block that
        // applies it.
        const int before = delegate.settingsAppliedCount;
        controller (number, 10);
        renderBlock (1);
        EXPECT_EQ (delegate.settingsAppliedCount, before + 1) << number;
    }

    // Expression changes only the gain target; the next applySettings restores the volume's.
    const int before = delegate.settingsAppliedCount;
    controller (11, 0);
    renderBlock (1);
    EXPECT_EQ (delegate.settingsAppliedCount, before);
    engine->settings.volumeDb = 0.0f;
    engine->applySettings();
    renderBlock (1);
    EXPECT_EQ (engine->getMasterGainTarget(), 1.0f);

    // The group scales apply settings even with no group at all.
    engine->resetInstrument();
    controller (72, 10);
    renderBlock (1);
    EXPECT_EQ (delegate.settingsAppliedCount, before + 2);
}

TEST_F (EngineFixture, KeyPressureAndVelocityAsModulationSources)
{
    engine->settings.modSource = toInt (ModSource::afterTouch);
    // 0xA0 is polyphonic key pressure. With afterTouch as the mod source, a pressure of 127 sets
    // lfoDepth to 1.
    engine->enqueueMidi (0xA0, 0, 12, 127, 0);
    renderBlock (1);
    EXPECT_EQ (engine->settings.lfoDepth, 1.0f);

    engine->settings.modSource = toInt (ModSource::velocity);
    engine->settings.velocityCurve = toInt (VelocityCurve::strong);
    noteOn (60, 64); // no zone: the depth still follows the velocity
    renderBlock (1);
    // The expected depth is the plain ratio 64/127, even though the strong velocity curve is
    // selected.
    EXPECT_EQ (engine->settings.lfoDepth, 64.0f / 127.0f);
}

TEST_F (EngineFixture, PitchBendTargets)
{
    // Bend values are 14-bit with centre 8192, and the default range is 2 semitones. So 0 gives
    // -2, 4096 gives -1, and 16383 gives just under +2.
    struct Row { const char* name; int value; float semitones; };
    const Row rows[] = {
        { "centre", 8192, 0.0f },
        { "bottom", 0, -2.0f },
        { "top", 16383, 2.0f * (16383.0f / 8192.0f - 1.0f) },
        { "quarter", 4096, -1.0f },
    };
    for (const Row& row : rows)
    {
        // Splits the 14-bit value into the low seven bits for the first data byte and the high
        // seven bits for the second. For example, 4096 gives 0 and 32.
        engine->enqueueMidi (0xE0, 0, row.value & 0x7F, row.value >> 7, 0);
        renderBlock (1);
        EXPECT_EQ (engine->pitchRatioTarget.load(), semitonesToRatio (row.semitones)) << row.name;
    }
    EXPECT_EQ (engine->getPitchBendPosition(), 0.0f); // MIDI bends leave the editor's position

    // Low byte 0 and high byte 64 make 64 * 128 = 8192, the centre, so the ratio returns to 1.
    engine->enqueueMidi (0xE0, 0, 0, 64, 0);
    renderBlock (1);
    EXPECT_EQ (engine->pitchRatioTarget.load(), 1.0f);

    // After controller 6 sets a 12-semitone range, a bend to 0 at offset 1 gives -12 semitones.
    // The two-sample block lets the offset-1 event be applied.
    controller (6, 12);
    engine->enqueueMidi (0xE0, 0, 0, 0, 1);
    renderBlock (2);
    EXPECT_EQ (engine->pitchRatioTarget.load(), semitonesToRatio (-12.0f));
}

TEST_F (EngineFixture, ResetControllersQueuesZeroesForTheNextBlock)
{
    addZone (defaultGroup(), { constantSamples (4096) });
    controller (1, 100);
    controller (7, 100);
    controller (64, 127);
    noteOn (60);
    renderBlock (4);
    ASSERT_TRUE (engine->isSustainPedalDown());

    controller (121, 0);   // queues the resets; they play in the next block
    renderBlock (4);
    EXPECT_TRUE (engine->isSustainPedalDown());
    EXPECT_EQ (engine->getControllerValue (1), 100);

    // The second block applies the queued zeroes: the pedal lifts, and controller 1 falls to 0,
    // taking lfoDepth with it.
    renderBlock (4);
    EXPECT_FALSE (engine->isSustainPedalDown());
    EXPECT_EQ (engine->getControllerValue (1), 0);
    EXPECT_EQ (engine->settings.lfoDepth, 0.0f);
    EXPECT_EQ (engine->getControllerValue (7), 100);  // volume is kept
    EXPECT_TRUE (engine->getVoice (0)->isReleasing()); // 120 and 123 fast-release every voice
}

// ---- Group activation -----------------------------------------------------------------------

class GroupActivationTest : public EngineFixture
{
protected:
    // Creates a named group and sets only its activation mode. Callers fill in whatever that mode
    // needs.
    MGroup& makeGroup (const char* groupName, int32_t mode)
    {
        MGroup& g = *engine->createGroup (groupName);
        g.settings.activationMode = mode;
        return g;
    }
    // Copy of the engine's active groups, compared as an ordered list.
    std::vector<MGroup*> active() const { return engine->getActiveGroups(); }
};

TEST_F (GroupActivationTest, KeySwitchEmptiesTheListThenActivatesInListOrder)
{
    // Starts from an instrument with no groups, so the groups created here are the only ones
    // listed, in creation order.
    engine->resetInstrument();
    MGroup& a = makeGroup ("A", toInt (GroupActivation::note));
    a.settings.activationNote = 24;
    MGroup& c = makeGroup ("C", toInt (GroupActivation::always));
    addZone (a, { constantSamples (4096, 8192), 60, 0, 127 });
    addZone (c, { constantSamples (4096, 4096), 60, 0, 127 });

    // Key 24 is A's key switch. The active list ends up as A then C, and both zones cover key 24
    // with range 0 to 127, so two voices start.
    noteOn (24);
    renderBlock (4);
    EXPECT_EQ (active(), (std::vector<MGroup*> { &a, &c }));
    EXPECT_EQ (countActiveVoices(), 2); // the key-switch note sounds in both
}

TEST_F (GroupActivationTest, KeySwitchListedAfterAnAlwaysGroupSilencesItForThatNote)
{
    engine->resetInstrument();
    MGroup& c = makeGroup ("C", toInt (GroupActivation::always));
    MGroup& a = makeGroup ("A", toInt (GroupActivation::note));
    a.settings.activationNote = 24;
    addZone (a, { constantSamples (4096, 8192), 60, 0, 127 });
    addZone (c, { constantSamples (4096, 4096), 60, 0, 127 });

    // Here A follows the always-active C in the list, and the key switch leaves only A active for
    // key 24, so one voice starts.
    noteOn (24);
    renderBlock (4);
    EXPECT_EQ (active(), (std::vector<MGroup*> { &a }));
    EXPECT_EQ (countActiveVoices(), 1);

    controller (33, 1);
    renderBlock (4);
    EXPECT_EQ (active(), (std::vector<MGroup*> { &a, &c })); // back at the next event
}

TEST_F (GroupActivationTest, ChannelControllerProgramDisabledAndManualModes)
{
    engine->resetInstrument();
    MGroup& channel2 = makeGroup ("ch2", toInt (GroupActivation::channel));
    channel2.settings.activationChannel = 2;
    MGroup& wheel = makeGroup ("wheel", toInt (GroupActivation::controller));
    wheel.settings.activationController = 1;
    wheel.settings.activationControllerLow = 0;
    wheel.settings.activationControllerHigh = 63;
    MGroup& program5 = makeGroup ("p5", toInt (GroupActivation::program));
    program5.settings.activationProgram = 5;
    MGroup& manual = makeGroup ("manual", toInt (GroupActivation::manual));
    MGroup& damaged = makeGroup ("damaged", toInt (GroupActivation::controller));
    damaged.settings.activationController = 400;
    damaged.settings.activationControllerHigh = 127;
    // Activated by hand, so the next event has to actively drop it.
    engine->activateGroup (&damaged);

    // Controller 33 on channel 2 matches ch2 by its channel. It also matches the wheel group,
    // because controller 1 is still 0, inside 0 to 63.
    engine->enqueueMidi (0xB0, 2, 33, 0, 0);
    renderBlock (1);
    EXPECT_TRUE (engine->isGroupActive (&channel2));
    EXPECT_TRUE (engine->isGroupActive (&wheel));
    EXPECT_FALSE (engine->isGroupActive (&program5));
    EXPECT_FALSE (engine->isGroupActive (&manual));
    EXPECT_FALSE (engine->isGroupActive (&damaged)); // an out-of-range controller never matches

    // Any event on another channel, a controller included, drops the channel group. The wheel
    // moved to 100 leaves its group active until the next event.
    controller (1, 100);
    renderBlock (1);
    EXPECT_FALSE (engine->isGroupActive (&channel2));
    EXPECT_TRUE (engine->isGroupActive (&wheel));
    // The note-on is the first event after the wheel moved to 100, which is outside 0 to 63, so
    // the wheel group drops now.
    noteOn (60);
    renderBlock (1);
    EXPECT_FALSE (engine->isGroupActive (&wheel));

    // A program change switches Program groups at the following event.
    engine->enqueueMidi (0xC0, 0, 5, 0, 0);
    renderBlock (1);
    EXPECT_FALSE (engine->isGroupActive (&program5));
    // This note-off is the event after the program change, so program 5's group activates now.
    noteOff (60);
    renderBlock (1);
    EXPECT_TRUE (engine->isGroupActive (&program5));

    engine->activateGroup (&manual);
    // The manual group stays as activated. Disabling program5 makes the next event drop it, clear
    // its active flag and report exactly one activation change.
    program5.settings.disabled = 1;
    const int before = delegate.activationChanges;
    noteOff (60);
    renderBlock (1);
    EXPECT_TRUE (engine->isGroupActive (&manual));
    EXPECT_FALSE (engine->isGroupActive (&program5));
    EXPECT_EQ (program5.settings.active, 0);
    EXPECT_EQ (delegate.activationChanges, before + 1);
}
