#include "processor/EditorBridge.h"

#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct MirrorFixture : ::testing::Test
{
    void SetUp() override
    {
        processor = proctest::makeProcessor();
        proctest::buildInstrumentInMemory (processor->engine, folder, 1);
        processor->editorBridge.attach (editor);
        processor->editorBridge.setEditorVisible (true);
    }

    void TearDown() override { processor->editorBridge.detach (editor); }

    // One block holding every kind of short message, a long one and two notes around them.
    void renderMixedBlock()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 50), 1);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 1, 127), 2);
        midi.addEvent (juce::MidiMessage::programChange (1, 3), 3);
        const uint8_t sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
        midi.addEvent (sysex, (int) sizeof (sysex), 4);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 5);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, 9), 6);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 7);
        juce::AudioBuffer<float> buffer (32, 64);
        processor->processBlock (buffer, midi);
    }

    TempFolder folder;
    std::unique_ptr<CKRV> processor;
    proctest::RecordingEditor editor;
};
} // namespace

TEST_F (MirrorFixture, AVisibleEditorSeesNotesControllersAndBendsInOrder)
{
    renderMixedBlock();
    EXPECT_TRUE (editor.mirrored.isEmpty()) << "delivered on the message thread, not in the callback";
    proctest::pumpPending();

    ASSERT_EQ (editor.mirrored.size(), 4);
    EXPECT_TRUE (editor.mirrored[0].isNoteOn());
    EXPECT_TRUE (editor.mirrored[1].isControllerOfType (1));
    EXPECT_EQ (editor.mirrored[1].getChannel(), 2);
    EXPECT_TRUE (editor.mirrored[2].isPitchWheel());
    EXPECT_EQ (editor.mirrored[2].getPitchWheelValue(), 8192);
    EXPECT_TRUE (editor.mirrored[3].isNoteOff());
}

TEST_F (MirrorFixture, NothingIsMirroredHiddenOfflineOrDetachedButTheEngineStillHearsIt)
{
    const struct
    {
        const char* name;
        std::function<void (CKRV&, proctest::RecordingEditor&)> setUp;
    } rows[] = {
        { "hidden", [] (CKRV& p, proctest::RecordingEditor&) { p.editorBridge.setEditorVisible (false); } },
        { "offline", [] (CKRV& p, proctest::RecordingEditor&) { p.setNonRealtime (true); } },
        { "detached", [] (CKRV& p, proctest::RecordingEditor& e) { p.editorBridge.detach (e); } },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        SetUp();
        r.setUp (*processor, editor);
        editor.mirrored.clear();
        renderMixedBlock();
        proctest::pumpPending();
        EXPECT_TRUE (editor.mirrored.isEmpty());
        EXPECT_EQ (processor->engine.getControllerValue (1), 127) << "the controller reached the engine";
        TearDown();
    }
}

TEST_F (MirrorFixture, AFloodBeyondTheQueueKeepsTheFirstEventsInOrder)
{
    juce::MidiBuffer midi;
    const int count = EditorBridge::kMirrorQueueSize + 500;
    for (int i = 0; i < count; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), 0);
    juce::AudioBuffer<float> buffer (32, 64);
    processor->processBlock (buffer, midi);
    proctest::pumpPending();

    ASSERT_EQ (editor.mirrored.size(), EditorBridge::kMirrorQueueSize);
    for (int i = 0; i < editor.mirrored.size(); ++i)
        ASSERT_EQ (editor.mirrored[i].getControllerValue(), i % 128) << i;

    // The queue has room again once delivered.
    editor.mirrored.clear();
    renderMixedBlock();
    proctest::pumpPending();
    EXPECT_EQ (editor.mirrored.size(), 4);
}
