/*
 * Tests the player panel that turns layout XML into its widgets, background and colours. Each
 * PanelFixture test sets engine.settings.instrumentColour or background bytes through
 * setBackground, calls load with layout text, and then reads the panel's public state: allWidgets
 * and the typed lists, layoutImages, findImage, backgroundImage, website and bounds. Error boxes
 * are recorded in dialogs.messages, so a good load is checked by an empty list and a bad one by
 * exactly one entry. Several tests load twice into the same panel to show what a later load
 * replaces and what it keeps. The last test opens the framework's real alert windows on the
 * desktop instead.
 */
#include "editor/BuiltInImages.h"
#include "editor/CKnob.h"
#include "editor/CLookAndFeel.h"
#include "editor/RVUMeter.h"
#include "engine/DefaultPlayerLayout.h"
#include "processor/ProcessLookAndFeel.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/PanelTestSupport.h"
#include "tests/editor/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace layoutfx;

namespace
{
class PanelTest : public PanelFixture
{
protected:
    // Returns the widget at a position in allWidgets, which follows the layout's element order;
    // the index is not checked, so callers assert the widget count first.
    juce::Component& widget (int index) { return *panel->allWidgets[index]; }

    // A good load copies the instrument colour into this default look-and-feel colour, so reading
    // it back shows whether a later load changed it.
    static juce::Colour menuHighlight()
    {
        return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::PopupMenu::highlightedBackgroundColourId);
    }
};

// The picture's PNG file in the layout's image text form.
std::string imageText (const juce::Image& picture)
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);
    // The sized std::string constructor keeps the zero bytes that PNG data holds; building from
    // the char pointer alone would stop at the first one.
    return blockText (std::string ((const char*) png.getData(), png.getDataSize()));
}
} // namespace

TEST_F (PanelTest, RootSizeAndWebsite)
{
    // Each row is a complete layout and the panel size and website it must give: missing sides
    // default to 600 x 250, sides of zero or less become 1, sides beyond kMaxPanelSide are cut to
    // it, and the root name matches in any letter case.
    const struct
    {
        const char* name;
        std::string layout;
        int width, height;
        const char* website;
    } cases[] = {
        { "lower-case root", "<player width=\"320\" height=\"120\" website=\"https://example.org\"/>", 320, 120, "https://example.org" },
        { "defaults", "<Player/>", 600, 250, "" },
        { "zero and negative sides", "<Player width=\"0\" height=\"-40\"/>", 1, 1, "" },
        { "huge sides", "<Player width=\"100000\" height=\"2147483647\"/>", kMaxPanelSide, kMaxPanelSide, "" },
        { "whole document with declaration and comment", "<?xml version=\"1.0\"?><!-- c --><PLAYER width=\"7\"/>", 7, 250, "" },
        { "plain document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE player>\n<player width=\"9\" height=\"8\"/>", 9, 8, "" },
    };
    for (const auto& c : cases)
    {
        load (c.layout);
        EXPECT_EQ (panel->getWidth(), c.width) << c.name;
        EXPECT_EQ (panel->getHeight(), c.height) << c.name;
        EXPECT_EQ (panel->website, c.website) << c.name;
        // Neither the XML declaration, a comment nor a document type without an internal subset
        // raises a box.
        EXPECT_TRUE (dialogs.messages.empty()) << c.name;
    }
}

