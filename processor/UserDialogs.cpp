#include "processor/UserDialogs.h"

#include "processor/WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Without a display (a host rendering on a server) no window can open: the framework's own
// dialogs would fail there, so the question counts as cancelled and the message is dropped. With
// one, the display is made ready for the dialog's window first.
bool canShowWindows()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;
    makeWindowManagerAtomsExist();
    return true;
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
        if (! canShowWindows())
            return;
        if (style == BoxStyle::native)
            juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message);
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message, "OK");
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
