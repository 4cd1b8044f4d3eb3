/*
 * Supplies the plug-in's look and one process-wide instance of it. acquireProcessLookAndFeel hands
 * out reference-counted shares of a single CLookAndFeel kept by the framework's shared-resource
 * holder. The first share makes it the desktop's default; when the last share goes, its holder
 * clears that default before the look-and-feel is destroyed.
 */
#include "editor/CLookAndFeel.h"

#include "processor/ProcessLookAndFeel.h"

CLookAndFeel::CLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xfffffafa));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffd3d3d3));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff00ffff));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff87ceeb));
}

juce::Font CLookAndFeel::getPopupMenuFont()
{
    return juce::Font (15.0f, juce::Font::plain);
}

void CLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    g.setColour (juce::Colour (0xffd3d3d3));
    g.fillRect (0, 0, width, height);
}

void CLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                 int buttonW, int buttonH, juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));

    const bool enabled = box.isEnabled();
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // The outline is 2 pixels wide while an enabled box has keyboard focus, otherwise 1.
    g.drawRect (0, 0, width, height, enabled && box.hasKeyboardFocus (false) ? 2 : 1);

    // The lozenge is inset from the button's edges by this amount: least when disabled, most while
    // pressed.
    const float inset = ! enabled ? 0.3f : (isButtonDown ? 1.2f : 0.5f);
    const auto buttonColourId = box.findColour (juce::ComboBox::buttonColourId);
    auto buttonColour = buttonColourId.withMultipliedSaturation (box.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    if (isButtonDown)
        buttonColour = buttonColour.contrasting (0.2f);
    if (! enabled)
        buttonColour = buttonColour.withMultipliedAlpha (0.5f);

    // A fully transparent button colour hides the button.
    if (buttonColourId.getAlpha() != 0)
        juce::LookAndFeel_V2::drawGlassLozenge (g, (float) buttonX + inset, (float) buttonY + inset,
                                                (float) buttonW - inset * 2.0f, (float) buttonH - inset * 2.0f,
                                                buttonColour, inset, -1.0f, true, true, true, true);

    if (enabled)
    {
        const auto x = (float) buttonX, y = (float) buttonY, w = (float) buttonW, h = (float) buttonH;
        juce::Path arrows;
        // Two triangles inside the button: one pointing up from a quarter of its height, one
        // pointing down from three quarters, with a tenth of the height between their bases.
        arrows.addTriangle (x + w * 0.5f, y + h * 0.25f, x + w * 0.7f, y + h * 0.45f, x + w * 0.3f, y + h * 0.45f);
        arrows.addTriangle (x + w * 0.5f, y + h * 0.75f, x + w * 0.7f, y + h * 0.55f, x + w * 0.3f, y + h * 0.55f);
        g.setColour (box.findColour (juce::ComboBox::arrowColourId));
        g.fillPath (arrows);
    }
}

// Draws nothing, so a toolbar shows whatever lies behind it.
void CLookAndFeel::paintToolbarBackground (juce::Graphics&, int, int, juce::Toolbar&)
{
}

namespace
{
// The shared look-and-feel: default from its creation until the last share goes. Only the
// framework's shared-resource holder creates and deletes it (message thread).
struct SharedLookAndFeel
{
    // The member is built before this body runs and destroyed after the destructor's body, so the
    // default is set only to a constructed look-and-feel and cleared before it is destroyed.
    SharedLookAndFeel() { juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel); }

    ~SharedLookAndFeel()
    {
        // Another look-and-feel may have been made the default meanwhile; that one is left in
        // place.
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    }

    CLookAndFeel lookAndFeel;
};
} // namespace

std::shared_ptr<juce::LookAndFeel> acquireProcessLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* share = new juce::SharedResourcePointer<SharedLookAndFeel>();
    // Each call owns a separate share. The deleter ignores its argument and deletes that share,
    // and deleting the last share destroys the SharedLookAndFeel. The returned pointer aims inside
    // the shared object, so it stays valid while the share lives.
    return std::shared_ptr<juce::LookAndFeel> (&(*share)->lookAndFeel, [share] (juce::LookAndFeel*) { delete share; });
}
