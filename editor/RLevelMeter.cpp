#include "editor/RLevelMeter.h"

#include "editor/RLevelMeterDriver.h"

#include <cmath>

RLevelMeter::RLevelMeter (juce::Image newImage)
{
    setImage (std::move (newImage));
    setLevel (0.0f);
    setOpaque (false);
    RLevelMeterDriver::getInstance()->addMeter (this);
}

RLevelMeter::~RLevelMeter()
{
    // The driver may already be gone when the framework shuts down before the panel does.
    if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        driver->removeMeter (this);
}

void RLevelMeter::setImage (juce::Image newImage)
{
    image = std::move (newImage);
    setSize (image.getWidth(), image.getHeight());
    horizontal = image.getHeight() < image.getWidth();
    repaint();
}

void RLevelMeter::setFadeMode (bool shouldFade)
{
    fadeMode = shouldFade;
    repaint();
}

void RLevelMeter::setMinimumDb (float newMinDb)
{
    if (! std::isfinite (newMinDb))
        return;
    minDb = newMinDb;
    repaint();
}

void RLevelMeter::setMaximumDb (float newMaxDb)
{
    if (! std::isfinite (newMaxDb) || ! (maxDb > minDb))
        return;
    maxDb = newMaxDb;
    repaint();
}

void RLevelMeter::setLevel (float newLevelDb)
{
    if (newLevelDb > levelDb) // also false for NaN
    {
        levelDb = newLevelDb;
        repaint();
    }
}

float RLevelMeter::gainToDb (float gain)
{
    return gain > 0.0f ? juce::jmax (kSilenceDb, 20.0f * std::log10 (gain)) : kSilenceDb;
}

void RLevelMeter::setLevelFromGain (float gain) { setLevel (gainToDb (gain)); }

void RLevelMeter::decay()
{
    if (levelDb >= minDb)
    {
        levelDb -= 1.0f;
        repaint();
    }
}

float RLevelMeter::fractionOfRange (float numeratorDb) const
{
    const float range = minDb - maxDb;
    if (range == 0.0f)
        return levelDb >= maxDb ? 0.0f : 1.0f;
    const float fraction = std::abs (numeratorDb / range);
    return std::isfinite (fraction) ? juce::jmin (fraction, 1.0f) : 1.0f;
}

void RLevelMeter::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    const int w = image.getWidth();
    const int h = image.getHeight();
    g.setOpacity (1.0f);

    if (fadeMode)
    {
        // Full at 0 dB, gone at the minimum and below; a minimum of 0 dB shows the picture
        // exactly while the level is at or above it.
        float opacity = levelDb >= 0.0f ? 1.0f : 0.0f;
        if (minDb != 0.0f)
        {
            const float ratio = std::abs (levelDb / minDb);
            opacity = std::isfinite (ratio) ? 1.0f - juce::jmin (ratio, 1.0f) : 0.0f;
        }
        g.setOpacity (opacity);
        g.drawImageAt (image, 0, 0);
        return;
    }

    if (horizontal)
    {
        // fractionOfRange counts from the top of the range; this bar grows from the left.
        const float fraction = minDb == maxDb ? 1.0f - fractionOfRange (0.0f) : fractionOfRange (minDb - levelDb);
        const int shownWidth = (int) ((float) w * fraction);
        if (shownWidth > 0)
            g.drawImage (image, 0, 0, shownWidth, h, 0, 0, shownWidth, h);
        return;
    }

    const int top = (int) ((float) h * fractionOfRange (levelDb));
    if (top < h)
        g.drawImage (image, 0, top, w, h - top, 0, top, w, h - top);
}
