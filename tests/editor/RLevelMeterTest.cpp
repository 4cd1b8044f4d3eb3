/*
 * Tests the decibel level model and drawing of RLevelMeter, and how RVUMeter picks a frame from a
 * filmstrip. widgettest::bringTo sets a meter to a given level. setLevel only raises the level,
 * and decay lowers it in 1 dB steps until it is below the minimum. widgettest::paintAlone renders
 * one meter, so pixel alphas show which part of a bar is drawn and red values show which filmstrip
 * frame is shown.
 */
#include "editor/RLevelMeter.h"
#include "editor/RVUMeter.h"
#include "tests/editor/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// An opaque picture, so every pixel the meter draws has alpha 255 and every pixel it leaves out
// has alpha 0.
juce::Image solid (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), juce::Colours::red);
    return image;
}
} // namespace

TEST (RLevelMeter, StartsAtFullLevelWithItsPictureSize)
{
    // The meter takes its size from its picture. A 2 x 14 picture is taller than wide, so the
    // meter is vertical; the 14 x 2 one below is horizontal.
    RLevelMeter meter (solid (2, 14));
    EXPECT_EQ (meter.getLevelDb(), 0.0f);
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (0, 0, 2, 14));
    EXPECT_FALSE (meter.isHorizontal());
    EXPECT_FALSE (meter.isOpaque());

    RLevelMeter wide (solid (14, 2));
    EXPECT_TRUE (wide.isHorizontal());
}

TEST (RLevelMeter, LevelFromGain)
{
    // Expected values follow 20 * log10(gain), floored at -100 dB. For example, 0.5 gives -6.0206,
    // and 1e-7 (which would give -140) is held at -100.
    struct Case { const char* name; float gain; float expectedDb; };
    const Case cases[] = {
        { "unity", 1.0f, 0.0f },
        { "half", 0.5f, -6.0206f },
        { "zero", 0.0f, -100.0f },
        { "negative", -1.0f, -100.0f },
        { "below the floor", 1.0e-7f, -100.0f },
        { "above unity", 2.0f, 6.0206f },
    };
    for (const auto& c : cases)
    {
        RLevelMeter meter (solid (2, 14));
        // setLevel only raises the level, so each meter starts at -150 dB to let every case's
        // value, the -100 floor included, take effect.
        widgettest::bringTo (meter, -150.0f);
        meter.setLevelFromGain (c.gain);
        EXPECT_NEAR (meter.getLevelDb(), c.expectedDb, 1.0e-3f) << c.name;
    }
}

TEST (RLevelMeter, RisesOnlyAndDecaysToOneStepBelowItsMinimum)
{
    RLevelMeter meter (solid (2, 14));
    widgettest::bringTo (meter, -10.0f);
    meter.setLevel (-20.0f);
    EXPECT_EQ (meter.getLevelDb(), -10.0f);
    meter.setLevel (std::nanf (""));
    EXPECT_EQ (meter.getLevelDb(), -10.0f);

    widgettest::bringTo (meter, -29.5f);
    // One 1 dB step from -29.5 reaches -30.5. That is already below the minimum, so the next decay
    // leaves it there.
    meter.decay();
    EXPECT_EQ (meter.getLevelDb(), -30.5f);
    meter.decay();
    EXPECT_EQ (meter.getLevelDb(), -30.5f);
}

TEST (RLevelMeter, MaximumChangesOnlyWhileAboveTheMinimum)
{
    RLevelMeter meter (solid (2, 14));
    // With the minimum at 5 dB, above the current 0 dB maximum, setMaximumDb(6) is ignored. After
    // the minimum returns to -30 dB, the same call is accepted.
    meter.setMinimumDb (5.0f);
    meter.setMaximumDb (6.0f);
    EXPECT_EQ (meter.getMaximumDb(), 0.0f);

    meter.setMinimumDb (-30.0f);
    meter.setMaximumDb (6.0f);
    EXPECT_EQ (meter.getMaximumDb(), 6.0f);
}

TEST (RLevelMeter, DrawsTheLevelsPartOfItsPicture)
{
    RLevelMeter vertical (solid (2, 14));
    widgettest::bringTo (vertical, -15.0f);
    // At -15 dB, halfway through the range, the vertical meter draws the lower half of its picture
    // (rows 7 to 13); the horizontal one draws the left half (columns 0 to 6).
    auto picture = widgettest::paintAlone (vertical, 2, 14);
    for (int y = 0; y < 14; ++y)
        EXPECT_EQ (picture.getPixelAt (1, y).getAlpha(), y >= 7 ? 255 : 0) << "row " << y;

    RLevelMeter horizontal (solid (14, 2));
    widgettest::bringTo (horizontal, -15.0f);
    picture = widgettest::paintAlone (horizontal, 14, 2);
    for (int x = 0; x < 14; ++x)
        EXPECT_EQ (picture.getPixelAt (x, 1).getAlpha(), x < 7 ? 255 : 0) << "column " << x;

    RLevelMeter faded (solid (2, 14));
    faded.setFadeMode (true);
    widgettest::bringTo (faded, -15.0f);
    picture = widgettest::paintAlone (faded, 2, 14);
    // Fade mode draws the whole picture at an alpha matching the level: half the range gives about
    // 128.
    EXPECT_NEAR (picture.getPixelAt (0, 0).getAlpha(), 128, 1);
}