TEST_F (PanelTest, UnreadableLayoutsShowTheirBoxAndLeaveAnEmptyPanel)
{
    // Text the parser cannot read gets the format-error title with the reason and line;
    // well-formed XML whose root is not Player gets the other title. Nesting stops at 64 levels,
    // and a document type with an internal subset is refused before its entity can name itself.
    const struct
    {
        const char* name;
        std::string layout;
        const char* title;
        const char* message;  // the parser's reason and its line
    } cases[] = {
        { "not XML", "not xml", "Layout XML Format Error", "syntax error at line 1" },
        { "empty text", "", "Layout XML Format Error", "no element found at line 1" },
        { "unclosed element", "<Player><knob>", "Layout XML Format Error", "no element found at line 1" },
        { "another root", "<Skin width=\"10\" height=\"10\"/>", "Quarrow Sampler Player", "No Player Node found" },
        { "50000 nested elements", nestedLayout (50000), "Layout XML Format Error", "elements nested deeper than 64 levels at line 1" },
        { "self-naming entity", "<!DOCTYPE Player [<!ENTITY e \"&e;\">]><Player>&e;</Player>", "Layout XML Format Error",
          "document type declaration with an internal subset (entities are not read) at line 1" },
    };
    // Each case first builds a good two-widget panel with colour 0xff112233 and no background
    // bytes, then changes colour and background before the bad load, so the checks below can tell
    // which values the failed load replaced.
    for (const auto& c : cases)
    {
        // A built panel first, with its own background and menu colour.
        engine.settings.instrumentColour = 0xff112233;
        setBackground (std::string());
        load ("<Player width=\"320\" height=\"120\" website=\"w\"><knob/><label/></Player>");
        ASSERT_EQ (panel->allWidgets.size(), 2);
        // Cleared so that only the bad layout's box is counted below.
        dialogs.messages.clear();

        engine.settings.instrumentColour = 0xff445566;
        setBackground (pngBytes (7, 5, juce::Colours::orange));
        load (c.layout);

        ASSERT_EQ (dialogs.messages.size(), 1u) << c.name;
        EXPECT_EQ (dialogs.messages[0].title, c.title) << c.name;
        EXPECT_EQ (dialogs.messages[0].style, UserDialogs::BoxStyle::lookAndFeel) << c.name;
        EXPECT_EQ (dialogs.messages[0].message, c.message) << c.name;

        // The bad load empties the widgets, so allWidgets, the child list and every typed list all
        // come to zero.
        EXPECT_EQ (panel->allWidgets.size(), 0) << c.name;
        EXPECT_EQ (panel->getNumChildComponents(), 0) << c.name;
        EXPECT_EQ (WidgetCounts::of (*panel), WidgetCounts {}) << c.name;
        // The 7-pixel-wide background set just before the bad load is taken, yet bounds 320 x 120,
        // website "w" and the menu colour 0xff112233 stay from the good layout rather than going
        // to the defaults or to 0xff445566.
        EXPECT_EQ (panel->backgroundImage.getWidth(), 7) << c.name;
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 320, 120)) << c.name;
        EXPECT_EQ (panel->website, "w") << c.name;
        EXPECT_EQ (menuHighlight(), juce::Colour (0xff112233)) << c.name;
    }
}

TEST_F (PanelTest, BytesAbove127ReadAsLatin1)
{
    // The layout holds raw bytes 0xE9 and 0xB5 with no encoding declared; attribute 8 is the label
    // text. "caf", 0xE9, space and 0xB5 make six characters, so the two high bytes sit at index 3
    // and 5 as the same code points.
    load ("<Player><Label 8=\"caf\xe9 \xb5\"/></Player>");
    ASSERT_EQ (panel->labels.size(), 1);
    const juce::String text = panel->labels[0]->getText();
    ASSERT_EQ (text.length(), 6);
    EXPECT_EQ ((int) text[3], 0xe9);
    EXPECT_EQ ((int) text[5], 0xb5);
}

TEST_F (PanelTest, ImagesAreFoundOnlyByLaterWidgetsAndPurgedWhenUnused)
{
    // Each entry is a red picture width x 6 in the layout's image text form, so a widget's image
    // width tells which image it got.
    const auto png = [] (int width) { return blockText (pngBytes (width, 6, juce::Colours::red)); };
    load (player ("<Button 1=\"3\"/><meter 1=\"5\"/><Images>" + imageElement ("3", png (10)) + imageElement ("4", png (8))
                  + imageElement ("5", png (12)) + imageElement ("6", png (14)) + "</Images><Button 1=\"4\"/>"));

    // The first button and the meter come before the Images block and the second button after it,
    // so only the second button can find its image.
    ASSERT_EQ (panel->buttons.size(), 2);
    auto* early = dynamic_cast<juce::ImageButton*> (panel->buttons[0]);
    auto* late = dynamic_cast<juce::ImageButton*> (panel->buttons[1]);
    ASSERT_TRUE (early != nullptr && late != nullptr);
    EXPECT_EQ (early->getNormalImage().getWidth(), 17);  // the built-in button's half
    // Image 4 is 8 wide, and a button shows one half of it: 8 / 2 = 4.
    EXPECT_EQ (late->getNormalImage().getWidth(), 4);
    EXPECT_EQ (panel->meters[0]->getImage().getWidth(), 2);  // the built-in meter

    // An image stays while any widget names its number, the earlier ones included, which went
    // on without it; an image no widget names is dropped.
    EXPECT_EQ (panel->findImage (4).getWidth(), 8);
    EXPECT_EQ (panel->findImage (3).getWidth(), 10);
    EXPECT_EQ (panel->findImage (5).getWidth(), 12);
    EXPECT_FALSE (panel->findImage (6).isValid());
    // Images 3, 4 and 5 are named by some widget and 6 is not, so three remain.
    EXPECT_EQ (panel->layoutImages.size(), 3);

    // This layout names image 3 only from a label and a combo box.
    load (player ("<Images>" + imageElement ("3", png (10)) + "</Images><Label 1=\"3\"/><Combo 1=\"3\"/>"));
    EXPECT_TRUE (panel->layoutImages.isEmpty());  // labels use no image
}

