#include "processor/EditorBridge.h"

EditorBridge::EditorBridge() : link (std::make_shared<Link>()) {}

EditorBridge::~EditorBridge()
{
    cancelPendingUpdate();
    open = false;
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
    link->editor = nullptr;
    cancelPendingUpdate();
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
