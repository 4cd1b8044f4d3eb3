/*
 * Draws a slider as one frame of a filmstrip image, chosen by its value. setFilmstrip derives
 * square frames from the image's shorter side, and the frame count from how many fit along the
 * longer side. setFrameCount instead divides the strip evenly by a given count, so frames may stop
 * being square; it works from the current image, so it comes after setFilmstrip. paint copies the
 * frame getShownFrame picks, one to one, at the component's top left.
 */
#include "editor/CKnob.h"

#include <cmath>

CKnob::CKnob()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, 0.0);
}

CKnob::~CKnob() = default;

void CKnob::setFilmstrip (juce::Image image)
{
    filmstrip = std::move (image);
    if (filmstrip.isValid())
    {
        const int w = filmstrip.getWidth();
        const int h = filmstrip.getHeight();
        // A 64 x 640 image is vertical with ten 64 x 64 frames; a square image counts as one
        // vertical frame.
        verticalStrip = ! (w > h);
        frameWidth = verticalStrip ? w : h;
        frameHeight = frameWidth;
        frameCount = verticalStrip ? h / w : w / h;
        setSize (frameWidth, frameHeight);
    }
    else
    {
        frameCount = frameWidth = frameHeight = 0;
    }
    repaint();
}

void CKnob::setFrameCount (int newFrameCount)
{
    if (newFrameCount < 1)
        return;

    frameCount = newFrameCount;
    const int w = filmstrip.getWidth(); // 0 without a filmstrip: nothing to divide
    const int h = filmstrip.getHeight();
    // A 64 x 640 strip with a count of 20 gives frames of 64 x 32.
    frameWidth = verticalStrip ? w : w / frameCount;
    frameHeight = verticalStrip ? h / frameCount : h;
    setSize (frameWidth, frameHeight);
    repaint();
}

int CKnob::getShownFrame()
{
    if (frameCount < 1)
        return 0;

    // Frame 0 covers the proportions below 2 / count, each later frame the next 1 / count, and
    // the last one shows only at the maximum.
    const double proportion = valueToProportionOfLength (getValue());
    // With the 0 to 1 range the constructor sets and 10 frames, a value of 0.25 gives step 2.5 and
    // frame 1, and 1.0 gives step 10 and frame 9.
    const double span = getMaximum() / (double) frameCount;
    const double step = proportion / span;
    if (! std::isfinite (step) || step < 1.0)
        return 0;
    return juce::jmin (frameCount - 1, (int) step - 1);
}

void CKnob::paint (juce::Graphics& g)
{
    if (! filmstrip.isValid())
    {
        g.fillAll (juce::Colour (0xffd3d3d3));
        return;
    }
    // A count larger than the strip's length leaves a frame of zero height or width; nothing is
    // drawn then.
    if (frameCount < 1 || frameWidth < 1 || frameHeight < 1)
        return;

    const int frame = getShownFrame();
    const int sourceX = verticalStrip ? 0 : frame * frameWidth;
    const int sourceY = verticalStrip ? frame * frameHeight : 0;
    g.setOpacity (1.0f);
    g.drawImage (filmstrip, 0, 0, frameWidth, frameHeight, sourceX, sourceY, frameWidth, frameHeight);
}
