#pragma once

// ChooserWindow asks for one file or one folder in a window of its own, drawn like the
// framework's file chooser box, but never in the framework's modal state. A VST2 plug-in's editor
// on Linux is not deleted when the host closes it while any component of the plug-in is modal:
// the framework's client keeps it for a timer that only the host's idle calls drive, and a host
// stops them with the editor. The editor then outlives the host's window and is deleted with the
// plug-in, where it touches X windows that are gone (a host keeping the X library's default error
// handler is ended) while the plug-in's own message thread already runs again beside the deletion
// (a crash); until then nothing of the plug-in answers the user. This window leaves the editor's
// closing as it is; it owns no answer once it is deleted.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ChooserWindow final : public juce::ResizableWindow, private juce::FileBrowserListener, private juce::Timer
{
public:
    // Opens on the desktop, centred: title as its heading, starting in startFolder, listing what
    // pattern matches, selecting a file or a folder (juce::FileBrowserComponent's canSelectFiles
    // or canSelectDirectories). The answer arrives after the click that gave it, on the message
    // thread: the chosen file or folder, or an empty File when the user cancels or closes the
    // window. The window deletes itself once it has answered; deleting it before drops the answer.
    ChooserWindow (const juce::String& title, const juce::File& startFolder, const juce::String& pattern, int selects,
                   std::function<void (const juce::File&)> onAnswer);
    ~ChooserWindow() override;

    // The buttons, for tests that answer without a mouse.
    juce::Button& getChooseButton() { return chooseButton; }
    juce::Button& getCancelButton() { return cancelButton; }
    juce::FileBrowserComponent& getBrowser() { return browser; }

private:
    class Content;

    void answer (juce::File chosen);
    // The window manager's close button.
    void userTriedToCloseWindow() override { answer ({}); }

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override;
    void browserRootChanged (const juce::File&) override {}

    // Its file name box makes the framework read X events ahead of its own handling of them
    // (XEventsAlreadyRead.h): they are handed on while the window is up.
    void timerCallback() override;

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::TextButton chooseButton, cancelButton;
    std::function<void (const juce::File&)> onAnswer;
    bool answered = false;
};
