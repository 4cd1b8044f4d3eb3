#include "processor/EditorBridge.h"

#include <cstring>

EditorBridge::EditorBridge() : link (std::make_shared<Link>()) {}

EditorBridge::~EditorBridge()
{
    cancelPendingUpdate();
    open = false;
    visible = false;
    link->editor = nullptr;
}

void EditorBridge::attach (EditorHooks& editor)
{
    JUCE_ASSERT_MESSAGE_THREAD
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
    cancelPendingUpdate();
}

void EditorBridge::setEditorVisible (bool isVisible)
{
    JUCE_ASSERT_MESSAGE_THREAD
    visible = isVisible && link->editor != nullptr;
}

void EditorBridge::mirrorMidi (const uint8_t* bytes, int numBytes) noexcept
{
    if (numBytes < 1 || numBytes > 3)
        return;

    {
        const auto scope = mirrorFifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return;
        auto& event = mirrorEvents[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        event = {};
        std::memcpy (event.bytes, bytes, (size_t) numBytes);
        event.size = (uint8_t) numBytes;
    }
    mirrorDelivery.triggerAsyncUpdate();
}

void EditorBridge::deliverMirroredMidi()
{
    // Only what is queued now: events the audio thread adds meanwhile trigger another delivery.
    const int ready = mirrorFifo.getNumReady();
    for (int i = 0; i < ready; ++i)
    {
        MirroredEvent event {};
        {
            const auto scope = mirrorFifo.read (1);
            event = mirrorEvents[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }
        // The editor may go while the queue drains (it never does here, but a detached bridge
        // must drop what is left rather than hand it to nobody).
        if (auto* editor = link->editor)
            editor->mirrorMidi (juce::MidiMessage (event.bytes, event.size));
    }
}

void EditorBridge::refresh()
{
    if (isEditorOpen())
        triggerAsyncUpdate();
}

void EditorBridge::handleAsyncUpdate()
{
    if (auto* editor = link->editor)
        editor->refreshControls();
}

template <typename Call>
void EditorBridge::onMessageThread (Call&& call, bool alwaysPost)
{
    if (! isEditorOpen())
        return;

    if (! alwaysPost && juce::MessageManager::existsAndIsCurrentThread())
    {
        if (auto* editor = link->editor)
            call (*editor);
        return;
    }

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