TEST_F (PanelTest, ImageNumbersAndUndecodableImages)
{
    // Square green pictures, so the width equals the side.
    const auto png = [] (int side) { return blockText (pngBytes (side, side, juce::Colours::green)); };
    std::string broken;
    // Puts a line break and indent before each 'A' in the text; image 5 still decodes to width 5
    // below, so such breaks inside the image text are tolerated.
    for (char c : png (5))
        broken += c == 'A' ? std::string ("\n    A") : std::string (1, c);

    // Names "abc" and "12x" read as numbers 0 and 12. Every number 8 entry is malformed, out of
    // range, not an image or declares a huge picture, and none of them raises a box.
    load (player ("<Images>" + imageElement ("abc", png (2)) + imageElement ("12x", png (4))
                  + imageElement ("5", broken) + imageElement ("7", png (3)) + imageElement ("7", png (6))
                  + imageElement ("8", "no dot here") + imageElement ("8", blockText ("not an image at all"))
                  + imageElement ("8", blockText ("\x89PNG")) + imageElement ("8", "-5.ABCDEFGH")
                  + imageElement ("8", "2147483647.ABCDEFGH") + imageElement ("8", "999999999999.AB")
                  + imageElement ("8", blockText (pngHeaderDeclaring (100000, 100000)))
                  + imageElement ("8", blockText (jpegHeaderDeclaring (65000, 65000)))
                  + imageElement ("8", blockText (gifHeaderDeclaring (65535, 65535, 65535, 65535)))
                  + "</Images><knob 1=\"0\"/><knob 1=\"12\"/><knob 1=\"5\"/><knob 1=\"7\"/><meter 1=\"8\"/>"));

    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_EQ (panel->findImage (0).getWidth(), 2);
    EXPECT_EQ (panel->findImage (12).getWidth(), 4);
    EXPECT_EQ (panel->findImage (5).getWidth(), 5);
    EXPECT_EQ (panel->findImage (7).getWidth(), 3);  // the first of two
    // None of the attempts at number 8 gives a picture; the count below is 0, 12, 5 and both
    // sevens, so no number 8 entry is kept.
    EXPECT_FALSE (panel->findImage (8).isValid());
    EXPECT_EQ (panel->layoutImages.size(), 5);      // both sevens stay: the number is used
    ASSERT_EQ (panel->meters.size(), 1);
    EXPECT_EQ (panel->meters[0]->getImage().getWidth(), 2);  // the built-in meter

    // A text node directly inside the block is an image with an empty name, number 0.
    load (player ("<Images>" + png (9) + "</Images><knob 1=\"0\"/>"));
    EXPECT_EQ (panel->findImage (0).getWidth(), 9);
}

