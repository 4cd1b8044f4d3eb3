/*
 * Tests for the CKRV processor, each built through makeProcessor and driven by direct processBlock
 * calls. The tests cover its buses and identity, the layouts it accepts, how a block's MIDI
 * reaches the engine at its sample offsets, the output meters and the floating-point control
 * register. They also cover tempo passed from a play head, real-time safety of the audio thread
 * with and without an attached editor, and bit-exact rendering after each restart. Tests that
 * listen for sound first build an in-memory instrument in a temporary folder.
 */
#include "processor/CKRV.h"

#include "engine/platform/Platform.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
// A play head that reports a fixed tempo and time signature.
struct FixedPlayHead : juce::AudioPlayHead
{
    // The tempo test changes these between blocks; getPosition reads them on every call, so each
    // new block sees the latest values.
    double bpm = 120.0;
    int denominator = 4;

    // The numerator is always 4 and no position or transport fields are set; only the tempo and
    // the denominator vary.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, denominator });
        return info;
    }
};

using proctest::makeProcessor;

// Builds a channel 1 note-on at velocity 100 at the given sample offset, so a test can check that
// sound starts exactly there.
juce::MidiBuffer noteOnAt (int position, int note = 60)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
    return midi;
}
} // namespace

TEST (CKRVTest, PublishesSixteenStereoOutputsAndIdentity)
{
    auto processor = makeProcessor();
    EXPECT_EQ (processor->getName(), "Tessaly");
    // Sixteen output buses and no input buses; with two channels each that gives the 32 channels
    // checked below.
    ASSERT_EQ (processor->getBusCount (false), 16);
    EXPECT_EQ (processor->getBusCount (true), 0);
    for (int i = 0; i < 16; ++i)
    {
        auto* bus = processor->getBus (false, i);
        // Bus names count from one, so bus 0 is "Output 1" and bus 15 is "Output 16".
        EXPECT_EQ (bus->getName(), "Output " + juce::String (i + 1));
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabled());
    }
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 32);
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
}

// Only the first bus is constrained: mono on bus 0 is rejected, while mono on bus 5 is still
// accepted.
TEST (CKRVTest, AcceptsOnlyAStereoMainOutput)
{
    auto processor = makeProcessor();
    auto layout = processor->getBusesLayout();
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layout));

    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout));

    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (5) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layout));
}

TEST (CKRVTest, QueuesShortMessagesWithTheirOffsetsAndSkipsSystemExclusive)
{
    auto processor = makeProcessor();
    TempFolder folder;
    proctest::buildInstrumentInMemory (processor->engine, folder, 1);

    // Thirty-two channels to match the sixteen stereo buses, and 64 samples, so every offset used
    // below fits in one block.
    juce::AudioBuffer<float> buffer (32, 64);
    juce::MidiBuffer midi = noteOnAt (17);
    // A system-exclusive message at offset 3, before the note; samples 0 to 16 must still be
    // silent and the later events must still arrive.
    const uint8_t sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    midi.addEvent (sysex, (int) sizeof (sysex), 3);
    // Controller 7 at offset 40 lands after the note; the engine's stored value for it is checked
    // at the end.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 40);

    processor->processBlock (buffer, midi);

    EXPECT_TRUE (midi.isEmpty()) << "the processor outputs no MIDI";
    // Channel 0 must be exactly zero from sample 0 through 16, so the note starts neither early
    // nor through a fade-in before its offset.
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.0f) << "silent before the note at offset 17, sample " << i;
    EXPECT_NE (buffer.getSample (0, 17), 0.0f) << "the note starts at its offset";
    EXPECT_EQ (processor->engine.getControllerValue (7), 64);
}

