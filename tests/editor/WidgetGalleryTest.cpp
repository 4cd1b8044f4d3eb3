// The widget gallery: every widget in the states that tell whether it looks right, written as
// pictures into the build folder's tests/pictures/ for a person to look at.

#include "editor/BuiltInImages.h"
#include "editor/CKnob.h"
#include "editor/CLoadingComponent.h"
#include "editor/CLookAndFeel.h"
#include "editor/CPlayerKeyboard.h"
#include "editor/RFader.h"
#include "editor/RLevelMeter.h"
#include "editor/RVUMeter.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Dark backdrop behind every gallery picture, so the white captions and the widgets stand out.
const juce::Colour kGalleryBackground (0xff2a2d33);

// Draws component into g at (x, y), magnified by scale (pixels stay square, nothing smoothed).
void drawAt (juce::Graphics& g, juce::Component& component, int x, int y, float scale = 1.0f)
{
    // Restores the transform, clip and resampling quality afterwards, so one widget's
    // magnification does not carry over to the next.
    juce::Graphics::ScopedSaveState saved (g);
    // The scale is applied first and the translation after it, so x and y stay in unscaled gallery
    // pixels while the widget itself is magnified.
    g.addTransform (juce::AffineTransform::scale (scale).translated ((float) x, (float) y));
    // Applied after the transform, so the clip is the component's local bounds at the magnified
    // size.
    g.reduceClipRegion (component.getLocalBounds());
    // Low quality avoids smoothing, so each magnified pixel stays a square block.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    component.paintEntireComponent (g, true);
}

void caption (juce::Graphics& g, const juce::String& text, int x, int y, int width = 120)
{
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (12.0f);
    g.drawText (text, x, y, width, 14, juce::Justification::centredLeft);
}

// A knob filmstrip of our own: 64 frames of 48 x 48, a dark cap with a light pointer turning
// from seven to five o'clock.
juce::Image knobFilmstrip()
{
    // The strip is 48 wide and 48 * 64 = 3072 rows tall, one frame under another.
    constexpr int size = 48, frames = 64;
    juce::Image strip (juce::Image::ARGB, size, size * frames, true);
    juce::Graphics g (strip);
    for (int i = 0; i < frames; ++i)
    {
        const auto area = juce::Rectangle<float> (0.0f, (float) (i * size), (float) size, (float) size).reduced (4.0f);
        g.setColour (juce::Colour (0xff15171b));
        g.fillEllipse (area);
        g.setColour (juce::Colour (0xff5a606c));
        g.drawEllipse (area.reduced (1.0f), 2.0f);
        // Frame 0 points at -0.75 pi, which is 135 degrees left of straight up, and frame 63 at
        // +0.75 pi. Dividing by frames - 1 makes the last frame reach the end exactly.
        const float angle = juce::MathConstants<float>::pi * (-0.75f + 1.5f * (float) i / (float) (frames - 1));
        const auto centre = area.getCentre();
        // The tip lies 15 pixels from the centre. x uses sin and y uses -cos, so the angle turns
        // clockwise from straight up.
        const juce::Point<float> tip (centre.x + std::sin (angle) * 15.0f, centre.y - std::cos (angle) * 15.0f);
        g.setColour (juce::Colour (0xffffb030));
        g.drawLine ({ centre, tip }, 3.0f);
    }
    return strip;
}

// An exact comparison that checks the sizes first; it tells when a rendering has changed at all.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// A horizontal meter picture: green to red, 120 x 8.
juce::Image horizontalMeterPicture()
{
    juce::Image image (juce::Image::ARGB, 120, 8, true);
    juce::Graphics g (image);
    // A horizontal gradient from green at the left edge to red at the right edge.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2e9e48), 0.0f, 0.0f, juce::Colour (0xffe23a2a), 120.0f, 0.0f, false));
    g.fillRect (image.getBounds());
    return image;
}
} // namespace

