#pragma once

// EditorBridge is the processor's one way into its own editor. The processor calls it from any
// thread (host parameters, the audio thread, the load job, host requests); the bridge reaches the
// editor only on the message thread and only while an editor of ours is attached, so no thread
// ever holds an editor pointer that the host may be deleting. It owns no editor.
//
// The editor implements EditorHooks, attaches itself when it is constructed and detaches first
// thing in its destructor, both on the message thread.

#include <juce_events/juce_events.h>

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

    std::shared_ptr<Link> link;
    std::atomic<bool> open { false };
};
