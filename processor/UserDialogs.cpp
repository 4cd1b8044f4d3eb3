#include "processor/UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class FrameworkDialogs final : public UserDialogs
{
public:
    void chooseFolder (const juce::String& title, const juce::File& startFolder,
                       std::function<void (const juce::File&)> onChosen) override
    {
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
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message);
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

std::unique_ptr<UserDialogs> makeFrameworkDialogs() { return std::make_unique<FrameworkDialogs>(); }