TEST (WidgetGallery, Meters)
{
    juce::Image gallery (juce::Image::ARGB, 640, 420, true);
    juce::Graphics g (gallery);
    g.fillAll (kGalleryBackground);

    const float levels[] = { -30.0f, -24.0f, -15.0f, -6.0f, 0.0f };
    caption (g, "meter x4: -30 -24 -15 -6 0 dB", 10, 4, 300);
    for (int i = 0; i < 5; ++i)
    {
        RLevelMeter meter (getBuiltInImage (BuiltInImage::meter));
        widgettest::bringTo (meter, levels[i]);
        // Each built-in meter is drawn four times enlarged, and 30 gallery pixels apart.
        drawAt (g, meter, 20 + i * 30, 24, 4.0f);
    }

    caption (g, "fade mode: -30 -15 -6 0 dB", 200, 4, 300);
    const float fadeLevels[] = { -30.0f, -15.0f, -6.0f, 0.0f };
    for (int i = 0; i < 4; ++i)
    {
        RLevelMeter meter (horizontalMeterPicture());
        meter.setFadeMode (true);
        widgettest::bringTo (meter, fadeLevels[i]);
        // One fade-mode meter per row, 14 pixels apart, so the change in opacity can be compared
        // from row to row.
        drawAt (g, meter, 200, 24 + i * 14);
    }

    caption (g, "bar: -30 -24 -15 -6 0 dB", 360, 4, 300);
    for (int i = 0; i < 5; ++i)
    {
        RLevelMeter meter (horizontalMeterPicture());
        widgettest::bringTo (meter, levels[i]);
        drawAt (g, meter, 360, 24 + i * 14);
    }

    caption (g, "VU: -25 -20 -15 -10 -5 0 dB", 10, 120, 300);
    const float vuLevels[] = { -25.0f, -20.0f, -15.0f, -10.0f, -5.0f, 0.0f };
    for (int i = 0; i < 6; ++i)
    {
        RVUMeter vu (getBuiltInImage (BuiltInImage::vu));
        widgettest::bringTo (vu, vuLevels[i]);
        drawAt (g, vu, 10 + i * 104, 140);
    }
    caption (g, "VU strip wider than tall: its one frame", 10, 250, 400);
    // The same wider-than-tall single-frame case as in the meter tests, shown so a person can see
    // the frame it draws.
    RVUMeter wide (widgettest::framedStrip (60, 30, 1));
    drawAt (g, wide, 10, 270);

    // savePicture returns whether the picture was written; the check fails if it was not.
    EXPECT_TRUE (edtest::savePicture (gallery, "gallery-meters"));
}

TEST (WidgetGallery, FadersAndKnobs)
{
    juce::Image gallery (juce::Image::ARGB, 560, 330, true);
    juce::Graphics g (gallery);
    g.fillAll (kGalleryBackground);

    caption (g, "faders 0, 0.5, 1, disabled", 10, 4, 250);
    const float values[] = { 0.0f, 0.5f, 1.0f, 0.7f };
    for (int i = 0; i < 4; ++i)
    {
        RFader fader;
        fader.setSize (31, 134);
        fader.setThumbImage (getBuiltInImage (BuiltInImage::fader));
        fader.setValue (values[i], true, false);
        fader.setEnabled (i < 3);
        g.setColour (juce::Colours::black);
        // A 3-pixel track at columns 14 to 16 of the 31-wide fader, drawn before the fader so the
        // thumb covers it.
        g.fillRect (10 + i * 50 + 14, 24, 3, 134);
        drawAt (g, fader, 10 + i * 50, 24);
    }
    caption (g, "horizontal fader at 0.25", 10, 170, 250);
    RFader horizontal;
    horizontal.setVertical (false);
    horizontal.setSize (200, 34);
    horizontal.setThumbImage (getBuiltInImage (BuiltInImage::fader));
    horizontal.setValue (0.25f, true, false);
    g.setColour (juce::Colours::black);
    g.fillRect (10, 24 + 170 + 15, 200, 3);
    drawAt (g, horizontal, 10, 190);

    caption (g, "knobs 0, 0.25, 0.5, 0.75, 1; no filmstrip", 240, 4, 300);
    const auto strip = knobFilmstrip();
    const double knobValues[] = { 0.0, 0.25, 0.5, 0.75, 1.0 };
    for (int i = 0; i < 5; ++i)
    {
        CKnob knob;
        knob.setFilmstrip (strip);
        knob.setValue (knobValues[i], juce::dontSendNotification);
        // Three knobs per row at a 56-pixel pitch: knobs 3 and 4 start the second row, at y 80.
        drawAt (g, knob, 240 + (i % 3) * 56, 24 + (i / 3) * 56);
    }
    CKnob plain;
    plain.setFilmstrip ({});
    plain.setSize (48, 48);
    // Placed in the third slot of the second row, next to the filmstrip knobs, to show a knob with
    // an empty filmstrip.
    drawAt (g, plain, 240 + 2 * 56, 80);

    caption (g, "built-in button: normal, pressed (x4)", 240, 150, 300);
    const auto button = getBuiltInImage (BuiltInImage::button);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Scales the 34 x 17 region at the image's top left to 136 x 68, four times enlarged, using
    // the low resampling quality set just above.
    g.drawImage (button, 240, 170, 136, 68, 0, 0, 34, 17);

    EXPECT_TRUE (edtest::savePicture (gallery, "gallery-faders-knobs"));
}