TEST_F (PanelTest, ElementNamesCreateTheirWidgets)
{
    // A strip 40 wide and 1200 tall as image 0, for the filmstrip knobs.
    const std::string strip = blockText (pngBytes (40, 1200, juce::Colours::grey));
    load (player ("<Images>" + imageElement ("0", strip) + "</Images>"
                  "<LABEL/><Vu/><KnOb/><knob 1=\"-1\"/><knob 1=\"0\"/><knob 1=\"0\" 11=\"30\" x=\"5\" y=\"6\"/>"
                  "<button/><button 1=\"98\"/><button 1=\"99\"/><Combo/><fader/><meter/><keyboard/>"
                  "<listbox/><slider/><Player/>"));

    // The sixteen elements after Images, matched in any letter case, give 13 widgets: listbox,
    // slider and the nested Player make none.
    EXPECT_EQ (panel->allWidgets.size(), 13);
    EXPECT_EQ (panel->getNumChildComponents(), 13);
    // The knobs are KnOb and the three knob elements; the meters are Vu and meter.
    EXPECT_EQ (WidgetCounts::of (*panel), (WidgetCounts { .labels = 1, .keyboards = 1, .knobs = 4, .comboBoxes = 1,
                                                          .buttons = 3, .faders = 1, .meters = 2 }));
    for (auto* w : panel->allWidgets)
        EXPECT_TRUE (w->isVisible());

    EXPECT_NE (dynamic_cast<RVUMeter*> (panel->meters[0]), nullptr);
    // A vu element with no frame count gets 60 frames.
    EXPECT_EQ (dynamic_cast<RVUMeter*> (panel->meters[0])->getFrameCount(), 60);

    // Plain knobs carry no image number; image knobs do.
    for (int i : { 0, 1 })
    {
        // The first knob names no image and the second names -1; both are plain rotary sliders
        // with no "1" kept.
        EXPECT_EQ (dynamic_cast<CKnob*> (panel->knobs[i]), nullptr) << i;
        EXPECT_FALSE (panel->knobs[i]->getProperties().contains ("1")) << i;
        EXPECT_EQ (panel->knobs[i]->getSliderStyle(), juce::Slider::RotaryVerticalDrag) << i;
    }
    auto* filmstrip = dynamic_cast<CKnob*> (panel->knobs[2]);
    ASSERT_NE (filmstrip, nullptr);
    EXPECT_EQ ((int) filmstrip->getProperties()["1"], 0);
    EXPECT_EQ (filmstrip->getBounds(), juce::Rectangle<int> (0, 0, 50, 50));  // the layout's size
    auto* thirtyFrames = dynamic_cast<CKnob*> (panel->knobs[3]);
    ASSERT_NE (thirtyFrames, nullptr);
    EXPECT_EQ (thirtyFrames->getFrameCount(), 30);
    // With 30 frames the 1200-pixel strip gives frames 1200 / 30 = 40 tall, and the knob takes
    // that 40 x 40 size at the given x and y.
    EXPECT_EQ (thirtyFrames->getBounds(), juce::Rectangle<int> (5, 6, 40, 40));

    // Buttons: text without "1", the built-in halves at the layout's 50 x 50 otherwise.
    EXPECT_NE (dynamic_cast<juce::TextButton*> (panel->buttons[0]), nullptr);
    EXPECT_FALSE (panel->buttons[0]->getProperties().contains ("1"));
    // Images 98 and 99 do not exist, so both buttons use the built-in picture.
    for (int i : { 1, 2 })
    {
        auto* button = dynamic_cast<juce::ImageButton*> (panel->buttons[i]);
        ASSERT_NE (button, nullptr) << i;
        EXPECT_EQ (button->getName(), "button");
        EXPECT_EQ (button->getButtonText(), "");  // no attribute "8"
        EXPECT_EQ (button->getBounds().getWidth(), 50);
        EXPECT_EQ (button->getBounds().getHeight(), 50);
        EXPECT_EQ (button->getNormalImage().getBounds(), juce::Rectangle<int> (0, 0, 17, 17));
        EXPECT_EQ (button->getDownImage().getBounds(), juce::Rectangle<int> (0, 0, 17, 17));
    }
    // A fader with no image number stores -1, uses a built-in thumb 31 wide and is vertical by
    // default.
    EXPECT_EQ ((int) panel->faders[0]->getProperties()["1"], -1);
    EXPECT_EQ (panel->faders[0]->getThumbImage().getWidth(), 31);
    EXPECT_TRUE (panel->faders[0]->isVertical());
}

TEST_F (PanelTest, ImageButtonsShowTheLeftHalfAtRestAndTheRightHalfPressedOrOn)
{
    // A 40 x 10 picture with a red left half and a lime right half, each 20 x 10 to match the
    // buttons' size.
    juce::Image picture (juce::Image::ARGB, 40, 10, true);
    picture.clear ({ 0, 0, 20, 10 }, juce::Colours::red);
    picture.clear ({ 20, 0, 20, 10 }, juce::Colours::lime);
    // Only the first button sets 3, which makes it a switch.
    load (player ("<Images>" + imageElement ("1", imageText (picture)) + "</Images>"
                  "<Button 1=\"1\" 3=\"1\" width=\"20\" height=\"10\"/><Button 1=\"1\" y=\"20\" width=\"20\" height=\"10\"/>"));
    ASSERT_EQ (panel->buttons.size(), 2);
    juce::Button& toggle = *panel->buttons[0];
    juce::Button& momentary = *panel->buttons[1];

    // Each case sets the toggle state and mouse state, paints the button alone at 20 x 10 and
    // reads its centre, which shows the half that is drawn; hover alone leaves a switch on its
    // left half.
    const struct
    {
        const char* name;
        juce::Button& button;
        bool on;
        juce::Button::ButtonState state;
        juce::Colour shown;
    } cases[] = {
        { "switch off", toggle, false, juce::Button::buttonNormal, juce::Colours::red },
        { "switch off under the mouse", toggle, false, juce::Button::buttonOver, juce::Colours::red },
        { "switch on", toggle, true, juce::Button::buttonNormal, juce::Colours::lime },
        { "button at rest", momentary, false, juce::Button::buttonNormal, juce::Colours::red },
        { "button held down", momentary, false, juce::Button::buttonDown, juce::Colours::lime },
    };
    for (const auto& c : cases)
    {
        c.button.setToggleState (c.on, juce::dontSendNotification);
        c.button.setState (c.state);
        const juce::Image shown = widgettest::paintAlone (c.button, 20, 10);
        EXPECT_EQ (shown.getPixelAt (10, 5), c.shown) << c.name;
    }
}

