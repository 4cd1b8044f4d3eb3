#include "tests/support/LockCounter.h"

#include <cassert>

#if defined(__linux__)
 #include <atomic>
 #include <dlfcn.h>
 #include <pthread.h>
#endif

namespace
{
// Plain thread-local values: no constructor runs, so a lock taken while a thread starts or ends
// finds them ready.
thread_local bool counting = false;
thread_local const void* mutexes[ScopedLockCounter::kMaxMutexes] = {};
thread_local size_t countsPerMutex[ScopedLockCounter::kMaxMutexes] = {};
thread_local int numMutexes = 0;
thread_local size_t uncountedMutexLocks = 0; // locks of mutexes beyond kMaxMutexes distinct ones
thread_local size_t totalLocks = 0;

[[maybe_unused]] void recordLock (const void* mutex) noexcept
{
    if (! counting)
        return;
    ++totalLocks;
    for (int i = 0; i < numMutexes; ++i)
        if (mutexes[i] == mutex)
        {
            ++countsPerMutex[i];
            return;
        }
    if (numMutexes == ScopedLockCounter::kMaxMutexes)
    {
        ++uncountedMutexLocks;
        return;
    }
    mutexes[numMutexes] = mutex;
    countsPerMutex[numMutexes] = 1;
    ++numMutexes;
}
} // namespace

ScopedLockCounter::ScopedLockCounter() noexcept
{
    assert (! counting && "one counter per thread at a time");
    numMutexes = 0;
    uncountedMutexLocks = 0;
    totalLocks = 0;
    counting = true;
}

ScopedLockCounter::~ScopedLockCounter() { counting = false; }

bool ScopedLockCounter::isAvailable() noexcept
{
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

size_t ScopedLockCounter::locks() const noexcept { return totalLocks; }

size_t ScopedLockCounter::locksOtherThan (const void* allowed) const noexcept
{
    size_t others = uncountedMutexLocks;
    for (int i = 0; i < numMutexes; ++i)
        if (mutexes[i] != allowed)
            others += countsPerMutex[i];
    return others;
}

const void* ScopedLockCounter::onlyMutex() const noexcept
{
    return numMutexes == 1 && uncountedMutexLocks == 0 ? mutexes[0] : nullptr;
}

#if defined(__linux__)
// Replaces the C library's for the whole test executable (the executable's own definition comes
// first in symbol lookup); the next definition in lookup order does the locking, which is the
// C library's or a sanitizer's that passes it on.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    using LockFunction = int (*) (pthread_mutex_t*);
    static std::atomic<LockFunction> next { nullptr };
    auto lock = next.load (std::memory_order_acquire);
    if (lock == nullptr)
    {
        lock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        next.store (lock, std::memory_order_release);
    }
    recordLock (mutex);
    return lock (mutex);
}
#endif
