#pragma once

#include <cstddef>

// Counts the locks the calling thread takes while the counter exists on mutexes (and
// reader-writer locks) that another thread also takes in that time: the locks on which this
// thread could wait for another. A lock that no other thread takes never makes it wait, and a
// try-lock never waits, so neither counts. The test executable replaces the blocking lock calls
// of the POSIX thread library once (in LockCounter.cpp) and passes every call on:
//
//     ScopedLockCounter locks;
//     engine.render (...);        // while other threads serve, post and play beside it
//     EXPECT_EQ (locks.sharedLocks(), 0u);
//
// One counter at a time in the process. Counting works on Linux builds without the sanitizers,
// which replace the same calls themselves; elsewhere available() is false and nothing counts.
class ScopedLockCounter
{
public:
    ScopedLockCounter() noexcept;
    ~ScopedLockCounter();
    ScopedLockCounter (const ScopedLockCounter&) = delete;
    ScopedLockCounter& operator= (const ScopedLockCounter&) = delete;

    static bool available() noexcept;

    // Locks this thread took on mutexes that another thread took too, so far.
    size_t sharedLocks() const noexcept;
    // Every blocking lock this thread took, shared or not.
    size_t locksTaken() const noexcept;
};
