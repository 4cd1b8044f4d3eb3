/*
 * Tests the loading overlay and its CSpinner: where the spinner, hint label and progress bar sit,
 * the grey start state, the text and bar colours a theme colour picks, the spinner's twelve-step
 * cycle and its tie to visibility, and deleting the overlay while the desktop animator still fades
 * petal images hanging off the spinner. Only the last test needs a shown window, since fades start
 * only on screen.
 */
#include "editor/CLoadingComponent.h"
#include "tests/editor/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

TEST (CLoadingComponent, LaysOutSpinnerHintAndBar)
{
    CLoadingComponent overlay;
    overlay.setSize (600, 250);
    // At 600 × 250 the parts stack with 10-pixel gaps: spinner 62 to 112, label 122 to 172, bar
    // from 182; the spinner is centred at (600 − 50) / 2 = 275 and the bar is inset 50 on each
    // side, 600 − 100 = 500 wide.
    EXPECT_EQ (overlay.getSpinner().getBounds(), juce::Rectangle<int> (275, 62, 50, 50));
    EXPECT_EQ (overlay.getHintLabel().getBounds(), juce::Rectangle<int> (0, 122, 600, 50));
    EXPECT_EQ (overlay.getProgressBar().getBounds(), juce::Rectangle<int> (50, 182, 500, 25));

    // Too small for the layout: no negative sizes.
    overlay.setSize (40, 20);
    // Insetting 50 from each side of 40 pixels would leave −60, so the width must be held at 0.
    EXPECT_EQ (overlay.getProgressBar().getWidth(), 0);
}

TEST (CLoadingComponent, StartsGreyWithoutDefiniteProgress)
{
    CLoadingComponent overlay;
    overlay.setSize (600, 250);
    EXPECT_EQ (overlay.progress, -1.0);
    EXPECT_FALSE (overlay.isOpaque());
    EXPECT_EQ (overlay.getHintLabel().getName(), "Hint");
    EXPECT_EQ (overlay.getHintLabel().getText(), "Please wait...");
    EXPECT_EQ (overlay.getHintLabel().getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (overlay.getBackgroundColour(), juce::Colour (0xffd3d3d3));
    const auto picture = widgettest::paintAlone (overlay, 600, 250);
    EXPECT_EQ (picture.getPixelAt (5, 5), juce::Colour (0xffd3d3d3));
}

TEST (CLoadingComponent, ThemeColourContrastsTheText)
{
    struct Case { const char* name; juce::Colour theme; bool expectLightText; };
    const Case cases[] = {
        { "dark", juce::Colour (0xff1a2030), true },
        { "light", juce::Colour (0xfff4efe0), false },
    };
    for (const auto& c : cases)
    {
        CLoadingComponent overlay;
        overlay.setThemeColour (c.theme);
        EXPECT_EQ (overlay.getBackgroundColour(), c.theme) << c.name;
        const auto text = overlay.getHintLabel().findColour (juce::Label::textColourId);
        const auto bar = overlay.getProgressBar().findColour (juce::ProgressBar::foregroundColourId);
        // Brightness above one half counts as light, so a dark theme must get light text and bar
        // and a light theme dark ones, while the bar's background simply takes the theme colour.
        EXPECT_EQ (text.getPerceivedBrightness() > 0.5f, c.expectLightText) << c.name;
        EXPECT_EQ (bar.getPerceivedBrightness() > 0.5f, c.expectLightText) << c.name;
        EXPECT_EQ (overlay.getProgressBar().findColour (juce::ProgressBar::backgroundColourId), c.theme) << c.name;
    }
}

TEST (CSpinner, StepsRoundTwelvePositionsAndNeverBackToTheFirst)
{
    CSpinner spinner;
    spinner.setSize (50, 50);
    const auto& positions = spinner.getPositions();
    EXPECT_EQ (positions[0], 0.0f);
    EXPECT_NEAR (positions[12], 0.9996f, 1.0e-5f);

    // Twelve steps from the start reach position 12; the next wraps to 1, so position 0 is only
    // ever the starting point.
    for (int tick = 1; tick <= 12; ++tick)
        spinner.step();
    EXPECT_EQ (spinner.getCurrentPosition(), 12);
    spinner.step();
    EXPECT_EQ (spinner.getCurrentPosition(), 1);
    for (int tick = 0; tick < 40; ++tick)
    {
        spinner.step();
        EXPECT_NE (spinner.getCurrentPosition(), 0);
    }
    // Not showing: the moving petal just goes; nothing is left behind.
    EXPECT_EQ (spinner.getNumChildComponents(), 0);
}

TEST (CSpinner, SpinsWhileVisible)
{
    CLoadingComponent overlay;
    EXPECT_TRUE (overlay.getSpinner().isSpinning());
    overlay.getSpinner().setVisible (false);
    EXPECT_FALSE (overlay.getSpinner().isSpinning());
    overlay.getSpinner().setVisible (true);
    EXPECT_TRUE (overlay.getSpinner().isSpinning());
}

TEST (CLoadingComponent, DeletedWhilePetalsFade)
{
    // The animator fades images of the moving petals as children of the spinner; the overlay may
    // go at any point of those fades.
    widgettest::ShownWindow window (600, 250);
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (int round = 0; round < 40; ++round)
    {
        auto overlay = std::make_unique<CLoadingComponent>();
        window.addAndMakeVisible (*overlay);
        overlay->setBounds (window.getLocalBounds());
        // Each round steps round % 7 + 1 times, between 1 and 7, so deletion meets fades at
        // different stages.
        for (int tick = 0; tick <= round % 7; ++tick)
            overlay->getSpinner().step();
        // Stepping a shown spinner hands a petal fade to the desktop animator, so one must be
        // running here.
        EXPECT_TRUE (animator.isAnimating());
        if (round % 3 == 0) // let the fades advance a step first
        {
            auto& spinner = overlay->getSpinner();
            EXPECT_TRUE (widgettest::pumpUntil ([&] {
                return spinner.getNumChildComponents() > 0 && spinner.getChildComponent (0)->getAlpha() < 1.0f;
            }));
        }
        overlay.reset();
    }
    // The fades whose proxies went with their spinners end by themselves.
    EXPECT_TRUE (widgettest::pumpUntil ([&] { return ! animator.isAnimating(); }));
    // Every overlay was deleted, so the window is left with no children.
    EXPECT_EQ (window.getNumChildComponents(), 0);
}
