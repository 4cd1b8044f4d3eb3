#pragma once

#include <cstddef>

// Records the mutexes the current thread locks while the counter exists, so that a test can
// check that a real-time path waits on no lock another thread may hold:
//
//     const void* queueMutex = ...;           // a lock the path is allowed to take
//     ScopedLockCounter counter;
//     processor.processBlock (...);
//     EXPECT_EQ (counter.locksOtherThan (queueMutex), 0u);
//
// On Linux the test executables replace pthread_mutex_lock (LockCounter.cpp) and pass every
// call on to the C library's; the framework's critical sections, std::mutex and posting a
// message (which locks the message queue) all go through it. Try-locks never wait and are not
// counted. Elsewhere nothing is recorded and isAvailable() is false.
//
// One counter per thread at a time; other threads are not counted.
class ScopedLockCounter
{
public:
    static constexpr int kMaxMutexes = 16;

    ScopedLockCounter() noexcept;
    ~ScopedLockCounter();

    ScopedLockCounter (const ScopedLockCounter&) = delete;
    ScopedLockCounter& operator= (const ScopedLockCounter&) = delete;

    static bool isAvailable() noexcept;

    // Every lock taken since construction.
    size_t locks() const noexcept;
    // Locks of any mutex but `allowed` (mutexes beyond kMaxMutexes distinct ones count too).
    size_t locksOtherThan (const void* allowed) const noexcept;
    // The one mutex locked so far; null when none or more than one was.
    const void* onlyMutex() const noexcept;
};
