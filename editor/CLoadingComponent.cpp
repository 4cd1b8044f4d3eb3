/*
 * Builds the loading overlay's three children once and lays them out in a column; setThemeColour
 * recolours background, hint and bar from one colour.
 */
#include "editor/CLoadingComponent.h"

CLoadingComponent::CLoadingComponent()
{
    setOpaque (false);

    progressBar = std::make_unique<juce::ProgressBar> (progress);
    addAndMakeVisible (*progressBar);

    hintLabel = std::make_unique<juce::Label> ("Hint", "Please wait...");
    hintLabel->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*hintLabel);

    spinner = std::make_unique<CSpinner>();
    addAndMakeVisible (*spinner);
}

CLoadingComponent::~CLoadingComponent() = default;

void CLoadingComponent::setThemeColour (juce::Colour c)
{
    backgroundColour = c;
    hintLabel->setColour (juce::Label::textColourId, c.contrasting (0.7f));
    progressBar->setColour (juce::ProgressBar::foregroundColourId, c.contrasting (0.5f));
    // The bar's track takes the background colour, so only its filled part stands out.
    progressBar->setColour (juce::ProgressBar::backgroundColourId, c);
    repaint();
}

void CLoadingComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void CLoadingComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // In a 400 x 300 area the spinner sits at (175, 87), the label starts at y 147 and the bar at
    // y 207, 300 wide; jmax keeps the bar's width at 0 below 100 pixels.
    spinner->setBounds ((w - 50) / 2, (h - 125) / 2, 50, 50);
    hintLabel->setBounds (0, spinner->getBottom() + 10, w, 50);
    progressBar->setBounds (50, hintLabel->getBottom() + 10, juce::jmax (0, w - 100), 25);
}