TEST (CKRVTest, MetersRecordPerChannelPeaksAndTheEvenAndOddMaxima)
{
    auto processor = makeProcessor();
    juce::AudioBuffer<float> buffer (4, 16);
    buffer.clear();
    buffer.setSample (1, 3, -0.5f);
    buffer.setSample (3, 9, 0.8f);
    // Each index from 0 to 31 holds its channel's absolute peak; index 32 holds the highest of the
    // even channels and 33 the highest of the odd ones.
    processor->recordOutputLevels (buffer);

    EXPECT_FLOAT_EQ (processor->getOutputLevel (0), 0.0f);
    EXPECT_FLOAT_EQ (processor->getOutputLevel (1), 0.5f);
    EXPECT_FLOAT_EQ (processor->getOutputLevel (3), 0.8f);
    // Channels 0 and 2 are silent, so the even maximum is 0. The odd maximum is 0.8 from channel
    // 3, which beats the 0.5 from channel 1's -0.5 sample.
    EXPECT_FLOAT_EQ (processor->getOutputLevel (32), 0.0f);
    EXPECT_FLOAT_EQ (processor->getOutputLevel (33), 0.8f);
    // Indices outside the meter range, here 34 and -1, read as 0 rather than failing.
    EXPECT_EQ (processor->getOutputLevel (34), 0.0f);
    EXPECT_EQ (processor->getOutputLevel (-1), 0.0f);

    // Levels only rise until cleared; a host layout wider than 32 channels stays in bounds.
    juce::AudioBuffer<float> wide (40, 8);
    // Channel 38 has no meter of its own, but it is even, so only the even maximum rises from 0 to
    // 0.9. Channel 1 keeps its earlier 0.5 because levels never fall before a clear.
    wide.clear();
    wide.setSample (38, 0, 0.9f);
    processor->recordOutputLevels (wide);
    EXPECT_FLOAT_EQ (processor->getOutputLevel (1), 0.5f);
    EXPECT_FLOAT_EQ (processor->getOutputLevel (32), 0.9f);

    // Clearing zeroes every one of the kNumOutputLevels entries, the two maxima included.
    processor->clearOutputLevels();
    for (int i = 0; i < CKRV::kNumOutputLevels; ++i)
        EXPECT_EQ (processor->getOutputLevel (i), 0.0f);
}

TEST (CKRVTest, RestoresTheCallersFloatingPointControlRegister)
{
    auto processor = makeProcessor();
    juce::AudioBuffer<float> buffer (32, 64);
    juce::MidiBuffer midi;

    // The flush-to-zero bits are cleared first, so a block that sets them while rendering has to
    // put back this exact value.
    const uint32_t before = readFpControl() & ~kFpFlushToZeroBits;
    writeFpControl (before);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (readFpControl(), before);
}

// All rows run in order on one processor, so each one is judged against the tempo the row before
// left in the engine.
TEST (CKRVTest, TempoReachesTheEngineOnlyWhenItMovesMoreThanATenthOfABeat)
{
    auto processor = makeProcessor();
    FixedPlayHead playHead;
    processor->setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (32, 64);
    juce::MidiBuffer midi;

    struct Row { const char* name; double bpm; int denominator; float expectedBpm; int expectedDenominator; };
    // The tempo goes from 100 to 100.05, a move of 0.05, and the engine keeps 100. A move to 101
    // is taken. A new denominator alone is taken while the tempo stays at 101.
    const Row rows[] = {
        { "initial tempo is stored", 100.0, 4, 100.0f, 4 },
        { "0.05 bpm is ignored", 100.05, 4, 100.0f, 4 },
        { "1 bpm is taken", 101.0, 4, 101.0f, 4 },
        { "new denominator is taken", 101.0, 8, 101.0f, 8 },
    };
    for (const auto& row : rows)
    {
        playHead.bpm = row.bpm;
        playHead.denominator = row.denominator;
        processor->processBlock (buffer, midi);
        EXPECT_FLOAT_EQ (processor->engine.getTempoBpm(), row.expectedBpm) << row.name;
        EXPECT_EQ (processor->engine.getTimeSigDenominator(), row.expectedDenominator) << row.name;
    }
    // The play head is cleared before the local playHead goes out of scope, so the processor keeps
    // no pointer to it.
    processor->setPlayHead (nullptr);
}