TEST_F (PanelTest, AFilmstripLongerThanAnyScreenShowsEachOfItsFrames)
{
    // 100 frames of 200 x 200, numbered: 20,000 pixels tall.
    constexpr int side = 200, frames = 100;
    juce::Image strip (juce::Image::ARGB, side, side * frames, true);
    {
        juce::Graphics g (strip);
        g.setFont (120.0f);
        for (int i = 0; i < frames; ++i)
        {
            const juce::Rectangle<int> frame (0, i * side, side, side);
            // Each frame gets its own fill from its index, red rising and green falling by 2 per
            // frame, so a corner pixel identifies the frame; the white number is for the saved
            // picture.
            g.setColour (juce::Colour ((juce::uint8) (i * 2), (juce::uint8) (200 - i * 2), (juce::uint8) 90));
            g.fillRect (frame);
            g.setColour (juce::Colours::white);
            g.drawText (juce::String (i), frame, juce::Justification::centred);
        }
    }
    // Property 11 gives 100 frames, so each is 20000 / 100 = 200 tall and the knob takes 200 x
    // 200.
    load (player ("<Images>" + imageElement ("3", imageText (strip)) + "</Images><knob 1=\"3\" 11=\"100\"/>",
                  "width=\"600\" height=\"200\""));
    ASSERT_EQ (panel->knobs.size(), 1);
    auto* knob = dynamic_cast<CKnob*> (panel->knobs[0]);
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getFrameCount(), frames);
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (0, 0, side, side));

    juce::Image row (juce::Image::ARGB, side * 3, side, true);
    juce::Graphics g (row);
    // Knob values and the frame each must show: 0 gives the first, 1 the last, and 0.5 gives 49 of
    // 0 to 99.
    const std::pair<double, int> shownFrames[] = { { 0.0, 0 }, { 0.5, 49 }, { 1.0, 99 } };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto [value, frame] = shownFrames[i];
        knob->setValue (value, juce::dontSendNotification);
        const juce::Image shown = widgettest::paintAlone (*knob, side, side);
        // The pixel at (4, 4) lies in the frame's corner, away from the centred number, so it
        // holds only that frame's fill.
        EXPECT_EQ (shown.getPixelAt (4, 4), strip.getPixelAt (4, frame * side + 4)) << "value " << value;
        // The three painted frames go side by side into one picture for savePicture.
        g.drawImageAt (shown, (int) i * side, 0);
    }
    EXPECT_TRUE (edtest::savePicture (row, "knob-long-filmstrip-frames-0-49-99"));
}

