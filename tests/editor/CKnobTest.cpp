/*
 * Tests CKnob, a rotary slider drawn from a filmstrip image: its fixed range and style, the frame
 * a value selects, how the frame count slices the strip and sizes the knob, and the grey it paints
 * with no strip. The painted checks rely on frame n of each widgettest::framedStrip having red
 * value n.
 */
#include "editor/CKnob.h"
#include "tests/editor/WidgetTestSupport.h"

#include <gtest/gtest.h>

TEST (CKnob, IsARotarySliderWithoutTextBox)
{
    CKnob knob;
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 1.0);
    EXPECT_EQ (knob.getInterval(), 0.0);
}

TEST (CKnob, ShowsTheFrameOfItsValue)
{
    struct Case { const char* name; bool horizontal; double value; int expectedFrame; };
    // The expected frames fit floor(value × 64) − 1, held at 0: 0.5 gives 32 − 1 = 31, 2/64 gives
    // 2 − 1 = 1, and just under 2/64 gives 0.
    const Case cases[] = {
        { "zero", false, 0.0, 0 },
        { "just under 2/64", false, 2.0 / 64.0 - 1.0e-9, 0 },
        { "2/64", false, 2.0 / 64.0, 1 },
        { "half", false, 0.5, 31 },
        { "just under the top", false, 1.0 - 1.0e-9, 62 },
        { "top", false, 1.0, 63 },
        { "half, side by side", true, 0.5, 31 },
        { "top, side by side", true, 1.0, 63 },
    };
    for (const auto& c : cases)
    {
        CKnob knob;
        // Loading a strip by itself sizes the knob to one frame, here 20 × 20, with no setSize
        // call.
        knob.setFilmstrip (widgettest::framedStrip (20, 20, 64, c.horizontal));
        EXPECT_EQ (knob.getFrameCount(), 64) << c.name;
        EXPECT_EQ (knob.isVerticalStrip(), ! c.horizontal) << c.name;
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, 20, 20)) << c.name;

        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (knob.getShownFrame(), c.expectedFrame) << c.name;
        const auto picture = widgettest::paintAlone (knob, 20, 20);
        EXPECT_EQ (picture.getPixelAt (0, 0).getRed(), c.expectedFrame) << c.name;
        EXPECT_EQ (picture.getPixelAt (19, 19).getRed(), c.expectedFrame) << c.name;
    }
}

TEST (CKnob, FrameCountDividesTheStrip)
{
    struct Case { const char* name; juce::Image strip; int count; int expectedCount; juce::Rectangle<int> expectedBounds; };
    // A 40 × 40 frame repeated 30 times makes a 40 × 1200 strip; split in 20, each frame is 1200 /
    // 20 = 60 tall, and the 80-wide side-by-side strip split in 4 gives frames 20 wide. Without a
    // strip the count is kept but the bounds stay empty.
    const Case cases[] = {
        { "40 x 1200 in 30", widgettest::framedStrip (40, 40, 30), 30, 30, { 0, 0, 40, 40 } },
        { "40 x 1200 in 20", widgettest::framedStrip (40, 40, 30), 20, 20, { 0, 0, 40, 60 } },
        { "side by side in 4", widgettest::framedStrip (10, 10, 8, true), 4, 4, { 0, 0, 20, 10 } },
        { "count 0 ignored", widgettest::framedStrip (40, 40, 30), 0, 30, { 0, 0, 40, 40 } },
        { "no filmstrip", juce::Image(), 5, 5, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        CKnob knob;
        knob.setFilmstrip (c.strip);
        knob.setFrameCount (c.count);
        EXPECT_EQ (knob.getFrameCount(), c.expectedCount) << c.name;
        EXPECT_EQ (knob.getBounds(), c.expectedBounds) << c.name;
    }
}

TEST (CKnob, WithoutFilmstripPaintsLightGrey)
{
    CKnob knob;
    knob.setFilmstrip (juce::Image());
    EXPECT_EQ (knob.getFrameCount(), 0);
    knob.setSize (30, 30);
    const auto picture = widgettest::paintAlone (knob, 30, 30);
    EXPECT_EQ (picture.getPixelAt (15, 15), juce::Colour (0xffd3d3d3));
}
