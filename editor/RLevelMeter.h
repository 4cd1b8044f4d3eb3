#pragma once

// RLevelMeter shows one output level with a picture: as a bar that grows from the bottom (or from
// the left, for a picture wider than tall) or, in fade mode, as the whole picture becoming more
// opaque with the level. It holds the level shown and lets it fall 1 dB per tick of the process's
// RLevelMeterDriver; it does not read the processor (the editor raises it). Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter : public juce::Component
{
public:
    static constexpr float kSilenceDb = -100.0f; // what a gain of 0 or less reads as

    // 20 log10 (gain), not below kSilenceDb (also for a gain of 0 or less, or NaN).
    static float gainToDb (float gain);

    // Registers with the process's meter driver; the meter starts at 0 dB and falls from there.
    explicit RLevelMeter (juce::Image image);
    ~RLevelMeter() override;

    // Keeps the picture and takes its size (the position stays); wider than tall makes it horizontal.
    void setImage (juce::Image newImage);
    void setFadeMode (bool shouldFade);
    void setMinimumDb (float newMinDb);
    // Ignored unless the maximum held now is above the minimum.
    void setMaximumDb (float newMaxDb);
    // Raises only: a level at or below the one shown is ignored.
    void setLevel (float newLevelDb);
    // gainToDb, then as setLevel.
    void setLevelFromGain (float gain);
    // One step of the fall: 1 dB lower while the level is at or above the minimum.
    void decay();

    const juce::Image& getImage() const { return image; }
    bool isFadeMode() const { return fadeMode; }
    bool isHorizontal() const { return horizontal; }
    float getMinimumDb() const { return minDb; }
    float getMaximumDb() const { return maxDb; }
    float getLevelDb() const { return levelDb; }

    void paint (juce::Graphics& g) override;

protected:
    // |numerator / (minDb - maxDb)| limited to 0..1: how much of the picture the level cuts away
    // from the top. A range without width (minimum = maximum) has no such ratio: then nothing is
    // cut away at or above that level and everything below it, whatever the numerator.
    float fractionOfRange (float numeratorDb) const;

    juce::Image image;
    bool fadeMode = false;
    float minDb = -30.0f;
    float maxDb = 0.0f;
    float levelDb = -30.0f;
    bool horizontal = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLevelMeter)
};
