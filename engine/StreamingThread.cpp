#include "engine/StreamingThread.h"

#include "engine/platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int kRefillSemaphoreMaximum = 999;

// Everything the streaming service shares across the process. Created on first use and never
// destroyed: engines may outlive static destruction in a host that unloads late, and the
// semaphore must stay valid for a signal racing with the last engine's shutdown.
struct StreamingService
{
    // The client list and the walk of a pass share this mutex.
    std::mutex clientMutex;
    std::vector<TVQThreadClient*> clients;

    // Engine count, thread start and stop.
    std::mutex lifetimeMutex;
    int engineCount = 0;
    std::thread thread;
    std::atomic<bool> running { false };
    std::atomic<bool> stopFlag { false };

    CountingSemaphore refillSemaphore { 0, kRefillSemaphoreMaximum };
    // Set by a signal that released the semaphore, cleared by the thread as it begins the pass
    // that the release woke it for.
    std::atomic<bool> wakeUpOutstanding { false };

    std::atomic<StreamSignalHook> signalHook { nullptr };

    // For waitForStreamThreadIdle: signals released, and wake-ups the thread has finished with.
    std::atomic<uint64_t> signalsReleased { 0 };
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    uint64_t wakeUpsFinished = 0;
};

StreamingService& service()
{
    static StreamingService* const instance = new StreamingService();
    return *instance;
}

bool releaseRefillSemaphore (StreamingService& s)
{
    s.signalsReleased.fetch_add (1);
    if (s.refillSemaphore.release())
        return true;
    s.signalsReleased.fetch_sub (1);
    return false;
}

void finishWakeUp (StreamingService& s)
{
    {
        const std::lock_guard<std::mutex> lock (s.idleMutex);
        ++s.wakeUpsFinished;
    }
    s.idleCondition.notify_all();
}

void streamThreadMain()
{
    StreamingService& s = service();
    while (! s.stopFlag.load())
    {
        s.refillSemaphore.wait();
        if (s.stopFlag.load())
        {
            finishWakeUp (s);
            break;
        }

        // Signals from here on wake the thread again. The exchange reads the last signal's
        // exchange, so the requests posted before it are seen by this pass.
        s.wakeUpOutstanding.exchange (false, std::memory_order_acq_rel);

        {
            const std::lock_guard<std::mutex> lock (s.clientMutex);
            for (TVQThreadClient* client : s.clients)
                client->serviceStreams();
        }
        finishWakeUp (s);
    }
}
} // namespace

void addThreadClient (TVQThreadClient* client)
{
    StreamingService& s = service();
    const std::lock_guard<std::mutex> lock (s.clientMutex);
    s.clients.push_back (client);
}

void removeThreadClient (TVQThreadClient* client)
{
    StreamingService& s = service();
    const std::lock_guard<std::mutex> lock (s.clientMutex);
    const auto it = std::find (s.clients.begin(), s.clients.end(), client);
    if (it != s.clients.end())
        s.clients.erase (it);
}

void startStreamThread()
{
    StreamingService& s = service();
    const std::lock_guard<std::mutex> lock (s.lifetimeMutex);
    if (s.engineCount++ > 0)
        return;

    // A signal given to a thread that stopped before its pass would leave the flag set.
    s.stopFlag.store (false);
    s.wakeUpOutstanding.store (false);
    s.thread = std::thread (streamThreadMain);
    s.running.store (true);
}

void stopStreamThread()
{
    StreamingService& s = service();
    const std::lock_guard<std::mutex> lock (s.lifetimeMutex);
    if (s.engineCount-- > 1)
        return;
    s.engineCount = 0;

    if (! s.thread.joinable())
        return;

    // If the semaphore is at its maximum the thread is awake anyway and sees the flag at its
    // next look; either way it leaves its loop after at most the pass in progress.
    s.stopFlag.store (true);
    releaseRefillSemaphore (s);
    s.thread.join();
    s.running.store (false);
    s.idleCondition.notify_all();
}

void signalStreamThread()
{
    StreamingService& s = service();
    if (StreamSignalHook hook = s.signalHook.load (std::memory_order_acquire))
    {
        hook();
        return;
    }
    // A wake-up still outstanding begins its pass after this request was posted.
    if (s.wakeUpOutstanding.exchange (true, std::memory_order_acq_rel))
        return;
    if (! releaseRefillSemaphore (s))
        s.wakeUpOutstanding.store (false);
}

bool isStreamThreadRunning() { return service().running.load(); }

int getStreamClientCount()
{
    StreamingService& s = service();
    const std::lock_guard<std::mutex> lock (s.clientMutex);
    return (int) s.clients.size();
}

void setStreamSignalHookForTesting (StreamSignalHook hook) { service().signalHook.store (hook, std::memory_order_release); }

bool waitForStreamThreadIdle (int timeoutMs)
{
    StreamingService& s = service();
    const uint64_t target = s.signalsReleased.load();
    std::unique_lock<std::mutex> lock (s.idleMutex);
    return s.idleCondition.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&]
    {
        return s.wakeUpsFinished >= target || ! s.running.load();
    });
}
