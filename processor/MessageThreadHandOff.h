#pragma once

// MessageThreadHandOff lets the load job run work on the message thread and wait for it to
// finish, the way a blocking call onto the message thread would, except that the processor's
// destruction can cancel it: cancelling releases the waiting job at once, work that has not
// started by then never runs, and no hand-over is accepted afterwards. The work itself never
// blocks the message thread: it may finish later (after an asynchronous dialog) by calling the
// completion it is given. It owns only the hand-over in progress.

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

class MessageThreadHandOff
{
public:
    // The work receives the function that finishes the hand-over; it calls it on the message
    // thread, at once or later.
    using Work = std::function<void (std::function<void()> finish)>;

    // Any thread but the message thread. Posts work to the message thread and waits until it
    // finishes (true) or the hand-over is cancelled (false). Also false, without waiting, after
    // cancelAll or when there is no message thread to post to.
    bool runAndWait (Work work);

    // Message thread. Cancels the hand-over in progress and refuses every later one.
    void cancelAll();

    bool isCancelled() const;

private:
    struct Exchange
    {
        juce::CriticalSection lock;   // held while the work starts, so cancelling waits for that
        bool cancelled = false;
        bool finished = false;
        juce::WaitableEvent done { true };
    };

    mutable std::mutex lock;
    std::shared_ptr<Exchange> current;
    bool cancelled = false;
};