TEST_F (PanelTest, PropertiesAreStoredAsTheLayoutSays)
{
    // The trailing numbers are each widget's index in allWidgets, as used by the rows below.
    load (player ("<Label 7=\"0\" 16777957=\"FFFF0000\" 10=\"5\" 2=\"-5\" 9=\"-1\"/>"   // 0
                  "<Label 16777957=\"#80ff0000\" 2=\"abc\" 9=\"3\" 5=\"36\" 8=\"hi\"/>"  // 1
                  "<Button 10=\"0\" 3=\"1\" 8=\"Go\" 4=\"x,y\"/>"                    // 2
                  "<Button 10=\"\" 11=\"4\"/>"                                        // 3
                  "<keyboard 4=\"36,95\" 2=\"0\"/>"                                   // 4
                  "<keyboard 2=\"20\" 4=\"95,36\" 3=\"yes\"/>"                        // 5
                  "<keyboard 4=\"60\"/>"                                              // 6
                  "<Combo 2=\"102\"/><Combo 2=\"8\"/><Combo 2=\"201\"/>"              // 7 8 9
                  "<fader 3=\"t\"/><meter 3=\"1\" 16782198=\"zz\"/>"                  // 10 11
                  "<vu 11=\"1\" 4=\"-40,3\"/><vu 11=\"30\"/>"                         // 12 13
                  "<knob x=\"2147483647\" y=\"-2147483648\" width=\"2147483647\" height=\"-1\"/>"));  // 14
    ASSERT_EQ (panel->allWidgets.size(), 15);

    // Each row names a widget, a property and what is stored: label 0 stores "0" for 7 as 0.0 and
    // drops 10 and 9, while label 1 gets 12.0 for a missing 7; colours are kept lowercase without
    // '#'; "abc" for 2 becomes 0 while "-5" stays a string; button 2's "0" for 10 becomes 60; an
    // empty 10 is dropped; "yes" for 3 is true; the meter's "zz" becomes "0".
    const struct
    {
        int widget;
        const char* name;
        juce::var expected;  // void: no such property
    } rows[] = {
        { 0, "7", 0.0 }, { 0, "16777957", "ffff0000" }, { 0, "10", {} }, { 0, "2", "-5" }, { 0, "9", {} },
        { 0, "5", 0 }, { 0, "6", "" }, { 0, "8", "" }, { 0, "3", false }, { 0, "1", {} }, { 0, "4", {} },
        { 1, "16777957", "80ff0000" }, { 1, "2", 0 }, { 1, "9", "3" }, { 1, "5", 36 }, { 1, "8", "hi" }, { 1, "7", 12.0 },
        { 2, "10", 60 }, { 2, "3", true }, { 2, "4", "x,y" }, { 2, "5", {} }, { 2, "11", {} },
        { 3, "10", {} }, { 3, "11", 4 },
        { 4, "2", 0 }, { 4, "4", "36,95" }, { 5, "2", 20 }, { 5, "3", true },
        { 7, "2", 102 }, { 8, "2", 8 },
        { 11, "16782198", "0" }, { 12, "11", 1 }, { 12, "4", "-40,3" }, { 13, "11", 30 },
    };
    for (const auto& row : rows)
    {
        const auto& properties = widget (row.widget).getProperties();
        if (row.expected.isVoid())
        {
            EXPECT_FALSE (properties.contains (row.name)) << "widget " << row.widget << " property " << row.name;
            continue;
        }
        ASSERT_TRUE (properties.contains (row.name)) << "widget " << row.widget << " property " << row.name;
        EXPECT_EQ (properties[row.name], row.expected) << "widget " << row.widget << " property " << row.name
                                                       << " holds " << properties[row.name].toString();
        // Checks the stored type as well as the value, so a string "3" and a number 3 count as
        // different.
        EXPECT_EQ (properties[row.name].isString(), row.expected.isString()) << "widget " << row.widget << " property " << row.name;
    }

    // What the properties do to the widgets.
    auto* label = panel->labels[0];
    // A property 7 of 0 gives a font height of 0.1 rather than 0.
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 0.1f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xffff0000));
    EXPECT_EQ (panel->labels[1]->findColour (juce::Label::textColourId), juce::Colour (0x80ff0000));
    EXPECT_EQ (panel->labels[1]->getJustificationType(), juce::Justification (36));
    EXPECT_EQ (panel->labels[1]->getText(), "hi");
    EXPECT_TRUE (panel->buttons[0]->getClickingTogglesState());
    EXPECT_EQ (panel->buttons[0]->getButtonText(), "Go");
    EXPECT_FALSE (panel->buttons[1]->getClickingTogglesState());

    const struct
    {
        int keyboard, low, high, channel;
        bool noteNames;
    } keyboards[] = { { 0, 36, 95, 1, false }, { 1, 36, 95, 16, true }, { 2, 0, 60, 1, false } };
    for (const auto& k : keyboards)
    {
        auto* keyboard = panel->keyboards[k.keyboard];
        EXPECT_EQ (keyboard->getRangeStart(), k.low) << k.keyboard;
        EXPECT_EQ (keyboard->getRangeEnd(), k.high) << k.keyboard;
        EXPECT_EQ (keyboard->getMidiChannel(), k.channel) << k.keyboard;
        EXPECT_EQ (keyboard->getShowNoteNames(), k.noteNames) << k.keyboard;
    }

    // A combo with 2 = 102 gives 16 items "1" to "16" with ids 1 to 16 and nothing selected; 8
    // gives none; 201 gives 14, ending with the 1/64 triplet.
    ASSERT_EQ (panel->comboBoxes[0]->getNumItems(), 16);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (panel->comboBoxes[0]->getItemText (i), juce::String (i + 1));
        EXPECT_EQ (panel->comboBoxes[0]->getItemId (i), i + 1);
    }
    EXPECT_EQ (panel->comboBoxes[0]->getSelectedId(), 0);
    EXPECT_EQ (panel->comboBoxes[1]->getNumItems(), 0);
    ASSERT_EQ (panel->comboBoxes[2]->getNumItems(), 14);
    EXPECT_EQ (panel->comboBoxes[2]->getItemText (13), "1/64 Triplet (1/96)");

    // Property 3 "t" turns the fader horizontal; on the meter, 3 = 1 turns on fade mode and the
    // unreadable colour "zz", stored as "0", gives a fully transparent outline.
    EXPECT_FALSE (panel->faders[0]->isVertical());
    EXPECT_TRUE (panel->meters[0]->isFadeMode());
    EXPECT_EQ (panel->meters[0]->findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0u));
    auto* vu = dynamic_cast<RVUMeter*> (panel->meters[1]);
    ASSERT_NE (vu, nullptr);
    // A frame count of 1 is not taken, so the vu keeps 60 frames, while 30 is taken; "-40,3" sets
    // the floor to -40 dB, and a vu with no size is 100 x 200.
    EXPECT_EQ (vu->getFrameCount(), 60);
    EXPECT_FLOAT_EQ (vu->getMinimumDb(), -40.0f);
    EXPECT_EQ (dynamic_cast<RVUMeter*> (panel->meters[2])->getFrameCount(), 30);
    EXPECT_EQ (panel->meters[2]->getBounds(), juce::Rectangle<int> (0, 0, 100, 200));

    // Coordinates beyond kMaxWidgetCoordinate are cut to it in both signs, and a height of -1
    // becomes 0.
    EXPECT_EQ (panel->knobs[0]->getBounds(), juce::Rectangle<int> (kMaxWidgetCoordinate, -kMaxWidgetCoordinate, kMaxWidgetCoordinate, 0));
}

