#pragma once

// RFader is an image fader: a thumb picture moved along the component, value 0..1 with 1 at the
// top (vertical) or the right end (horizontal). A press on the thumb drags it; a press beside it
// jumps there at the release; a double-click returns to the default; the wheel steps it. It tells
// its delegate of every change a person makes, not of changes made through setValue without
// notification. Message thread.

#include "editor/RFaderDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class RFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    RFader();
    ~RFader() override;

    // Keeps the thumb and repaints; the component's size is the owner's.
    void setThumbImage (juce::Image newThumb);
    const juce::Image& getThumbImage() const { return thumb; }

    // Stores v limited to 0..1 unless it equals the value; non-finite values are ignored. Tells
    // the delegate when notify is set.
    void setValue (float v, bool isFinal, bool notify);
    float getValue() const { return value; }

    void setVertical (bool shouldBeVertical);
    bool isVertical() const { return vertical; }
    bool isDragging() const { return dragging; }

    void setDelegate (RFaderDelegate* newDelegate) { delegate = newDelegate; }

    // Pixels the thumb can move along the fader; 0 or less when the thumb fills it.
    int getTravel() const;
    // The thumb's top (vertical) or left edge for the current value.
    int getThumbOffset() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

private:
    juce::Image thumb;
    float value = 1.0f;
    int dragStartPixel = 0;
    bool dragging = false;
    bool vertical = true;
    const float defaultValue = 1.0f;
    RFaderDelegate* delegate = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RFader)
};
