#pragma once

// EditorBridge is the processor's one way into its own editor. The processor calls it from any
// thread (host parameters, the audio thread, the load job, host requests); the bridge reaches the
// editor only on the message thread and only while an editor of ours is attached, so no thread
// ever holds an editor pointer that the host may be deleting. It owns no editor.
//
// The editor implements EditorHooks, attaches itself when it is constructed and detaches first
// thing in its destructor, both on the message thread.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// What the processor asks of its editor. Every call arrives on the message thread.
class EditorHooks
{
public:
    virtual ~EditorHooks() = default;

    // Colour (ARGB) of the loading overlay of the instrument being requested.
    virtual void setLoadingColour (uint32_t argb) = 0;
    // Show the loading overlay once delayMs have passed (unless hidden before).
    virtual void showLoadingOverlay (int delayMs) = 0;
    virtual void hideLoadingOverlay() = 0;
    // A load succeeded: rebuild the player panel for the new instrument.
    virtual void instrumentLoaded() = 0;
    virtual void setLoadProgress (float fraction) = 0;
    // Reread every control from the engine (settings applied, group activation or a host
    // parameter changed). Requests that arrive together are merged into one call.
    virtual void refreshControls() = 0;
    // A note, controller or pitch-bend event the audio thread passed to the engine while this
    // editor was visible; events arrive in the order the audio thread saw them.
    virtual void mirrorMidi (const juce::MidiMessage& message) = 0;
};

class EditorBridge : private juce::AsyncUpdater
{
public:
    EditorBridge();
    // Message thread. Calls still in the queue then find no editor and do nothing.
    ~EditorBridge() override;

    // Message thread.
    void attach (EditorHooks& editor);
    void detach (EditorHooks& editor);

    // Any thread: whether an editor of ours is attached at this moment.
    bool isEditorOpen() const noexcept { return open.load(); }

    // Message thread: the attached editor says whether it is visible (it starts as not visible).
    void setEditorVisible (bool isVisible);
    // Any thread: an attached editor is visible, so host MIDI is worth mirroring to it.
    bool wantsMidiMirror() const noexcept { return open.load() && visible.load(); }
    // audio thread: queues a short message (at most three bytes) for the editor without
    // allocating or waiting; delivered in order on the message thread. Events beyond the queue's
    // room are dropped (they only move the editor's widgets).
    void mirrorMidi (const uint8_t* bytes, int numBytes) noexcept;
    static constexpr int kMirrorQueueSize = 1024;

    // Any thread, the audio thread included: asks an attached editor to refresh its controls.
    void refresh();

    // Any thread: run at once on the message thread, posted from elsewhere; dropped when no
    // editor is attached by the time they run.
    void setLoadingColour (uint32_t argb);
    void showLoadingOverlay (int delayMs);

    // Any thread: always posted, never waits; dropped when the editor is gone.
    void postLoadProgress (float fraction);

    // Message thread.
    void hideLoadingOverlay();
    void instrumentLoaded();

private:
    // Shared with posted calls, so that a call outliving the bridge finds the editor gone.
    struct Link
    {
        EditorHooks* editor = nullptr;  // message thread only
    };

    void handleAsyncUpdate() override;
    // Runs call(editor) on the message thread if an editor is attached by then.
    template <typename Call>
    void onMessageThread (Call&& call, bool alwaysPost);

    // Hands the mirrored events to the editor on the message thread.
    struct MirrorDelivery : juce::AsyncUpdater
    {
        explicit MirrorDelivery (EditorBridge& b) : bridge (b) {}
        ~MirrorDelivery() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { bridge.deliverMirroredMidi(); }
        EditorBridge& bridge;
    };

    struct MirroredEvent
    {
        uint8_t bytes[3];
        uint8_t size;
    };

    // Message thread.
    void deliverMirroredMidi();

    std::shared_ptr<Link> link;
    std::atomic<bool> open { false };
    std::atomic<bool> visible { false };

    // One writer (the audio callback, which the host never runs twice at once) and one reader
    // (the message thread).
    // (a FIFO of n slots holds n - 1 events)
    juce::AbstractFifo mirrorFifo { kMirrorQueueSize + 1 };
    std::array<MirroredEvent, (size_t) kMirrorQueueSize + 1> mirrorEvents {};
    MirrorDelivery mirrorDelivery { *this };
};