// The audio thread allocates and frees nothing and locks no mutex but the MIDI queue's (other
// threads hold that one only to append an event): steady blocks, the first block after a reset
// and after a prepare with every effect on, host parameter changes, MIDI that switches groups
// and resets controllers, the densest block a VST3 host may send; then all of it again with an
// editor attached and visible, which learns of it all without a message being posted.
TEST (CKRVTest, TheAudioThreadAllocatesNothingAndLocksOnlyTheMidiQueue)
{
    auto processor = makeProcessor();
    TempFolder folder;
    // Two groups, so that MIDI channel switching has a second group to act on.
    proctest::buildInstrumentInMemory (processor->engine, folder, 2);
    auto& engine = processor->engine;
    auto& s = engine.settings;
    // Every effect is enabled, so its processing is part of what the real-time check measures.
    s.distortionEnabled = s.cabinetEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 1;
    engine.applySettings();
    // The second group follows MIDI channel 2, so events on channel 1 and 2 switch it.
    engine.getGroup (1)->settings.activationMode = toInt (GroupActivation::channel);
    engine.getGroup (1)->settings.activationChannel = 1;

    juce::AudioBuffer<float> buffer (32, 256);
    juce::MidiBuffer midi;
    // Uses the shared buffer and MIDI buffer, so the host-side lambdas fill exactly what the next
    // render reads.
    const auto render = [&] { processor->processBlock (buffer, midi); };

    // Filled on the host's side; the audio thread only reads it.
    const auto hostMidi = [&] (int numEvents, int round)
    {
        // Five fixed events come first and controllers fill the rest, so the block holds numEvents
        // events in all. Note numbers move with round % 12 and the pitch wheel steps through 0,
        // 4096, 8192 and 12288. Filler offsets stay below 250, inside the 256-sample block.
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + round % 12, (juce::uint8) 100), 3);
        midi.addEvent (juce::MidiMessage::noteOn (2, 48 + round % 12, (juce::uint8) 90), 17);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 20);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 4096 * (round % 4)), 30);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (round + 6) % 12), 40);
        for (int i = 5; i < numEvents; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 2, 1, i % 128), 50 + i % 200);
    };

    // The first blocks may size the engine's working lists.
    for (int round = 0; round < 4; ++round)
    {
        // Eight events per warm-up block, the same size as the steady steps measured later.
        hostMidi (8, round);
        render();
    }

    const auto& parameters = processor->getParameters();
    // onHostThread runs unmeasured on the test thread; onAudioThread runs through runOnAudioThread
    // and is the only part expectRealTimeSafe judges.
    const struct
    {
        const char* name;
        std::function<void (int round)> onHostThread;
        std::function<void()> onAudioThread;
    } steps[] = {
        { "a steady block", [&] (int round) { hostMidi (8, round); }, render },
        { "the first block after a reset", [&] (int round) { hostMidi (8, round); },
          [&] { processor->reset(); render(); } },
        { "the first block after a prepare", [&] (int round)
          {
              // The rate alternates between 48000 and 44100 each round, so every prepare changes
              // the sample rate.
              processor->prepareToPlay (round % 2 == 0 ? 48000.0 : 44100.0, 256);
              hostMidi (8, round);
          }, render },
        // Instrument, switch and group values: hosts may apply them on the audio thread.
        { "host parameters", [] (int) {}, [&]
          {
              // This step only sets parameter values and renders nothing; 23 + 7 is index 30.
              for (int index : { 0, 6, 23 + 7 })
                  parameters[index]->setValue (0.7f);
          } },
        { "2048 events and a controller reset", [&] (int round)
          {
              // The 2047 events from hostMidi plus the controller 121 reset make 2048 events in
              // one block.
              hostMidi (2048 - 1, round);
              midi.addEvent (juce::MidiMessage::controllerEvent (1, 121, 0), 100);
          }, render },
        { "the block that plays the controller resets", [&] (int round) { hostMidi (8, round); }, render },
    };

    // The editor outlives neither the processor nor its last detach: it is detached at the end of
    // the test before it is destroyed.
    proctest::RecordingEditor editor;
    // The first pass runs with no editor; the second attaches a visible one. Each pass runs every
    // step in two rounds.
    for (const bool withEditor : { false, true })
    {
        if (withEditor)
        {
            processor->editorBridge.attach (editor);
            processor->editorBridge.setEditorVisible (true);
        }
        for (int round = 0; round < 2; ++round)
            for (const auto& step : steps)
            {
                const auto name = std::string (step.name) + (withEditor ? ", editor open" : "") + ", round "
                                  + std::to_string (round);
                step.onHostThread (round);
                // The step name carries the editor state and the round, so a failure shows exactly
                // which block allocated or locked.
                proctest::expectRealTimeSafe (proctest::runOnAudioThread (*processor, step.onAudioThread), name);
                if (withEditor)
                {
                    // The editor's timer, on the message thread: every step changed settings
                    // (controller 7, parameters), and its requests merge into one refresh.
                    const int refreshesBefore = editor.refreshes;
                    // This call stands in for the editor's timer tick; each step must yield
                    // exactly one refresh however many settings it changed.
                    processor->editorBridge.deliverPending();
                    EXPECT_EQ (editor.refreshes, refreshesBefore + 1) << name;
                }
            }
    }
    // Events are mirrored only in the editor pass, since the editor is attached only then.
    EXPECT_GT (editor.mirrored.size(), 2048) << "the host's notes, controllers and bends reached the editor";
    // Nothing was dropped on the way to the engine, not even from the 2048-event block.
    EXPECT_EQ (engine.getDroppedMidiCount(), 0u);
    processor->editorBridge.detach (editor);
}