TEST_F (PanelTest, WidgetsPerLayoutAreBounded)
{
    std::string body;
    // Five meters more than the limit.
    for (int i = 0; i < kMaxLayoutWidgets + 5; ++i)
        body += "<meter/>";
    load (player (body));
    // The extra five are dropped.
    EXPECT_EQ (panel->allWidgets.size(), kMaxLayoutWidgets);
    EXPECT_EQ (panel->meters.size(), kMaxLayoutWidgets);
}

TEST_F (PanelTest, BuiltInLayoutGivesItsWidgets)
{
    load (std::string (kDefaultPlayerLayout, kDefaultPlayerLayoutBytes));
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 593, 242));
    // 2 labels, 1 keyboard, 6 knobs, 1 button and 2 meters make 12, and the layout names no
    // images.
    EXPECT_EQ (panel->allWidgets.size(), 12);
    EXPECT_TRUE (panel->layoutImages.isEmpty());

    ASSERT_EQ (panel->labels.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ ((int) panel->labels[i]->getProperties()["2"], i + 1);
        EXPECT_EQ (panel->labels[i]->findColour (juce::Label::textColourId), juce::Colours::white);
    }
    ASSERT_EQ (panel->keyboards.size(), 1);
    EXPECT_EQ (panel->keyboards[0]->getRangeStart(), 36);
    EXPECT_EQ (panel->keyboards[0]->getRangeEnd(), 95);

    // Property 2 of each knob, in layout order.
    const int knobControls[] = { 101, 102, 103, 104, 2, 3 };
    ASSERT_EQ (panel->knobs.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        auto* knob = panel->knobs[i];
        EXPECT_EQ (dynamic_cast<CKnob*> (knob), nullptr);
        EXPECT_EQ ((int) knob->getProperties()["2"], knobControls[i]);
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0x66dfc4c4));
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0x7fdadadc));
    }

    ASSERT_EQ (panel->buttons.size(), 1);
    auto* button = dynamic_cast<juce::ImageButton*> (panel->buttons[0]);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ ((int) button->getProperties()["2"], 9);
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (471, 82, 24, 22));
    EXPECT_EQ (button->getNormalImage().getWidth(), 17);

    ASSERT_EQ (panel->meters.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        // Both meters are plain meters, not vu meters, and are sized 2 x 14.
        EXPECT_EQ (dynamic_cast<RVUMeter*> (panel->meters[i]), nullptr);
        EXPECT_EQ ((int) panel->meters[i]->getProperties()["2"], i + 1);
        EXPECT_EQ (panel->meters[i]->getBounds().getWidth(), 2);
        EXPECT_EQ (panel->meters[i]->getBounds().getHeight(), 14);
    }
}

TEST_F (PanelTest, ASecondInstrumentReplacesEveryWidgetOfTheFirst)
{
    load (std::string (kDefaultPlayerLayout, kDefaultPlayerLayoutBytes));
    // SafePointers turn null when their component is deleted, so they show whether the second load
    // destroyed the first widgets.
    juce::Array<juce::Component::SafePointer<juce::Component>> first;
    for (auto* w : panel->allWidgets)
        first.add (w);

    load (player ("<Label/>"));
    for (auto& w : first)
        EXPECT_EQ (w.getComponent(), nullptr);
    EXPECT_EQ (panel->allWidgets.size(), 1);
    EXPECT_EQ (panel->getNumChildComponents(), 1);

    // A new background before an unreadable layout: the widgets go and the new 11-wide picture is
    // taken.
    setBackground (pngBytes (11, 3, juce::Colours::pink));
    load ("<Player><unclosed></Player>");
    EXPECT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (panel->allWidgets.size(), 0);
    EXPECT_EQ (panel->getNumChildComponents(), 0);
    EXPECT_EQ (panel->backgroundImage.getWidth(), 11);
}

