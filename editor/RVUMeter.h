#pragma once

// RVUMeter shows the level as one square frame of a filmstrip: frames stacked top to bottom, the
// first showing the minimum and the last 0 dB. It falls like every RLevelMeter. Message thread.

#include "editor/RLevelMeter.h"

class RVUMeter : public RLevelMeter
{
public:
    // Minimum -20 dB; one frame per image width of height; the component is one frame.
    explicit RVUMeter (juce::Image image);

    // Counts below 2 are ignored.
    void setFrameCount (int newFrameCount);
    int getFrameCount() const { return frameCount; }

    // The frame the level selects, 0 to the usable frame count - 1.
    int getShownFrame() const;

    void paint (juce::Graphics& g) override;

private:
    // A strip wider than tall (count 0) or a count above its height (frames 0 rows high) is
    // shown as if it had as many frames as it can hold, at least one of at least one row.
    int usableFrameCount() const;
    int usableFrameHeight() const;

    int frameCount = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RVUMeter)
};
