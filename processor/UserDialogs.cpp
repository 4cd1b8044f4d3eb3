#include "processor/UserDialogs.h"

#include "processor/ChooserWindow.h"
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
// made, even when it is then put inside another component, and it is modal, which keeps a VST2
// editor alive past the host's window when the host closes the editor meanwhile (ChooserWindow.h).
// This one opens none and is not modal, shows wherever the owner shows (a plug-in's editor is
// drawn in every host) and cannot outlive it. It deletes itself when its button is clicked or its
// owner goes.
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
        text.append ("\n\n", look.getAlertWindowMessageFont());
        // Lines break only between runs of text and blanks, so a path, which may have no blank,
        // is added a folder at a time: it may then break after any separator.
        for (const auto& piece : splitAfterSeparators (message))
            text.append (piece, look.getAlertWindowMessageFont());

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
    static constexpr int kMargin = 24, kButtonWidth = 60, kButtonHeight = 28, kMaxTextWidth = 420, kMinTextWidth = 200;

    static juce::StringArray splitAfterSeparators (const juce::String& message)
    {
        juce::StringArray pieces;
        int start = 0;
        for (int i = 0; i < message.length(); ++i)
            if (message[i] == '/' || message[i] == '\\')
            {
                pieces.add (message.substring (start, i + 1));
                start = i + 1;
            }
        pieces.add (message.substring (start));
        pieces.removeEmptyStrings();
        return pieces;
    }

    void componentBeingDeleted (juce::Component&) override { delete this; }
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            layOut();
    }

    // As wide as the text needs (up to a bound, with lines balanced beyond it). A box that would
    // not fit its owner (a small panel) is drawn smaller, whole, rather than cut at its edges.
    void layOut()
    {
        const auto area = owner.getLocalBounds();
        const float textWidth = (float) juce::jlimit (kMinTextWidth, kMaxTextWidth, area.getWidth() - 2 * kMargin);
        layout.createLayoutWithBalancedLineLengths (text, textWidth);
        const int width = juce::jmax ((int) std::ceil (layout.getWidth()), kButtonWidth) + 2 * kMargin;
        const int height = (int) std::ceil (layout.getHeight()) + 3 * kMargin + kButtonHeight;
        const float scale = area.isEmpty() ? 1.0f
                                           : juce::jmin (1.0f, (float) area.getWidth() / (float) width,
                                                         (float) area.getHeight() / (float) height);
        // The transform scales the bounds too: centred before it, the box is centred after it.
        setTransform (juce::AffineTransform::scale (scale));
        setBounds (juce::Rectangle<int> (width, height).withCentre ((area.getCentre().toFloat() / scale).roundToInt()));
    }

    juce::Component& owner;
    juce::AttributedString text;
    juce::TextLayout layout;
    juce::TextButton button;
};

class FrameworkDialogs final : public UserDialogs
{
public:
    ~FrameworkDialogs() override
    {
        // Closes an open chooser and drops its answer.
        chooser.reset();
        delete ownWindow.getComponent();
    }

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
        // A new question drops the one still open, and with it its answer.
        chooser.reset();
        delete ownWindow.getComponent();

        if (! canShowWindows())
        {
            onChosen (juce::File());
            return;
        }

        // The system's own dialog where there is one: on Linux a program of its own (zenity or
        // kdialog), which leaves nothing of the plug-in modal. Where there is none, the
        // framework's chooser box would be modal, and a modal component keeps a VST2 editor
        // alive past the host's window (ChooserWindow.h): a window of ours that is not.
        if (juce::FileChooser::isPlatformDialogAvailable())
        {
            // Deleting the chooser (a new question, or this object going away) closes its window
            // and drops its callback.
            chooser = std::make_unique<juce::FileChooser> (title, startFolder, pattern, true);
            chooser->launchAsync (juce::FileBrowserComponent::openMode | selects,
                                  [onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                                  {
                                      const auto results = finished.getResults();
                                      onChosen (results.isEmpty() ? juce::File() : results.getFirst());
                                  });
            return;
        }
        ownWindow = new ChooserWindow (title, startFolder, pattern, selects, std::move (onChosen));
    }

    std::unique_ptr<juce::FileChooser> chooser;
    // Deletes itself once it has answered.
    juce::Component::SafePointer<ChooserWindow> ownWindow;
};
} // namespace

std::unique_ptr<UserDialogs> makeFrameworkDialogs() { return std::make_unique<FrameworkDialogs>(); }
