#pragma once

// CLoadingComponent covers the editor while an instrument loads: a plain area in the instrument's
// colour with a spinner, the hint "Please wait..." and a progress bar. The editor shows, hides and
// colours it and writes the load's progress into it. Message thread.

#include "editor/CSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CLoadingComponent : public juce::Component
{
public:
    CLoadingComponent();
    ~CLoadingComponent() override;

    // Background c; hint and bar contrasting with it.
    void setThemeColour (juce::Colour c);
    juce::Colour getBackgroundColour() const { return backgroundColour; }

    juce::ProgressBar& getProgressBar() { return *progressBar; }
    juce::Label& getHintLabel() { return *hintLabel; }
    CSpinner& getSpinner() { return *spinner; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The load's fraction, 0 to 1; -1 shows no definite progress. The progress bar reads it by
    // reference, so it is declared before the bar.
    double progress = -1.0;

private:
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::Label> hintLabel;
    std::unique_ptr<CSpinner> spinner;
    juce::Colour backgroundColour { 0xffd3d3d3 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLoadingComponent)
};
