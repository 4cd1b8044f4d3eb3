#include "editor/CSpinner.h"

#include <memory>

namespace
{
constexpr float kFullTurn = 6.2831855f;
const juce::Colour kRestingPetalColour (0x4c555555);
const juce::Colour kMovingPetalColour (0xcc555555);
} // namespace

CSpinner::ProgressPetal::ProgressPetal (juce::AffineTransform t, juce::Path p)
    : transform (t), path (std::move (p))
{
    setInterceptsMouseClicks (false, false);
}

CSpinner::ProgressPetal::~ProgressPetal() = default;

void CSpinner::ProgressPetal::paint (juce::Graphics& g)
{
    g.setColour (kMovingPetalColour);
    g.fillPath (path, transform);
}

CSpinner::CSpinner()
{
    // Steps of 0.0833 while at most a full turn: 13 angles, the last just short of the first.
    float angle = 0.0f;
    for (auto& position : positions)
    {
        position = angle;
        angle += 0.0833f;
    }
    setInterceptsMouseClicks (false, false);
    setBufferedToImage (true);
}

CSpinner::~CSpinner()
{
    stopTimer();
    // The only children are the animator's fading proxies; it holds them through safe pointers,
    // so deleting them here just ends their fades.
    deleteAllChildren();
}

void CSpinner::visibilityChanged()
{
    if (isVisible())
        startTimer (kStepMs);
    else
        stopTimer();
}

void CSpinner::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    petalWidth = w / 11.0f;
    petalHeight = h / 3.8f;
    petalX = w * 0.5f - petalWidth * 0.5f;
    petalY = h - petalHeight;
    petalPath.clear();
    petalPath.addRoundedRectangle (petalX, petalY, petalWidth, petalHeight, h / 40.0f);
}

juce::AffineTransform CSpinner::rotationAt (int positionIndex) const
{
    const float pivotX = petalWidth * 0.5f + petalX;
    const float pivotY = petalY - petalHeight / 1.1f;
    return juce::AffineTransform::rotation (positions[(size_t) positionIndex] * kFullTurn, pivotX, pivotY);
}

void CSpinner::paint (juce::Graphics& g)
{
    g.setColour (kRestingPetalColour);
    for (int i = 0; i < kNumPositions - 1; ++i)
        g.fillPath (petalPath, rotationAt (i));
}

void CSpinner::timerCallback()
{
    currentPosition = currentPosition < kNumPositions - 1 ? currentPosition + 1 : 1;

    // The petal shows for a moment; the animator fades an image of it while the petal goes.
    auto petal = std::make_unique<ProgressPetal> (rotationAt (currentPosition), petalPath);
    addAndMakeVisible (*petal);
    petal->setBounds (getLocalBounds());
    if (petal->isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut (petal.get(), kFadeMs);
}
