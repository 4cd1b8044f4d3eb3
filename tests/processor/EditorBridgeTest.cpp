/*
 * Tests for EditorBridge, the path from the processor to an attached editor. MIDI seen on the
 * audio thread and refresh requests wait in the bridge until deliverPending is called, which
 * stands for the editor's timer. Events are mirrored only while an editor is attached and visible
 * and rendering is real time. Further tests cover the bounded mirror queue with room kept for
 * note-offs, that a newly attached editor inherits nothing, and that refresh requests merge but
 * are not lost when another thread makes them.
 */
#include "processor/EditorBridge.h"

#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Each test starts with an instrument loaded and the recording editor attached and visible;
// TearDown detaches it.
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
        // Of these eight events the tests expect four to be mirrored: this note-on, controller 1
        // on channel 2, the pitch wheel and the note-off. Aftertouch, the program change, the
        // system-exclusive message and channel pressure are not mirrored.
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
    // Held by pointer so that calling SetUp again replaces the processor, as the row loop below
    // does for each row.
    std::unique_ptr<CKRV> processor;
    proctest::RecordingEditor editor;
};
} // namespace

TEST_F (MirrorFixture, AVisibleEditorSeesNotesControllersAndBendsInOrder)
{
    renderMixedBlock();
    // Even after pending messages are pumped, nothing is mirrored; only deliverPending hands
    // events over.
    proctest::pumpPending();
    EXPECT_TRUE (editor.mirrored.isEmpty()) << "nothing is posted: the editor's timer collects them";
    processor->editorBridge.deliverPending();

    // Four of the block's eight events, in the order they were added.
    ASSERT_EQ (editor.mirrored.size(), 4);
    EXPECT_TRUE (editor.mirrored[0].isNoteOn());
    EXPECT_TRUE (editor.mirrored[1].isControllerOfType (1));
    EXPECT_EQ (editor.mirrored[1].getChannel(), 2);
    EXPECT_TRUE (editor.mirrored[2].isPitchWheel());
    // 8192 is the centre of the 14-bit pitch wheel range.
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
        // Each row gets a fresh processor and an attached, visible editor, then changes exactly
        // one condition.
        SetUp();
        r.setUp (*processor, editor);
        // Cleared after setup, so the check sees only what this row's block delivers.
        editor.mirrored.clear();
        renderMixedBlock();
        processor->editorBridge.deliverPending();
        EXPECT_TRUE (editor.mirrored.isEmpty());
        // The controller was sent on channel 2 with value 127; reading it back shows the engine
        // got the block even though the editor got nothing.
        EXPECT_EQ (processor->engine.getControllerValue (1), 127) << "the controller reached the engine";
        TearDown();
    }
}

TEST_F (MirrorFixture, AFloodKeepsTheFirstEventsInOrderAndRoomForReleases)
{
    // Controllers beyond their share of the queue, then a note-off of every key on two channels.
    juce::MidiBuffer midi;
    // The part of the queue any event may use; the reserve is what remains of kMirrorQueueSize.
    const int shared = EditorBridge::kMirrorQueueSize - EditorBridge::kMirrorReleaseReserve;
    // Overflows the shared part by 500 controllers; all of them sit at offset 0 so they come
    // before the note-offs.
    for (int i = 0; i < shared + 500; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), 0);
    // 128 keys on two channels give 256 note-offs at offset 1.
    for (int key = 0; key < 128; ++key)
        for (int channel : { 1, 2 })
            midi.addEvent (juce::MidiMessage::noteOff (channel, key), 1);
    juce::AudioBuffer<float> buffer (32, 64);
    processor->processBlock (buffer, midi);
    processor->editorBridge.deliverPending();

    // The shared part keeps the first controllers and drops the 500 beyond it, while all 256
    // note-offs still fit.
    ASSERT_EQ (editor.mirrored.size(), shared + 256);
    for (int i = 0; i < shared; ++i)
        ASSERT_EQ (editor.mirrored[i].getControllerValue(), i % 128) << i;
    for (int i = shared; i < editor.mirrored.size(); ++i)
        ASSERT_TRUE (editor.mirrored[i].isNoteOff()) << i;

    // The queue has room again once delivered.
    editor.mirrored.clear();
    // After delivery the same mixed block again yields its four events, so the overflow left no
    // lasting state.
    renderMixedBlock();
    processor->editorBridge.deliverPending();
    EXPECT_EQ (editor.mirrored.size(), 4);
}