// An offline block still sounds but leaves the meters at zero; a real-time block raises channel 0
// and the even maximum.
TEST (CKRVTest, MetersFollowRealTimeRenderingButNotOfflineRendering)
{
    TempFolder folder;
    auto processor = makeProcessor();
    proctest::buildInstrumentInMemory (processor->engine, folder, 1);
    juce::AudioBuffer<float> buffer (32, 64);

    struct Row { const char* name; bool offline; bool expectLevels; };
    const Row rows[] = { { "offline", true, false }, { "real time", false, true } };
    for (const auto& row : rows)
    {
        // Meters are cleared before each row, so the real-time row's check is not helped by
        // anything left from before.
        processor->clearOutputLevels();
        processor->setNonRealtime (row.offline);
        // The cast adds 1 in the offline row, so the two rows play different keys.
        auto midi = noteOnAt (0, 60 + (int) row.offline);
        processor->processBlock (buffer, midi);

        EXPECT_GT (buffer.getMagnitude (0, 0, 64), 0.0f) << row.name << ": the note sounds either way";
        EXPECT_EQ (processor->getOutputLevel (0) > 0.0f, row.expectLevels) << row.name;
        // Index 32 is the even-channel maximum, which includes channel 0.
        EXPECT_EQ (processor->getOutputLevel (32) > 0.0f, row.expectLevels) << row.name;
    }
}

TEST (CKRVTest, TheSameSessionRendersTheSameSamplesAfterEveryPrepareOrReset)
{
    // Every effect, the filter and a moving pitch LFO on. Each bounce plays a chord, releases
    // it and renders a second of tails; the next bounce, after the host's prepare (or reset),
    // must not hear any of it.
    enum class Restart { prepare, reset, prepareAtAnotherRateAndBack };
    struct Row
    {
        const char* name;
        Restart restart;
    };
    const Row rows[] = {
        { "prepare", Restart::prepare },
        { "reset", Restart::reset },
        { "prepare at another rate and back", Restart::prepareAtAnotherRateAndBack },
    };

    TempFolder samples;
    auto processor = makeProcessor();
    proctest::buildInstrumentInMemory (processor->engine, samples, 1);
    auto& s = processor->engine.settings;
    s.filterType = toInt (FilterType::lowPass);
    s.filterCutoff = 0.3f;
    s.lfoTarget = toInt (LfoTarget::pitch);
    s.lfoDepth = 0.4f;
    s.lfoRateHz = 5.0f;
    s.distortionEnabled = s.cabinetEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 1;
    s.delayFeedback = 0.5f;
    processor->engine.applySettings();

    // Renders 100 blocks of 512 samples, 51200 per channel. The chord starts at offset 17 of block
    // 0 and is released at offset 300 of block 10. Channels 0 and 1 are appended, 102400 floats in
    // all.
    const auto bounce = [&]
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (32, 512);
        for (int block = 0; block < 100; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                for (int note : { 60, 64, 67 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 17);
            if (block == 10)
                for (int note : { 60, 64, 67 })
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 300);
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
        }
        return out;
    };

    // The reference bounce follows a prepare at 44100; every later row returns to that rate before
    // it bounces.
    processor->prepareToPlay (44100.0, 512);
    const auto first = bounce();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The reset row calls only reset. The other two rows end with a prepare at 44100, the
        // third after a prepare at 96000 first.
        if (row.restart == Restart::reset)
            processor->reset();
        if (row.restart == Restart::prepareAtAnotherRateAndBack)
            processor->prepareToPlay (96000.0, 512);
        if (row.restart != Restart::reset)
            processor->prepareToPlay (44100.0, 512);

        const auto again = bounce();
        ASSERT_EQ (again.size(), first.size());
        size_t differing = 0;
        // Floats are compared exactly, so any tail, delay line or LFO phase left from the previous
        // bounce counts as differing samples.
        for (size_t i = 0; i < first.size(); ++i)
            differing += again[i] != first[i] ? 1 : 0;
        EXPECT_EQ (differing, 0u) << "samples that differ from the first bounce";
    }
}