TEST (RLevelMeter, RangesWithoutWidthDrawADefinedPicture)
{
    // A minimum equal to the maximum (0 dB here) divides by zero in the bar and fade rules: the
    // picture shows fully at or above that level and not at all below it.
    struct Case { const char* name; bool fade; bool wide; float levelDb; int expectedAlpha; };
    const Case cases[] = {
        { "bar at the level", false, false, 0.0f, 255 },
        { "bar below", false, false, -5.0f, 0 },
        { "wide bar at the level", false, true, 0.0f, 255 },
        { "wide bar below", false, true, -5.0f, 0 },
        { "fade at the level", true, false, 0.0f, 255 },
        { "fade below", true, false, -5.0f, 0 },
    };
    for (const auto& c : cases)
    {
        RLevelMeter meter (c.wide ? solid (14, 2) : solid (2, 14));
        meter.setFadeMode (c.fade);
        widgettest::bringTo (meter, c.levelDb);
        // Set after bringTo has placed the level, making the minimum equal the 0 dB maximum.
        meter.setMinimumDb (0.0f);
        const auto picture = widgettest::paintAlone (meter, meter.getWidth(), meter.getHeight());
        EXPECT_EQ (picture.getPixelAt (1, 1).getAlpha(), c.expectedAlpha) << c.name;
    }
}

TEST (RVUMeter, ShowsTheFrameOfItsLevel)
{
    // Each frame of the strip is filled with a red value equal to its index, so the red of a
    // painted pixel shows which frame is displayed.
    RVUMeter meter (widgettest::framedStrip (100, 100, 60));
    EXPECT_EQ (meter.getFrameCount(), 60);
    EXPECT_EQ (meter.getMinimumDb(), -20.0f);
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));

    struct Case { float levelDb; int expectedFrame; };
    // The range is -20 to 0 dB over frames 0 to 59. At -10 dB, half of 59 is 29.5, and the shown
    // frame is 29. Levels at or below -20 dB show frame 0.
    const Case cases[] = { { 0.0f, 59 }, { -10.0f, 29 }, { -20.0f, 0 }, { -40.0f, 0 } };
    for (const auto& c : cases)
    {
        widgettest::bringTo (meter, c.levelDb);
        EXPECT_EQ (meter.getShownFrame(), c.expectedFrame) << c.levelDb << " dB";
        const auto picture = widgettest::paintAlone (meter, 100, 100);
        // The top and bottom rows both hold the frame's index, so exactly one whole frame fills
        // the meter.
        EXPECT_EQ (picture.getPixelAt (50, 0).getRed(), c.expectedFrame) << c.levelDb << " dB";
        EXPECT_EQ (picture.getPixelAt (50, 99).getRed(), c.expectedFrame) << c.levelDb << " dB";
    }

    meter.setFrameCount (1);
    // A count of 1 is ignored, and 60 frames remain.
    EXPECT_EQ (meter.getFrameCount(), 60);
    meter.setFrameCount (30);
    // The same strip split into 30 frames makes each frame, and so the meter, 200 rows tall.
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (0, 0, 100, 200));
}

TEST (RVUMeter, StripsWithoutWholeFramesStillDrawOneFrame)
{
    // Wider than tall: no whole frame (count 0). A count above the height: frames 0 rows high.
    RVUMeter wide (widgettest::framedStrip (30, 10, 1));
    // A single-frame strip wider than tall counts 0 whole frames, yet paints its picture and
    // reports frame 0.
    EXPECT_EQ (wide.getFrameCount(), 0);
    auto picture = widgettest::paintAlone (wide, 30, 30);
    EXPECT_EQ (picture.getPixelAt (5, 5).getAlpha(), 255);
    EXPECT_EQ (wide.getShownFrame(), 0);

    RVUMeter thin (widgettest::framedStrip (10, 1, 30));
    thin.setFrameCount (100);
    EXPECT_EQ (thin.getFrameCount(), 100);
    picture = widgettest::paintAlone (thin, 10, 10);
    // With 100 frames requested from a 30-row strip, full level still draws a single row from the
    // last real frame, whose red is 29.
    EXPECT_EQ (picture.getPixelAt (5, 0).getRed(), 29); // full level: the last one-row frame
    widgettest::bringTo (thin, -30.0f);
    picture = widgettest::paintAlone (thin, 10, 10);
    EXPECT_EQ (picture.getPixelAt (5, 0).getRed(), 0);
}
