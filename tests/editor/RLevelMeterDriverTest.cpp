/*
 * Checks the RLevelMeterDriver singleton. Meters register with it when constructed and leave when
 * destroyed, and its timer runs only while it lists a meter. Each timer tick decays every listed
 * entry once, so a meter listed twice decays twice.
 */
#include "editor/RLevelMeterDriver.h"
#include "editor/RLevelMeter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Stands for a player panel: it owns its meters.
struct Panel
{
    // Each meter uses a 2 x 14 picture; construction alone is what registers it with the driver.
    explicit Panel (int numMeters)
    {
        for (int i = 0; i < numMeters; ++i)
            meters.push_back (std::make_unique<RLevelMeter> (juce::Image (juce::Image::ARGB, 2, 14, true)));
    }
    std::vector<std::unique_ptr<RLevelMeter>> meters;
};
} // namespace

TEST (RLevelMeterDriver, RunsExactlyWhileAMeterExists)
{
    // Requires that no meter from an earlier test is still alive.
    auto* driver = RLevelMeterDriver::getInstance();
    ASSERT_EQ (driver->getNumMeters(), 0);
    EXPECT_FALSE (driver->isTimerRunning());

    auto first = std::make_unique<Panel> (2);
    EXPECT_TRUE (driver->isTimerRunning());
    auto second = std::make_unique<Panel> (1);
    EXPECT_EQ (driver->getNumMeters(), 3);

    first.reset();
    EXPECT_TRUE (driver->isTimerRunning());
    EXPECT_EQ (driver->getNumMeters(), 1);
    second.reset();
    EXPECT_FALSE (driver->isTimerRunning());
    // The singleton survives while empty; getInstance returns the same object again.
    EXPECT_EQ (RLevelMeterDriver::getInstance(), driver);
}

TEST (RLevelMeterDriver, EachTickLowersEveryEntryOnce)
{
    Panel panel (2);
    auto* driver = RLevelMeterDriver::getInstance();
    driver->addMeter (panel.meters[0].get()); // listed twice: removal takes both entries
    // A direct call stands in for one timer tick.
    driver->timerCallback();
    // Listed twice, meter 0 drops two 1 dB steps from 0 dB, while meter 1 drops one.
    EXPECT_EQ (panel.meters[0]->getLevelDb(), -2.0f);
    EXPECT_EQ (panel.meters[1]->getLevelDb(), -1.0f);

    driver->removeMeter (panel.meters[0].get());
    // One removal drops both entries of meter 0, leaving only meter 1.
    EXPECT_EQ (driver->getNumMeters(), 1);
    driver->addMeter (panel.meters[0].get()); // its destructor removes it again
}
