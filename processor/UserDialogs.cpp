#include "processor/UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Without a display (a host rendering on a server) no window can open: the framework's own
// dialogs would fail there, so the question counts as cancelled and the message is dropped.
bool canShowWindows()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

class FrameworkDialogs final : public UserDialogs
{
public:
    void chooseFolder (const juce::String& title, const juce::File& startFolder,
                       std::function<void (const juce::File&)> onChosen) override
    {
        launch (title, startFolder, "*", juce::FileBrowserComponent::canSelectDirectories, std::move (onChosen));
    }

    void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                     std::function<void (const juce::File&)> onChosen) override
    {
        launch (title, startFolder, pattern, juce::FileBrowserComponent::canSelectFiles, std::move (onChosen));
    }

    void showMessage (BoxStyle style, const juce::String& title, const juce::String& message) override
    {
        // Posted, so that no caller waits for another thread. The panel reports a layout while a
        // host builds the editor, and a host may do that holding the framework's message lock on a
        // thread of its own (a VST3 view on Linux, before the host's event loop drives the
        // plug-in): the framework's boxes, opened there, would wait for the message thread, which
        // waits for that lock. The posted call opens the box on the message thread, whichever
        // thread that is by then, and refers to nothing this object owns.
        juce::MessageManager::callAsync ([style, title, message]
        {
            if (! canShowWindows())
                return;
            if (style == BoxStyle::native)
                juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message);
            else
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message, "OK");
        });
    }

private:
    void launch (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                 int selects, std::function<void (const juce::File&)> onChosen)
    {
        if (! canShowWindows())
        {
            onChosen (juce::File());
            return;
        }

        // Deleting the chooser (a new question, or this object going away) closes its window and
        // drops its callback.
        chooser = std::make_unique<juce::FileChooser> (title, startFolder, pattern, true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | selects,
                              [onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                              {
                                  const auto results = finished.getResults();
                                  onChosen (results.isEmpty() ? juce::File() : results.getFirst());
                              });
    }

    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

std::unique_ptr<UserDialogs> makeFrameworkDialogs() { return std::make_unique<FrameworkDialogs>(); }
