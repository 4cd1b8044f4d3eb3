/*
 * Tests CLookAndFeel: the colours it sets for a few ids and its popup menu font, how drawComboBox
 * paints the button area and outline, and how the global default look and feel follows the
 * processors alive. ComboFixture paints straight into an image without a window; the focus test
 * adds one only because focus needs it.
 */
#include "editor/CLookAndFeel.h"
#include "tests/editor/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

TEST (CLookAndFeel, ColoursAndPopupFont)
{
    CLookAndFeel lookAndFeel;
    struct Case { int id; juce::uint32 argb; };
    const Case cases[] = {
        { juce::TextButton::buttonColourId, 0xfffffafa },
        { juce::ScrollBar::thumbColourId, 0xffd3d3d3 },
        { juce::ProgressBar::backgroundColourId, 0xff00ffff },
        { juce::ProgressBar::foregroundColourId, 0xff87ceeb },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.id), juce::Colour (c.argb)) << std::hex << c.id;

    const auto font = lookAndFeel.getPopupMenuFont();
    EXPECT_EQ (font.getHeight(), 15.0f);
    EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);
}

namespace
{
// A 120 x 24 combo box drawn with its button at (96, 0, 24, 24): white box, blue outline, red arrows.
struct ComboFixture
{
    ComboFixture()
    {
        box.setSize (120, 24);
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::white);
        box.setColour (juce::ComboBox::outlineColourId, juce::Colours::blue);
        box.setColour (juce::ComboBox::arrowColourId, juce::Colours::red);
    }

    juce::Image draw()
    {
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        juce::Graphics g (image);
        // The button is drawn unpressed, its area the last 24 pixels of the 120-pixel width.
        lookAndFeel.drawComboBox (g, 120, 24, false, 96, 0, 24, 24, box);
        return image;
    }

    CLookAndFeel lookAndFeel;
    juce::ComboBox box;
};
} // namespace

TEST (CLookAndFeel, ComboBoxButtonAndArrows)
{
    // Inside the upper arrow, and beside the arrows inside the button.
    const juce::Point<int> arrow (108, 9), besideArrows (99, 12);
    struct Case { const char* name; juce::Colour button; bool enabled; bool arrowShows; bool lozengeShows; };
    // An opaque button colour fills a lozenge behind the arrows; a transparent one leaves white
    // there, and disabling the box also keeps the arrow pixel from being red.
    const Case cases[] = {
        { "opaque button", juce::Colours::green, true, true, true },
        { "transparent button", juce::Colours::transparentBlack, true, true, false },
        { "transparent, disabled", juce::Colours::transparentBlack, false, false, false },
    };
    for (const auto& c : cases)
    {
        ComboFixture f;
        f.box.setColour (juce::ComboBox::buttonColourId, c.button);
        f.box.setEnabled (c.enabled);
        const auto picture = f.draw();
        EXPECT_EQ (picture.getPixelAt (arrow.x, arrow.y) == juce::Colours::red, c.arrowShows) << c.name;
        EXPECT_EQ (picture.getPixelAt (besideArrows.x, besideArrows.y) != juce::Colours::white, c.lozengeShows) << c.name;
        EXPECT_EQ (picture.getPixelAt (0, 0), juce::Colours::blue) << c.name;
        EXPECT_EQ (picture.getPixelAt (1, 1), juce::Colours::white) << c.name; // 1-pixel outline
    }
}

TEST (CLookAndFeel, FocusedComboBoxHasATwoPixelOutline)
{
    widgettest::ShownWindow window (200, 50);
    ComboFixture f;
    window.addAndMakeVisible (f.box);
    // Focus can only be taken on a shown window, so the test stops if that fails rather than check
    // the wrong outline.
    ASSERT_TRUE (widgettest::takeKeyboardFocus (f.box));
    const auto picture = f.draw();
    // With focus the outline is two pixels thick: (1, 1) now reads blue and (2, 2) is the first
    // white pixel.
    EXPECT_EQ (picture.getPixelAt (1, 1), juce::Colours::blue);
    EXPECT_EQ (picture.getPixelAt (2, 2), juce::Colours::white);
}

namespace
{
bool defaultIsOurs()
{
    return dynamic_cast<CLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
}
} // namespace

TEST (CLookAndFeel, OneSharedDefaultWhileAnyProcessorLives)
{
    for (const bool firstGoesFirst : { true, false })
    {
        // Each round must start with the default not ours, which also checks that the previous
        // round left nothing installed.
        ASSERT_FALSE (defaultIsOurs());
        auto first = proctest::makeProcessor();
        auto* shared = &juce::LookAndFeel::getDefaultLookAndFeel();
        EXPECT_TRUE (defaultIsOurs());
        auto second = proctest::makeProcessor();
        // The second processor reuses the default the first installed instead of replacing it.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);

        // A colour one instance sets shows in the other's menus.
        shared->setColour (juce::PopupMenu::backgroundColourId, juce::Colours::orange);

        (firstGoesFirst ? first : second).reset();
        // Whichever processor goes first, the same default object stays, with the colour set on
        // it.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared) << firstGoesFirst;
        EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::PopupMenu::backgroundColourId),
                   juce::Colours::orange);

        (firstGoesFirst ? second : first).reset();
        // Only when the last processor goes does the default stop being a CLookAndFeel.
        EXPECT_FALSE (defaultIsOurs()) << firstGoesFirst;
    }
}
