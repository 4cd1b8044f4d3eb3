/*
 * Picks one square frame of a vertical filmstrip from the level, through the base class's
 * fractionOfRange, and draws only that frame.
 */
#include "editor/RVUMeter.h"

RVUMeter::RVUMeter (juce::Image newImage) : RLevelMeter (std::move (newImage))
{
    minDb = -20.0f;
    const int w = image.getWidth();
    // A 64 × 640 strip gives 640 / 64 = 10 frames. A zero-width image gives 0, which
    // usableFrameCount raises to 1.
    frameCount = w > 0 ? image.getHeight() / w : 0;
    setSize (w, w);
}

void RVUMeter::setFrameCount (int newFrameCount)
{
    if (newFrameCount < 2)
        return;
    frameCount = newFrameCount;
    setSize (image.getWidth(), image.getHeight() / frameCount);
    repaint();
}

int RVUMeter::usableFrameCount() const
{
    return juce::jlimit (1, juce::jmax (1, image.getHeight()), frameCount);
}

int RVUMeter::usableFrameHeight() const
{
    return image.getHeight() / usableFrameCount();
}

int RVUMeter::getShownFrame() const
{
    const int count = usableFrameCount();
    const int frameHeight = usableFrameHeight();
    if (frameHeight < 1)
        return 0;

    // 0 at the top of the range, 1 at the minimum and below.
    const float fromTop = fractionOfRange (levelDb);
    const float fraction = 1.0f - fromTop;
    const float stripHeight = (float) (image.getHeight() - frameHeight);
    // With 10 frames of 64 rows, a range of −20..0 dB and a level of −5 dB: fromTop is 0.25,
    // fraction is 0.75, and 576 × 0.75 / 64 = 6.75, so frame 6 is shown. A level of 0 dB reaches
    // frame 9.
    const int frame = (int) (stripHeight * fraction / (float) frameHeight);
    return juce::jlimit (0, count - 1, frame);
}

void RVUMeter::paint (juce::Graphics& g)
{
    const int frameHeight = usableFrameHeight();
    if (! image.isValid() || frameHeight < 1)
        return;

    g.setOpacity (1.0f);
    const int w = image.getWidth();
    g.drawImage (image, 0, 0, w, frameHeight, 0, getShownFrame() * frameHeight, w, frameHeight);
}
