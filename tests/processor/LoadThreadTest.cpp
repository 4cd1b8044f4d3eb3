// The load thread: its jobs one at a time in order on a thread of its own, the ones not started
// dropped on request, and a destruction that waits for the running job rather than cutting it off.

#include "processor/LoadThread.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A job that says when it has started and then waits for its gate; finished is set as it ends.
struct HeldJob
{
    std::function<void()> job()
    {
        return [this]
        {
            started.signal();
            gate.wait (-1);
            finished = true;
        };
    }

    juce::WaitableEvent started, gate;
    std::atomic<bool> finished { false };
};
} // namespace

TEST (LoadThreadTest, RunsItsJobsOneAtATimeInOrderOnItsOwnThreadAndCountsEachUntilItReturns)
{
    LoadThread loadThread;
    HeldJob first;
    std::vector<int> order;                 // written on the load thread only
    std::vector<std::thread::id> threads;
    loadThread.addJob (first.job());
    for (int i = 1; i <= 3; ++i)
        loadThread.addJob ([&, i] { order.push_back (i); threads.push_back (std::this_thread::get_id()); });

    ASSERT_TRUE (first.started.wait (20000));
    EXPECT_EQ (loadThread.getNumJobs(), 4) << "the running job and the three behind it";
    EXPECT_TRUE (order.empty()) << "nothing runs beside the running job";
    first.gate.signal();
    ASSERT_TRUE (proctest::pumpUntil ([&] { return loadThread.getNumJobs() == 0; }));
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));
    ASSERT_EQ (threads.size(), 3u);
    EXPECT_NE (threads[0], std::this_thread::get_id());
    EXPECT_EQ (threads[0], threads[2]);
}

TEST (LoadThreadTest, DroppingTakesTheJobsNotStartedAndWaitsForTheRunningOneAsLongAsAsked)
{
    LoadThread loadThread;
    HeldJob running;
    std::atomic<bool> droppedRan { false };
    const auto held = std::make_shared<int> (0);   // what the dropped job holds
    loadThread.addJob (running.job());
    loadThread.addJob ([&droppedRan, held] { droppedRan = true; });
    ASSERT_TRUE (running.started.wait (20000));

    EXPECT_FALSE (loadThread.dropQueuedJobs (0)) << "the running job is not waited for at 0";
    EXPECT_EQ (held.use_count(), 1) << "the dropped job is gone with what it held";
    EXPECT_EQ (loadThread.getNumJobs(), 1);

    // Released from another thread while this one waits without limit.
    std::thread releaser ([&] { running.gate.signal(); });
    EXPECT_TRUE (loadThread.dropQueuedJobs (-1));
    releaser.join();
    EXPECT_TRUE (running.finished) << "it returned only once the running job had ended";
    EXPECT_EQ (loadThread.getNumJobs(), 0);

    // Jobs added afterwards run as before; the dropped one never does.
    std::atomic<bool> laterRan { false };
    loadThread.addJob ([&] { laterRan = true; });
    ASSERT_TRUE (proctest::pumpUntil ([&] { return loadThread.getNumJobs() == 0; }));
    EXPECT_TRUE (laterRan);
    EXPECT_FALSE (droppedRan);
    EXPECT_TRUE (loadThread.dropQueuedJobs (0)) << "nothing runs";
}

TEST (LoadThreadTest, DestructionDropsTheJobsNotStartedAndWaitsForTheRunningOneToEnd)
{
    auto loadThread = std::make_unique<LoadThread>();
    HeldJob running;
    std::atomic<bool> droppedRan { false };
    const auto held = std::make_shared<int> (0);
    loadThread->addJob (running.job());
    loadThread->addJob ([&droppedRan, held] { droppedRan = true; });
    ASSERT_TRUE (running.started.wait (20000));

    bool runningEndedFirst = false;
    std::thread host ([&]
    {
        loadThread.reset();
        runningEndedFirst = running.finished.load();
    });
    // The destruction has begun once the queued job is gone; the running one is still held.
    EXPECT_TRUE (proctest::pumpUntil ([&] { return held.use_count() == 1; }));
    running.gate.signal();
    host.join();
    EXPECT_TRUE (runningEndedFirst) << "the running job ran to its end before the destruction returned";
    EXPECT_FALSE (droppedRan);
}
