/*
 * Connects the processor to its editor across threads. Mirrored MIDI and refresh requests are only
 * stored: the audio thread writes events into a single-writer lock-free FIFO and sets an atomic
 * flag, and the editor's timer collects both through deliverPending on the message thread. Every
 * other call goes through onMessageThread. It either runs the call at once or posts a lambda
 * holding a copy of the shared Link, so the posted call reads the editor pointer only when it
 * runs. It finds null once detach or the destructor has cleared that pointer.
 */
#include "processor/EditorBridge.h"

#include <cstring>

EditorBridge::EditorBridge() : link (std::make_shared<Link>()) {}

EditorBridge::~EditorBridge()
{
    // Clearing open first makes isEditorOpen false, so onMessageThread posts nothing more; lambdas
    // already posted share link and find its editor null.
    open = false;
    visible = false;
    link->editor = nullptr;
}

void EditorBridge::attach (EditorHooks& editor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    discardMirroredMidi();
    refreshRequested = false;
    link->editor = &editor;
    open = true;
}

void EditorBridge::detach (EditorHooks& editor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (link->editor != &editor)
        return;
    open = false;
    visible = false;
    link->editor = nullptr;
}

void EditorBridge::setEditorVisible (bool isVisible)
{
    JUCE_ASSERT_MESSAGE_THREAD
    visible = isVisible && link->editor != nullptr;
}

void EditorBridge::mirrorMidi (const uint8_t* bytes, int numBytes) noexcept
{
    // Longer messages such as sysex, and empty ones, are dropped here because a slot holds three
    // bytes.
    if (numBytes < 1 || numBytes > 3)
        return;

    MirroredEvent event {};
    std::memcpy (event.bytes, bytes, (size_t) numBytes);
    event.size = (uint8_t) numBytes;

    // Unused bytes stay zero for short messages. Once free space is at or below
    // kMirrorReleaseReserve, a note-on is dropped while a note-off still queues.
    if (mirrorFifo.getFreeSpace() <= kMirrorReleaseReserve && ! releasesVoices (event.bytes[0], event.bytes[1], event.bytes[2]))
        return;
    const auto scope = mirrorFifo.write (1);
    // A full FIFO yields two empty blocks, and the event is dropped.
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return;
    // A one-item write fills exactly one of the two blocks. The write scope publishes the slot
    // only when it ends, after this store.
    mirrorEvents[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = event;
}

void EditorBridge::deliverPending()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* editor = link->editor;
    if (editor == nullptr)
        return;

    deliverMirroredMidi (*editor);
    // Taken before the refresh reads the engine: a request made from here on (its change written
    // before it) is seen by this refresh or brings the next one.
    if (refreshRequested.exchange (false, std::memory_order_acq_rel))
        editor->refreshControls();
}

void EditorBridge::deliverMirroredMidi (EditorHooks& editor)
{
    // Only what is queued now: what the audio thread adds meanwhile waits for the next delivery.
    const int ready = mirrorFifo.getNumReady();
    for (int i = 0; i < ready; ++i)
    {
        MirroredEvent event {};
        {
            const auto scope = mirrorFifo.read (1);
            event = mirrorEvents[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }
        editor.mirrorMidi (juce::MidiMessage (event.bytes, event.size));
    }
}

void EditorBridge::discardMirroredMidi()
{
    // The message thread is the queue's only reader, so it may skip what is there.
    mirrorFifo.finishedRead (mirrorFifo.getNumReady());
}

void EditorBridge::refresh() noexcept
{
    // Without an open editor nothing is flagged; attach clears the flag in any case.
    if (isEditorOpen())
        refreshRequested.store (true, std::memory_order_release);
}

template <typename Call>
void EditorBridge::onMessageThread (Call&& call, bool alwaysPost)
{
    if (! isEditorOpen())
        return;

    // With alwaysPost set, even a call made on the message thread is posted instead of run at
    // once.
    if (! alwaysPost && juce::MessageManager::existsAndIsCurrentThread())
    {
        if (auto* editor = link->editor)
            call (*editor);
        return;
    }

    // The lambda captures link by shared_ptr copy, so the Link outlives the bridge for as long as
    // a posted call still needs it.
    juce::MessageManager::callAsync ([target = link, call = std::forward<Call> (call)]() mutable
    {
        if (auto* editor = target->editor)
            call (*editor);
    });
}

void EditorBridge::setLoadingColour (uint32_t argb)
{
    onMessageThread ([argb] (EditorHooks& e) { e.setLoadingColour (argb); }, false);
}

void EditorBridge::showLoadingOverlay (int delayMs)
{
    onMessageThread ([delayMs] (EditorHooks& e) { e.showLoadingOverlay (delayMs); }, false);
}

void EditorBridge::postLoadProgress (float fraction)
{
    onMessageThread ([fraction] (EditorHooks& e) { e.setLoadProgress (fraction); }, true);
}

void EditorBridge::hideLoadingOverlay()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* editor = link->editor)
        editor->hideLoadingOverlay();
}

void EditorBridge::instrumentLoaded()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* editor = link->editor)
        editor->instrumentLoaded();
}
