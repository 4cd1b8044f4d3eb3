#pragma once

// LoadThread runs the processor's load jobs on one thread of its own, one at a time in the order
// they were added. It owns the thread and the queue; each job owns what it needs.
//
// It stands where the framework's thread pool would, for one reason: that pool's destructor gives
// its threads half a second to end and then kills them, which aborts the process. A host that
// destroys the plug-in while the machine is too busy to run the thread for that long (a disk
// flushing, a build beside it) must not be taken down with it, so this one waits for its thread
// for as long as that takes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class LoadThread
{
public:
    LoadThread();
    // Drops the jobs that have not started, then waits for the running one, however long it
    // takes, and for the thread to end.
    ~LoadThread();

    // Any thread. Queues job behind the others.
    void addJob (std::function<void()> job);

    // Any thread but the load thread. Drops the jobs that have not started, then waits up to
    // waitForRunningMs (without limit when negative; not at all at 0) for the job running at the
    // call to end. Returns whether no job of those is left.
    bool dropQueuedJobs (int waitForRunningMs);

    // Any thread. Jobs queued or running; a job counts until it has returned.
    int getNumJobs() const;

private:
    void run();

    mutable std::mutex lock;
    std::condition_variable jobAdded;     // or stopping set
    std::condition_variable jobFinished;
    std::deque<std::function<void()>> queue;
    bool running = false;
    bool stopping = false;
    // Jobs started and jobs finished since construction: a waiter knows the running job by its
    // number.
    uint64_t startedJobs = 0;
    uint64_t finishedJobs = 0;
    // Last, so that it starts once everything it reads exists.
    std::thread thread;
};
