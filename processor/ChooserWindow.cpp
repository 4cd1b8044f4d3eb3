/*
 * A chooser window that stays out of the framework's modal state. Content lays out the heading,
 * the browser and the buttons, which the window itself owns. The constructor wires the buttons,
 * the browser listener and the X event timer. Every way out goes through answer(), which takes one
 * answer only, hides the window and, on a later message, deletes it before calling the stored
 * callback.
 */
#include "processor/ChooserWindow.h"

#include "processor/XEventsAlreadyRead.h"

// The heading, the browser and the two buttons, laid out as the framework's chooser box lays
// out its own.
class ChooserWindow::Content final : public juce::Component
{
public:
    Content (const juce::String& title, juce::FileBrowserComponent& browserToShow, juce::TextButton& choose, juce::TextButton& cancel)
        : juce::Component (title), browser (browserToShow), chooseButton (choose), cancelButton (cancel)
    {
        addAndMakeVisible (browser);
        addAndMakeVisible (chooseButton);
        addAndMakeVisible (cancelButton);
        // The content itself takes no clicks; its children still do.
        setInterceptsMouseClicks (false, true);
    }

    void paint (juce::Graphics& g) override
    {
        heading.draw (g, getLocalBounds().reduced (6).removeFromTop ((int) heading.getHeight()).toFloat());
    }

    void resized() override
    {
        constexpr int kButtonHeight = 26;
        auto area = getLocalBounds();
        // The heading is laid out here because its width is only known now; paint() draws this
        // layout. It is 12 narrower to match the 6-pixel inset on each side.
        heading.createLayout (getLookAndFeel().createFileChooserHeaderText (getName(), {}), (float) getWidth() - 12.0f);
        area.removeFromTop (juce::roundToInt (heading.getHeight()) + 10);
        // The browser takes everything except a strip of kButtonHeight + 20, which is 46 pixels,
        // for the buttons.
        browser.setBounds (area.removeFromTop (area.getHeight() - kButtonHeight - 20));

        auto buttons = area.reduced (16, 10);
        chooseButton.changeWidthToFitText (kButtonHeight);
        // Choose sits at the right with 16 pixels of padding added to its width, then a 16-pixel
        // gap, then Cancel to its left.
        chooseButton.setBounds (buttons.removeFromRight (chooseButton.getWidth() + 16));
        buttons.removeFromRight (16);
        cancelButton.changeWidthToFitText (kButtonHeight);
        cancelButton.setBounds (buttons.removeFromRight (cancelButton.getWidth()));
    }

private:
    juce::FileBrowserComponent& browser;
    juce::TextButton& chooseButton;
    juce::TextButton& cancelButton;
    juce::TextLayout heading;
};

// Files are filtered by pattern only when files can be chosen, and folders show through "*" only
// when folders can be chosen. The filter and browser members must be built before the buttons,
// since chooseButton takes its label from the browser.
ChooserWindow::ChooserWindow (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                              int selects, std::function<void (const juce::File&)> onAnswerToUse)
    : juce::ResizableWindow (title, false),
      filter ((selects & juce::FileBrowserComponent::canSelectFiles) != 0 ? pattern : juce::String(),
              (selects & juce::FileBrowserComponent::canSelectDirectories) != 0 ? "*" : juce::String(), {}),
      browser (juce::FileBrowserComponent::openMode | selects, startFolder, &filter, nullptr),
      chooseButton (browser.getActionVerb()),
      cancelButton ("Cancel"),
      onAnswer (std::move (onAnswerToUse))
{
    setBackgroundColour (browser.findColour (juce::AlertWindow::backgroundColourId));
    setContentOwned (new Content (title, browser, chooseButton, cancelButton), false);
    setResizable (true, true);
    setResizeLimits (300, 300, 1200, 1000);

    chooseButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    chooseButton.onClick = [this]
    {
        // An invalid selection makes the click do nothing.
        if (browser.currentFileIsValid())
            answer (browser.getSelectedFile (0));
    };
    cancelButton.onClick = [this] { answer ({}); };
    browser.addListener (this);
    // Sets the Choose button's starting enabled state for startFolder.
    selectionChanged();

    // The window manager's frame, so that the window can be moved and closed like any dialog.
    setUsingNativeTitleBar (true);
    centreWithSize (600, 500);
    addToDesktop (getDesktopWindowStyleFlags());
    setVisible (true);
    toFront (true);
    // A key typed then waits at most this long.
    constexpr int kXEventCheckMs = 40;
    startTimer (kXEventCheckMs);
}

ChooserWindow::~ChooserWindow() { browser.removeListener (this); }

void ChooserWindow::answer (juce::File chosen)
{
    // Stops a second answer, for example a close arriving after Cancel.
    if (answered)
        return;
    answered = true;
    // Called from a click on this window: it goes off the screen now and is deleted after the
    // click has been handled, then the answer is given.
    setVisible (false);
    juce::MessageManager::callAsync ([self = SafePointer<ChooserWindow> (this), chosen]
    {
        if (auto* window = self.getComponent())
        {
            // The callback is moved out before the delete, which destroys it as a member. If the
            // window was deleted first, the SafePointer is null and no answer is given.
            auto give = std::move (window->onAnswer);
            delete window;
            give (chosen);
        }
    });
}

void ChooserWindow::timerCallback() { dispatchXEventsAlreadyRead(); }

void ChooserWindow::selectionChanged() { chooseButton.setEnabled (browser.currentFileIsValid()); }

void ChooserWindow::fileDoubleClicked (const juce::File&)
{
    // The enabled state is refreshed first, so the triggered click sees the double-clicked file
    // and answers only if it is valid.
    selectionChanged();
    chooseButton.triggerClick();
}
