/*
 * Blocks the calling thread until posted work finishes on the message thread. The waiter, the
 * posted call, its completion and cancelAll all reach one shared Exchange. The outer mutex guards
 * the refusal flag and the exchange in flight.
 */
#include "processor/MessageThreadHandOff.h"

bool MessageThreadHandOff::runAndWait (Work work)
{
    jassert (! juce::MessageManager::existsAndIsCurrentThread()); // waiting there would never end

    auto exchange = std::make_shared<Exchange>();
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (cancelled)
            return false;
        current = exchange;
    }

    const bool posted = juce::MessageManager::callAsync ([exchange, work = std::move (work)]
    {
        // The lock is held through the whole work call, so cancelAll either marks the exchange
        // first and the work is skipped, or waits for work to return.
        const juce::ScopedLock starting (exchange->lock);
        if (exchange->cancelled)
            return;
        work ([exchange]
        {
            const juce::ScopedLock finishing (exchange->lock);
            exchange->finished = true;
            exchange->done.signal();
        });
    });

    // When nothing was posted, nothing waits, and finished stays false.
    if (posted)
        exchange->done.wait (-1);

    {
        const std::lock_guard<std::mutex> guard (lock);
        current.reset();
    }

    const juce::ScopedLock reading (exchange->lock);
    return exchange->finished && ! exchange->cancelled;
}

void MessageThreadHandOff::cancelAll()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    if (current != nullptr)
    {
        const juce::ScopedLock cancelling (current->lock);
        current->cancelled = true;
        current->done.signal();
    }
}

bool MessageThreadHandOff::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}
