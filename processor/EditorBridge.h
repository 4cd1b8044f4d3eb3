#pragma once

// EditorBridge is the processor's one way into its own editor. The processor calls it from any
// thread (host parameters, the audio thread, the load job, host requests); the bridge reaches the
// editor only on the message thread and only while an editor of ours is attached, so no thread
// ever holds an editor pointer that the host may be deleting. It owns no editor.
//
// What the audio thread and the host's parameter changes report (mirrored MIDI, refresh requests)
// is only stored: a lock-free queue and an atomic flag, which the editor's own timer collects
// through deliverPending. Posting a message would lock the framework's message queue, may grow
// it and writes to a socket, none of which the audio thread may do.
//
// The editor implements EditorHooks, attaches itself when it is constructed and detaches first
// thing in its destructor, both on the message thread; between the two its timer calls
// deliverPending.

#include "engine/MMidiEvent.h"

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
    // The instrument changed: a load succeeded, or one failed after it had begun to replace the
    // instrument, which leaves none loaded. Rebuild the player panel for what is loaded now.
    virtual void instrumentLoaded() = 0;
    virtual void setLoadProgress (float fraction) = 0;
    // Reread every control from the engine (settings applied, group activation or a host
    // parameter changed). Requests made between two deliveries are merged into one call.
    virtual void refreshControls() = 0;
    // A note, controller or pitch-bend event the audio thread passed to the engine while this
    // editor was visible; events arrive in the order the audio thread saw them.
    virtual void mirrorMidi (const juce::MidiMessage& message) = 0;
};

class EditorBridge
{
public:
    EditorBridge();
    // Message thread. Calls still in the queue then find no editor and do nothing.
    ~EditorBridge();

    // Message thread. Attaching drops what was mirrored for an earlier editor and any refresh it
    // had not collected: the new editor reads everything when it is built.
    void attach (EditorHooks& editor);
    void detach (EditorHooks& editor);

    // Message thread, from the attached editor's timer: hands it the mirrored events, then one
    // refresh if any was requested since the last call.
    void deliverPending();

    // Any thread: whether an editor of ours is attached at this moment.
    bool isEditorOpen() const noexcept { return open.load(); }

    // Message thread: the attached editor says whether it is visible (it starts as not visible).
    void setEditorVisible (bool isVisible);
    // Any thread: an attached editor is visible, so host MIDI is worth mirroring to it.
    bool wantsMidiMirror() const noexcept { return open.load() && visible.load(); }
    // audio thread: queues a short message (at most three bytes) for the editor without
    // allocating or waiting; delivered in order by deliverPending. An event the queue has no room
    // for is dropped (the newest; they only move the editor's widgets). The last
    // kMirrorReleaseReserve places take only events that release notes, so that a flood of
    // note-ons or controllers never leaves a key shown held.
    void mirrorMidi (const uint8_t* bytes, int numBytes) noexcept;
    // Between two ticks of the editor's timer (50 ms): up to a VST3 host's densest block of any
    // events (2048), and room beyond that for a release of every key on every channel.
    static constexpr int kMirrorReleaseReserve = kMidiKeysOnAllChannels;
    static constexpr int kMirrorQueueSize = 2048 + kMirrorReleaseReserve;

    // Any thread, the audio thread included: asks an attached editor to refresh its controls.
    // Stores a flag only; never waits, allocates or posts.
    void refresh() noexcept;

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

    // Runs call(editor) on the message thread if an editor is attached by then.
    template <typename Call>
    void onMessageThread (Call&& call, bool alwaysPost);

    struct MirroredEvent
    {
        uint8_t bytes[3];
        uint8_t size;
    };

    // Message thread.
    void deliverMirroredMidi (EditorHooks& editor);
    void discardMirroredMidi();

    std::shared_ptr<Link> link;
    std::atomic<bool> open { false };
    std::atomic<bool> visible { false };
    // Set by refresh, taken by deliverPending before it refreshes: a request made while a
    // refresh runs sets it again and brings one more at the next delivery.
    std::atomic<bool> refreshRequested { false };

    // One writer (the audio callback, which the host never runs twice at once) and one reader
    // (the message thread).
    // (a FIFO of n slots holds n - 1 events)
    juce::AbstractFifo mirrorFifo { kMirrorQueueSize + 1 };
    std::array<MirroredEvent, (size_t) kMirrorQueueSize + 1> mirrorEvents {};
};
