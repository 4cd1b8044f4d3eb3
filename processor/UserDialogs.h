#pragma once

// UserDialogs puts questions to the user: a folder (where to look for a missing sample, where the
// instruments are), a file to open, and the notice that an instrument could not be loaded. All
// are asynchronous: the message thread never waits in a modal loop. The processor and the editor
// each own one UserDialogs; tests put their own in its place to answer without a screen.

#include <juce_core/juce_core.h>

namespace juce
{
class Component;
}

#include <functional>
#include <memory>

class UserDialogs
{
public:
    virtual ~UserDialogs() = default;

    // Message thread. Lets the user pick a folder, starting at startFolder; calls onChosen on the
    // message thread with the folder, or with an empty File when the user cancels. onChosen is
    // never called once this object has been destroyed.
    virtual void chooseFolder (const juce::String& title, const juce::File& startFolder,
                               std::function<void (const juce::File& folder)> onChosen) = 0;

    // Message thread. Lets the user pick one existing file matching pattern (such as "*.tvq"),
    // starting in startFolder; calls onChosen on the message thread with the file, or with an
    // empty File when the user cancels. onChosen is never called once this object has been
    // destroyed. A new question drops the one still open.
    virtual void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                             std::function<void (const juce::File& file)> onChosen) = 0;

    // How a message box is drawn: by the system where it has boxes of its own, or as the
    // framework's alert window in the process's look-and-feel.
    enum class BoxStyle
    {
        native,
        lookAndFeel
    };

    // Shows a message box without icon, with one "OK" button, and returns at once, without
    // waiting for any other thread: the box opens later, on the message thread. A box given an
    // owner (a plug-in's editor, say) opens inside it, centred, in its look, and goes when it
    // goes; without one, in a window of its own. Any thread when owner is null; otherwise the
    // message thread, where the owner lives.
    virtual void showMessage (BoxStyle style, const juce::String& title, const juce::String& message,
                              juce::Component* owner) = 0;
};

// The system's chooser where it has one, otherwise a chooser window of our own (ChooserWindow),
// and the message boxes above; without a display every question counts as cancelled and messages
// are dropped.
std::unique_ptr<UserDialogs> makeFrameworkDialogs();
