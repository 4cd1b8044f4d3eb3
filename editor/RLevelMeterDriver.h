#pragma once

// RLevelMeterDriver is the one timer of the process that lets every meter fall: every 50 ms it
// calls decay on each registered meter. It runs exactly while at least one meter is registered.
// It does not own the meters (they register and unregister themselves). The framework deletes it
// at shutdown. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class RLevelMeter;

class RLevelMeterDriver : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    static constexpr int kIntervalMs = 50;

    // Message thread. The one instance, created on first use.
    static RLevelMeterDriver* getInstance();
    // The instance if one exists, without creating it.
    static RLevelMeterDriver* getInstanceWithoutCreating();

    ~RLevelMeterDriver() override;

    void addMeter (RLevelMeter* meter);
    // Removes every occurrence; stops the timer when no meter is left.
    void removeMeter (RLevelMeter* meter);
    int getNumMeters() const;

    void timerCallback() override;

private:
    RLevelMeterDriver() = default;

    juce::CriticalSection lock;
    juce::Array<RLevelMeter*> meters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLevelMeterDriver)
};
