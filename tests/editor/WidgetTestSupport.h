#pragma once

// Fixtures for the widget tests: pictures with a different colour per row or per frame, so a
// rendered pixel tells which part of a picture was drawn; a meter brought to a level; synthetic
// mouse events; a component on the desktop for what needs to be showing, and the keyboard focus
// given to one of its children. The message pump and the processors are the processor tests'
// (proctest).

#include "editor/RLevelMeter.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace widgettest
{
using proctest::pumpUntil;

// Brings the meter's level to exactly levelDb (levels only rise through setLevel; decay lowers).
inline void bringTo (RLevelMeter& meter, float levelDb)
{
    const float minDb = meter.getMinimumDb();
    meter.setMinimumDb (-1000.0f);
    while (meter.getLevelDb() >= -200.0f)
        meter.decay();
    meter.setMinimumDb (minDb);
    meter.setLevel (levelDb);
}

// Opaque picture of width x (frameHeight * frames) whose frame i is filled with red = i, green =
// 255 - i, blue = 40 (frames stacked top to bottom), or side by side when horizontal.
inline juce::Image framedStrip (int frameWidth, int frameHeight, int frames, bool horizontal = false)
{
    const int w = horizontal ? frameWidth * frames : frameWidth;
    const int h = horizontal ? frameHeight : frameHeight * frames;
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    for (int i = 0; i < frames; ++i)
    {
        g.setColour (juce::Colour ((juce::uint8) i, (juce::uint8) (255 - i), (juce::uint8) 40));
        if (horizontal)
            g.fillRect (i * frameWidth, 0, frameWidth, frameHeight);
        else
            g.fillRect (0, i * frameHeight, frameWidth, frameHeight);
    }
    return image;
}

// What the component paints by itself (children too) on a transparent picture of its size.
inline juce::Image paintAlone (juce::Component& component, int width, int height)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                                    juce::Point<float> downPosition, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, downPosition, now, clicks, position != downPosition);
}

// Gives component the keyboard focus and waits (pumping, at most 10 s) until it has it. The
// framework grants it only while the display's input focus is on the component's window, and
// that focus is one for every client of the display, where the tests run in parallel: another
// test may take it between this grab and the framework's check, so the grab is repeated while
// waiting. Once granted, the component keeps it until this thread dispatches the next message
// (the framework learns of a loss only from a focus event), so what the caller checks right
// after sees it focused.
inline ::testing::AssertionResult takeKeyboardFocus (juce::Component& component)
{
    const bool focused = pumpUntil ([&component]
    {
        if (! component.hasKeyboardFocus (false))
            component.grabKeyboardFocus();
        return component.hasKeyboardFocus (false);
    }, 10000);
    if (focused)
        return ::testing::AssertionSuccess();

    const auto* peer = component.getPeer();
    const auto* holder = juce::Component::getCurrentlyFocusedComponent();
    return ::testing::AssertionFailure()
           << "no keyboard focus after 10 s: the component is " << (component.isShowing() ? "" : "not ") << "showing, its window "
           << (peer == nullptr ? "has no peer" : peer->isFocused() ? "has the display's focus" : "does not have the display's focus")
           << ", the focused component is " << (holder == nullptr ? "none" : "another one")
           << ", the process is " << (juce::Process::isForegroundProcess() ? "" : "not ") << "in the foreground";
}

// A plain top-level component on the desktop, so that what it holds is showing.
class ShownWindow : public juce::Component
{
public:
    ShownWindow (int width, int height)
    {
        setSize (width, height);
        addToDesktop (0);
        setVisible (true);
    }
    ~ShownWindow() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};
} // namespace widgettest
