/*
 * One std::thread loops over a deque guarded by a mutex. addJob pushes a job and signals jobAdded;
 * run pops one job, runs it unlocked and counts it as started and finished. dropQueuedJobs swaps
 * the queue out and waits on jobFinished until the finished count reaches the running job's
 * number. The destructor drops the queue, sets stopping and joins the thread.
 */
#include "processor/LoadThread.h"

#include <chrono>

LoadThread::LoadThread() : thread ([this] { run(); }) {}

LoadThread::~LoadThread()
{
    // A 0 wait returns at once; join then waits for the running job however long it takes.
    dropQueuedJobs (0);
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock, so run's wait predicate cannot miss it between its check and its
        // wait.
        stopping = true;
    }
    jobAdded.notify_all();
    thread.join();
}

void LoadThread::addJob (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.push_back (std::move (job));
    }
    jobAdded.notify_all();
}

bool LoadThread::dropQueuedJobs (int waitForRunningMs)
{
    // Declared before the lock, so the dropped jobs (and what they hold) go after it is released.
    std::deque<std::function<void()>> dropped;
    std::unique_lock<std::mutex> held (lock);
    dropped.swap (queue);
    if (! running)
        return true;

    // Example: started 3, finished 2, so the wait lasts until finished reaches 3. Jobs added later
    // do not extend it.
    const uint64_t runningJob = startedJobs;
    const auto ended = [this, runningJob] { return finishedJobs >= runningJob; };
    if (waitForRunningMs < 0)
    {
        jobFinished.wait (held, ended);
        return true;
    }
    // On timeout, wait_for returns the predicate's value, false while the job still runs.
    return jobFinished.wait_for (held, std::chrono::milliseconds (waitForRunningMs), ended);
}

int LoadThread::getNumJobs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) queue.size() + (running ? 1 : 0);
}

void LoadThread::run()
{
    std::unique_lock<std::mutex> held (lock);
    for (;;)
    {
        jobAdded.wait (held, [this] { return stopping || ! queue.empty(); });
        // Checked before the queue, so jobs added after the destructor's drop never run.
        if (stopping)
            return;

        auto job = std::move (queue.front());
        queue.pop_front();
        running = true;
        ++startedJobs;
        // Unlocked while the job runs, so addJob, getNumJobs and dropQueuedJobs do not block on
        // it.
        held.unlock();

        job();
        job = nullptr;   // what the job holds goes before it counts as finished

        held.lock();
        running = false;
        ++finishedJobs;
        jobFinished.notify_all();
    }
}