TEST_F (PanelTest, PaintsTheInstrumentColourUnderTheBackground)
{
    // Painted into a transparent picture: the panel is opaque, so a snapshot would start black.
    const auto render = [this]
    {
        juce::Image picture (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (picture);
        // Draws the panel and its children into the picture.
        panel->paintEntireComponent (g, true);
        return picture;
    };
    const auto centrePixel = [&render]
    {
        const juce::Image picture = render();
        return picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2);
    };

    // Alpha 0: nothing filled, and the menu colours stay.
    juce::LookAndFeel::getDefaultLookAndFeel().setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff010203));
    engine.settings.instrumentColour = 0x00ff0000;
    // Background bytes that are not a picture leave backgroundImage invalid.
    setBackground (std::string ("not a picture"));
    load (player (""));
    EXPECT_FALSE (panel->backgroundImage.isValid());
    EXPECT_EQ (centrePixel().getAlpha(), 0);
    EXPECT_EQ (menuHighlight(), juce::Colour (0xff010203));

    // A background that does not decode: the colour alone; the menu takes the colour.
    engine.settings.instrumentColour = 0xff336699;
    load (player (""));
    EXPECT_EQ (centrePixel(), juce::Colour (0xff336699));
    EXPECT_EQ (menuHighlight(), juce::Colour (0xff336699));
    // Highlighted text takes the colour's contrasting shade.
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::PopupMenu::highlightedTextColourId),
               juce::Colour (0xff336699).contrasting (1.0f));

    // No image bytes: the built-in background stretched over the whole panel.
    setBackground (std::string());
    load (player (""));
    const juce::Image builtIn = getBuiltInImage (BuiltInImage::background);
    ASSERT_EQ (panel->backgroundImage.getBounds(), builtIn.getBounds());
    // The expected picture: filled with the colour, then the built-in image stretched over the
    // full 300 x 200.
    juce::Image expected (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (expected);
        g.fillAll (juce::Colour (0xff336699));
        g.drawImage (builtIn, expected.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    const juce::Image shot = render();
    // Points near two corners, at the centre and one more.
    for (const auto& [x, y] : { std::pair { 1, 1 }, { 150, 100 }, { 298, 198 }, { 40, 170 } })
        EXPECT_EQ (shot.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << "," << y;
}

// The layout's error boxes as the user sees them: the framework's alert window, drawn with the
// plug-in's look-and-feel, on the screen without waiting for an answer, nor keeping the caller.
TEST (PanelOnScreen, LayoutErrorBoxesAreDrawnWithThePluginsLook)
{
    // This test needs the process look-and-feel and the real framework dialogs rather than the
    // recorded ones.
    const auto look = acquireProcessLookAndFeel();
    const auto dialogs = makeFrameworkDialogs();
    MInstrument engine;
    // The panel gets its dialogs through this callback.
    CPlayerGUI panel (&engine, nullptr, [&dialogs] { return dialogs.get(); });
    // Scans the desktop's top-level components for an alert window and returns null when none is
    // open.
    const auto openBox = []
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                return box;
        return (juce::AlertWindow*) nullptr;
    };

    const struct
    {
        const char* layout;
        const char* title;
        const char* picture;
    } cases[] = { { "<Player><knob>", "Layout XML Format Error", "layout-error-box-format" },
                  { "<Skin/>", "Quarrow Sampler Player", "layout-error-box-no-player-node" } };
    for (const auto& c : cases)
    {
        // The engine's layout text is what loadLayout reads.
        engine.layoutXml = c.layout;
        panel.loadLayout();
        // Posted: the box opens once the message thread runs again.
        EXPECT_EQ (openBox(), nullptr) << c.title;
        ASSERT_TRUE (proctest::pumpUntil ([&] { return openBox() != nullptr; }, 10000)) << c.title;
        juce::AlertWindow* box = openBox();
        EXPECT_EQ (box->getName(), c.title);
        EXPECT_NE (dynamic_cast<CLookAndFeel*> (&box->getLookAndFeel()), nullptr) << c.title;
        // One button, which the OK click below presses.
        EXPECT_EQ (box->getNumButtons(), 1) << c.title;
        EXPECT_TRUE (edtest::savePicture (*box, c.picture));

        // Closing the box and waiting for it to leave the desktop keeps openBox from finding it in
        // the next case.
        box->triggerButtonClick ("OK");
        EXPECT_TRUE (proctest::pumpUntil ([&] { return openBox() == nullptr; }, 10000)) << c.title;
    }
}
