/*
 * Keeps one lazily created timer that calls decay on every registered meter each tick. The timer
 * starts when the first meter registers and stops when the last one leaves. The list is guarded by
 * a lock, and meters reach the instance through the static accessors.
 */
#include "editor/RLevelMeterDriver.h"

#include "editor/RLevelMeter.h"

namespace
{
// The process's one driver (message thread): set by getInstance, cleared by its destructor.
RLevelMeterDriver* driverInstance = nullptr;
} // namespace

RLevelMeterDriver* RLevelMeterDriver::getInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD // two threads could each create one
    if (driverInstance == nullptr)
        driverInstance = new RLevelMeterDriver(); // the framework deletes it at shutdown
    return driverInstance;
}

RLevelMeterDriver* RLevelMeterDriver::getInstanceWithoutCreating()
{
    return driverInstance;
}

RLevelMeterDriver::~RLevelMeterDriver()
{
    {
        const juce::ScopedLock guard (lock);
        meters.clear();
    }
    // Clearing the pointer makes a meter destroyed later find no driver rather than a deleted one.
    if (driverInstance == this)
        driverInstance = nullptr;
    stopTimer();
}

void RLevelMeterDriver::addMeter (RLevelMeter* meter)
{
    bool wasEmpty = false;
    {
        const juce::ScopedLock guard (lock);
        wasEmpty = meters.isEmpty();
    }
    if (wasEmpty)
        startTimer (kIntervalMs);

    const juce::ScopedLock guard (lock);
    meters.add (meter);
}

void RLevelMeterDriver::removeMeter (RLevelMeter* meter)
{
    bool nowEmpty = false;
    {
        const juce::ScopedLock guard (lock);
        // Walking backwards lets remove (i) run without skipping the entry that slides into its
        // place.
        for (int i = meters.size(); --i >= 0;)
            if (meters.getUnchecked (i) == meter)
                meters.remove (i);
        nowEmpty = meters.isEmpty();
    }
    if (nowEmpty)
        stopTimer();
}

int RLevelMeterDriver::getNumMeters() const
{
    const juce::ScopedLock guard (lock);
    return meters.size();
}

void RLevelMeterDriver::timerCallback()
{
    for (int i = 0;; ++i)
    {
        RLevelMeter* meter = nullptr;
        {
            const juce::ScopedLock guard (lock);
            if (i >= meters.size())
                break;
            meter = meters.getUnchecked (i);
        }
        // The lock is held only to read the i-th entry, not across decay. The size is re-read on
        // each step, so a list that shrinks during the loop ends it rather than being read past
        // its end.
        meter->decay();
    }
}