// Both a pending mirrored block and a pending refresh request belong to the first editor;
// attaching another must discard them.
TEST_F (MirrorFixture, ANewEditorGetsNothingMirroredOrRequestedForTheOneBefore)
{
    renderMixedBlock();
    processor->editorBridge.refresh();
    processor->editorBridge.detach (editor);

    proctest::RecordingEditor next;
    processor->editorBridge.attach (next);
    processor->editorBridge.deliverPending();
    EXPECT_TRUE (next.mirrored.isEmpty());
    EXPECT_EQ (next.refreshes, 0);
    processor->editorBridge.detach (next);
    // Reattached so TearDown's detach has an attached editor to remove.
    processor->editorBridge.attach (editor);
}

// ---- Refresh requests -----------------------------------------------------------------------------

namespace
{
// An editor whose refresh reads a value another thread writes before each request, and may
// itself cause requests while it runs (as a refresh that writes the engine would).
struct ReadingEditor : proctest::RecordingEditor
{
    // Records the refresh, then reads the value the other thread stored. If asked, it makes one
    // request from inside the refresh, clearing the flag first so the next refresh does not
    // request again.
    void refreshControls() override
    {
        RecordingEditor::refreshControls();
        seen = written->load (std::memory_order_relaxed);
        if (requestWhileRefreshing)
        {
            requestWhileRefreshing = false;
            bridge->refresh();
        }
    }

    // Both pointers must be set before the editor is attached, since refreshControls uses them
    // unchecked.
    EditorBridge* bridge = nullptr;
    const std::atomic<int>* written = nullptr;
    int seen = 0;
    bool requestWhileRefreshing = false;
};
} // namespace

TEST (EditorBridgeTest, RequestsMergeIntoOneRefreshAndNoneIsLost)
{
    EditorBridge bridge;
    std::atomic<int> written { 0 };
    ReadingEditor editor;
    editor.bridge = &bridge;
    editor.written = &written;
    bridge.attach (editor);

    // A delivery with no request made calls no refresh.
    bridge.deliverPending();
    EXPECT_EQ (editor.refreshes, 0) << "nothing requested";
    for (int i = 0; i < 3; ++i)
        bridge.refresh();
    bridge.deliverPending();
    bridge.deliverPending();
    // Three requests merge into one refresh; the second delivery finds nothing left.
    EXPECT_EQ (editor.refreshes, 1) << "requests between two deliveries merge";

    // A request made while a refresh runs brings one more.
    editor.requestWhileRefreshing = true;
    // The first delivery runs refresh 2, which requests again; the second delivery runs refresh 3;
    // the third finds nothing, leaving 3.
    bridge.refresh();
    bridge.deliverPending();
    bridge.deliverPending();
    bridge.deliverPending();
    EXPECT_EQ (editor.refreshes, 3);

    // Another thread requests while the message thread delivers: once it is done, one more
    // delivery has shown the last value it wrote.
    constexpr int kRequests = 20000;
    // The host thread makes 20000 requests, each after a relaxed store, while this thread keeps
    // delivering until the host is done.
    std::atomic<bool> finished { false };
    std::thread host ([&]
    {
        for (int i = 1; i <= kRequests; ++i)
        {
            written.store (i, std::memory_order_relaxed);
            bridge.refresh();
        }
        finished = true;
    });
    while (! finished.load())
        bridge.deliverPending();
    host.join();
    // The host's last request may come after the loop's last delivery; this final one must pick it
    // up, and join has already made the last store visible here.
    bridge.deliverPending();
    // Equal to kRequests only if the last request is delivered after its value was written.
    EXPECT_EQ (editor.seen, kRequests);
    bridge.detach (editor);
}
