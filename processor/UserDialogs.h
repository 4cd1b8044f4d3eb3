#pragma once

// UserDialogs puts the processor's two questions to the user: the folder in which to look for a
// missing sample, and the notice that an instrument could not be loaded. Both are asynchronous:
// the message thread never waits in a modal loop. The processor owns one UserDialogs; tests put
// their own in its place to answer without a screen.

#include <juce_core/juce_core.h>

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

    // Message thread. Shows a message box with one "OK" button and returns at once.
    virtual void showMessage (const juce::String& title, const juce::String& message) = 0;
};

// The framework's native folder chooser and message box.
std::unique_ptr<UserDialogs> makeFrameworkDialogs();
