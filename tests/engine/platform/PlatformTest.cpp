// The platform layer's counting semaphore, on every platform build (also under Wine).

#include "engine/platform/Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

TEST (PlatformTest, SemaphoreReleasesUpToItsMaximumAndEachWaitTakesOne)
{
    CountingSemaphore semaphore (1, 3);
    EXPECT_EQ (semaphore.getCount(), 1);
    EXPECT_TRUE (semaphore.release());
    EXPECT_TRUE (semaphore.release());
    EXPECT_FALSE (semaphore.release()) << "past the maximum";
    EXPECT_EQ (semaphore.getCount(), 3);

    for (int i = 0; i < 3; ++i)
        semaphore.wait();
    EXPECT_EQ (semaphore.getCount(), 0);
    EXPECT_TRUE (semaphore.release()) << "room again after the waits";
}

TEST (PlatformTest, SemaphoreWakesAWaitingThreadOncePerRelease)
{
    // Releases from this thread, at the maximum retried, each wake the waiter once: it returns
    // from exactly as many waits as were released.
    constexpr int kReleases = 2000;
    CountingSemaphore semaphore (0, 5);
    auto waiter = std::async (std::launch::async, [&semaphore]
    {
        for (int i = 0; i < kReleases; ++i)
            semaphore.wait();
        return true;
    });

    int released = 0, refused = 0;
    while (released < kReleases)
    {
        if (semaphore.release())
            ++released;
        else if (++refused % 64 == 0)
            std::this_thread::yield();
    }
    ASSERT_EQ (waiter.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    EXPECT_TRUE (waiter.get());
    EXPECT_EQ (semaphore.getCount(), 0);
}
