#pragma once

// CSpinner is the busy indicator of the loading overlay: a faint ring of 12 petals, and a bright
// petal stepping one position every 75 ms and fading over 500 ms. Its timer runs while it is
// visible. The fading petals are proxies that the framework's animator owns and adds as children;
// the spinner never owns them. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class CSpinner : public juce::Component, private juce::Timer
{
public:
    static constexpr int kNumPositions = 13; // the last lies on top of the first
    static constexpr int kStepMs = 75;
    static constexpr int kFadeMs = 500;

    CSpinner();
    ~CSpinner() override;

    int getCurrentPosition() const { return currentPosition; }
    const std::array<float, kNumPositions>& getPositions() const { return positions; }
    // One step of the animation, as the timer does it.
    void step() { timerCallback(); }
    bool isSpinning() const { return isTimerRunning(); }

    void visibilityChanged() override;
    // Petal geometry for the new size.
    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    // The moving petal: shown for a moment, then faded out by the animator as it goes.
    class ProgressPetal : public juce::Component
    {
    public:
        ProgressPetal (juce::AffineTransform transform, juce::Path path);
        ~ProgressPetal() override;
        void paint (juce::Graphics& g) override;

    private:
        juce::AffineTransform transform;
        juce::Path path;
    };

    void timerCallback() override;
    juce::AffineTransform rotationAt (int positionIndex) const;

    float petalWidth = 0.0f;
    float petalHeight = 0.0f;
    float petalX = 0.0f;
    float petalY = 0.0f;
    juce::Path petalPath;
    int currentPosition = 0;
    std::array<float, kNumPositions> positions {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CSpinner)
};
