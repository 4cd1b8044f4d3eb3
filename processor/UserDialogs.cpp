#include "processor/UserDialogs.h"

#include "processor/WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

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

// A message box drawn inside the component it belongs to, centred over it and in its look (the
// colours and fonts the look gives the framework's alert windows): the title, the message and an
// "OK" button. The framework's own AlertWindow cannot serve: it opens a window of its own as it is
// made, even when it is then put inside another component, and a VST2 plug-in on Linux whose
// editor is up when it opens windows of its own may crash as the host closes that editor. This
// one opens none, shows wherever the owner shows (a plug-in's editor is drawn in every host) and
// cannot outlive it. It deletes itself when its button is clicked or its owner goes.
class BoxInside final : public juce::Component, private juce::ComponentListener
{
public:
    BoxInside (juce::Component& ownerToUse, const juce::String& title, const juce::String& message)
        : owner (ownerToUse)
    {
        setName (title);
        owner.addAndMakeVisible (this);
        owner.addComponentListener (this);
        auto& look = getLookAndFeel();  // the owner's
        text.setJustification (juce::Justification::centred);
        text.append (title, look.getAlertWindowTitleFont());
        text.append ("\n\n" + message, look.getAlertWindowMessageFont());

        button.setButtonText ("OK");
        button.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
        button.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
        // Deleted after the click has been handled, not inside it.
        button.onClick = [this] { juce::MessageManager::callAsync ([self = SafePointer<BoxInside> (this)] { delete self.getComponent(); }); };
        addAndMakeVisible (button);
        layOut();
    }

    ~BoxInside() override
    {
        owner.removeComponentListener (this);
        owner.removeChildComponent (this);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::AlertWindow::backgroundColourId));
        g.setColour (findColour (juce::AlertWindow::outlineColourId));
        g.drawRect (getLocalBounds());
        layout.draw (g, getLocalBounds().reduced (kMargin).withTrimmedBottom (kButtonHeight + kMargin).toFloat());
    }

    void resized() override
    {
        button.setBounds (getLocalBounds().removeFromBottom (kButtonHeight + kMargin).withSizeKeepingCentre (kButtonWidth, kButtonHeight)
                              .translated (0, -kMargin / 2));
    }

private:
    static constexpr int kMargin = 24, kButtonWidth = 60, kButtonHeight = 28, kMaxTextWidth = 420;

    void componentBeingDeleted (juce::Component&) override { delete this; }
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            layOut();
    }

    // As wide as the text needs (up to a bound, with lines balanced beyond it), never wider or
    // taller than the owner.
    void layOut()
    {
        const auto area = owner.getLocalBounds();
        const float textWidth = (float) juce::jmin (kMaxTextWidth, juce::jmax (1, area.getWidth() - 2 * kMargin));
        layout.createLayoutWithBalancedLineLengths (text, textWidth);
        const int width = (int) std::ceil (layout.getWidth()) + 2 * kMargin;
        const int height = (int) std::ceil (layout.getHeight()) + 3 * kMargin + kButtonHeight;
        setBounds (juce::Rectangle<int> (juce::jmax (width, kButtonWidth + 2 * kMargin), height)
                       .withCentre (area.getCentre()).constrainedWithin (area));
    }

    juce::Component& owner;
    juce::AttributedString text;
    juce::TextLayout layout;
    juce::TextButton button;
};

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

    void showMessage (BoxStyle style, const juce::String& title, const juce::String& message,
                      juce::Component* owner) override
    {
        // Posted, so that no caller waits for another thread. The panel reports a layout while a
        // host builds the editor, and a host may do that holding the framework's message lock on a
        // thread of its own (a VST3 view on Linux, before the host's event loop drives the
        // plug-in): the framework's boxes, opened there, would wait for the message thread, which
        // waits for that lock. The posted call opens the box on the message thread, whichever
        // thread that is by then, and refers to nothing this object owns.
        juce::MessageManager::callAsync ([style, title, message, owner = juce::Component::SafePointer<juce::Component> (owner),
                                          hasOwner = owner != nullptr]
        {
            if (hasOwner)
            {
                if (owner != nullptr)
                    new BoxInside (*owner, title, message);
                return;
            }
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
