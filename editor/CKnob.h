#pragma once

// CKnob is a rotary slider drawn from a filmstrip: square frames side by side or top to bottom,
// one per step of the value, copied one to one. Without a filmstrip it is a plain light-grey
// area. Value, dragging and listeners are the framework slider's. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class CKnob : public juce::Slider
{
public:
    CKnob();
    ~CKnob() override;

    // Square frames along the longer side of the image; the component becomes one frame.
    void setFilmstrip (juce::Image image);
    // Counts below 1 are ignored; the frames divide the strip's length by the count.
    void setFrameCount (int newFrameCount);

    int getFrameCount() const { return frameCount; }
    bool isVerticalStrip() const { return verticalStrip; }

    // The frame the value selects.
    int getShownFrame();

    void paint (juce::Graphics& g) override;

private:
    juce::Image filmstrip;
    int frameCount = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    bool verticalStrip = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CKnob)
};
