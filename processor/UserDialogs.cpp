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
        if (! canShowWindows())
        {
            onChosen (juce::File());
            return;
        }

        // Deleting the chooser (a new question, or this object going away) drops its callback.
        chooser = std::make_unique<juce::FileChooser> (title, startFolder, "*", true);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                              {
                                  const auto results = finished.getResults();
                                  onChosen (results.isEmpty() ? juce::File() : results.getFirst());
                              });
    }

    void showMessage (const juce::String& title, const juce::String& message) override
    {
        if (! canShowWindows())
            return;
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message);
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

std::unique_ptr<UserDialogs> makeFrameworkDialogs() { return std::make_unique<FrameworkDialogs>(); }