TEST (WidgetGallery, OverlayInTwoColours)
{
    struct Case { const char* name; juce::Colour theme; double progress; };
    const Case cases[] = {
        { "gallery-overlay-dark", juce::Colour (0xff1d2433), -1.0 },
        { "gallery-overlay-light", juce::Colour (0xffefe6d2), 0.4 },
    };
    for (const auto& c : cases)
    {
        // A window on screen, so the overlay's timers run and pumping can let them tick.
        widgettest::ShownWindow window (593, 242);
        CLoadingComponent overlay;
        window.addAndMakeVisible (overlay);
        overlay.setBounds (window.getLocalBounds());
        overlay.setThemeColour (c.theme);
        overlay.progress = c.progress;
        // The bar shows the progress from its first timer tick on.
        auto& bar = overlay.getProgressBar();
        // Rendered before any tick, so the loop below can wait for the first tick that changes the
        // bar.
        const auto untouched = edtest::renderComponent (bar);
        // Pumps until the bar's rendering differs from the untouched one, so the saved picture
        // shows the bar with its progress applied.
        EXPECT_TRUE (widgettest::pumpUntil ([&] { return ! samePixels (edtest::renderComponent (bar), untouched); }));
        for (int tick = 0; tick < 3; ++tick)
            overlay.getSpinner().step(); // moving petals fading behind the newest
        EXPECT_TRUE (edtest::savePicture (overlay, c.name)) << c.name;
    }
    CLoadingComponent fresh;
    // Never themed and never shown, so it records the overlay's look before anything is set on it.
    fresh.setSize (593, 242);
    EXPECT_TRUE (edtest::savePicture (fresh, "gallery-overlay-initial"));
}

TEST (WidgetGallery, ComboBoxesAndKeyboard)
{
    CLookAndFeel lookAndFeel;
    juce::Component board;
    board.setSize (560, 200);
    // Set on the parent, so every child combo box and keyboard draws with it.
    board.setLookAndFeel (&lookAndFeel);

    juce::OwnedArray<juce::ComboBox> boxes;
    const char* names[] = { "normal", "transparent button", "disabled" };
    for (int i = 0; i < 3; ++i)
    {
        auto* box = boxes.add (new juce::ComboBox());
        box->addItemList ({ "Grand Piano", "Strings", "Choir" }, 1);
        // Each box selects a different item (index i), so all three names appear in the picture.
        box->setSelectedItemIndex (i, juce::dontSendNotification);
        box->setBounds (10 + i * 180, 10, 170, 26);
        box->setTooltip (names[i]);
        board.addAndMakeVisible (box);
    }
    boxes[1]->setColour (juce::ComboBox::buttonColourId, juce::Colours::transparentBlack);
    boxes[2]->setEnabled (false);

    juce::MidiKeyboardState state;
    // Holding note 64 in the shared state makes both keyboards draw one key as pressed.
    state.noteOn (1, 64, 1.0f);
    CPlayerKeyboard keyboard (state, juce::MidiKeyboardComponent::horizontalKeyboard);
    keyboard.setBounds (10, 60, 540, 60);
    keyboard.setAvailableRange (36, 84);
    board.addAndMakeVisible (keyboard);

    CPlayerKeyboard silent (state, juce::MidiKeyboardComponent::horizontalKeyboard);
    // The second keyboard shares the first one's state but hides note names, so the two rows
    // differ only in their labels.
    silent.setShowNoteNames (false);
    silent.setBounds (10, 130, 540, 60);
    silent.setAvailableRange (36, 84);
    board.addAndMakeVisible (silent);

    juce::Image picture (juce::Image::ARGB, 560, 200, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xffe8e8e8));
        board.paintEntireComponent (g, true);
    }
    EXPECT_TRUE (edtest::savePicture (picture, "gallery-combo-keyboard"));
    // The board stops referring to lookAndFeel before the locals are destroyed.
    board.setLookAndFeel (nullptr);
}

TEST (WidgetGallery, BuiltInImages)
{
    struct Case { const char* name; BuiltInImage which; };
    const Case cases[] = {
        { "builtin-background", BuiltInImage::background }, { "builtin-button", BuiltInImage::button },
        { "builtin-fader", BuiltInImage::fader }, { "builtin-meter", BuiltInImage::meter },
        { "builtin-vu", BuiltInImage::vu },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (edtest::savePicture (getBuiltInImage (c.which), c.name)) << c.name;
}
