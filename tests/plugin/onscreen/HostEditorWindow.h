#pragma once

// The host's window holding a hosted plug-in's editor at a fixed place on the screen, as a host
// opens it: the editor created, put in a top-level window of the host, shown; and torn down the
// host's way.

#include <juce_audio_processors/juce_audio_processors.h>

class HostEditorWindow : public juce::Component
{
public:
    HostEditorWindow (juce::AudioProcessor& p, juce::Point<int> topLeft) : plugin (p), editor (p.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        addAndMakeVisible (*editor);
        setBounds (topLeft.x, topLeft.y, juce::jmax (1, editor->getWidth()), juce::jmax (1, editor->getHeight()));
        addToDesktop (0);
        setVisible (true);
    }

    ~HostEditorWindow() override
    {
        if (editor != nullptr)
        {
            plugin.editorBeingDeleted (editor.get());
            removeChildComponent (editor.get());
            editor.reset();
        }
        removeFromDesktop();
    }

    void childBoundsChanged (juce::Component*) override { setSize (editor->getWidth(), editor->getHeight()); }

    unsigned long nativeWindow() const
    {
        auto* peer = getPeer();
        return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    juce::AudioProcessor& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
