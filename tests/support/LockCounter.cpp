#include "tests/support/LockCounter.h"

#if defined(__linux__) && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define TESSALY_COUNT_LOCKS 1
#else
 #define TESSALY_COUNT_LOCKS 0
#endif

#if TESSALY_COUNT_LOCKS
 #include <dlfcn.h>
 #include <pthread.h>

 #include <atomic>
 #include <cstdint>

namespace
{
// The locks seen while a counter exists, by address, in a fixed table: the replaced calls may
// run on any thread at any moment, so they neither allocate nor lock.
struct LockSeen
{
    std::atomic<uintptr_t> address { 0 };
    std::atomic<uint32_t> takenByCounted { 0 };
    std::atomic<bool> takenByOthers { false };
};
constexpr size_t kTableSize = 8192;
LockSeen table[kTableSize];

std::atomic<bool> counting { false };
// Plain thread-local flag: no constructor runs, so it is usable from any thread at any time.
thread_local bool countedThread = false;

LockSeen* entryFor (const void* lock) noexcept
{
    const auto key = reinterpret_cast<uintptr_t> (lock);
    size_t i = (size_t) ((key >> 4) * 0x9E3779B97F4A7C15ull >> 40) % kTableSize;
    for (size_t probe = 0; probe < kTableSize; ++probe, i = (i + 1) % kTableSize)
    {
        uintptr_t seen = table[i].address.load();
        if (seen == 0 && table[i].address.compare_exchange_strong (seen, key))
            return &table[i];
        if (seen == key)
            return &table[i];
    }
    return nullptr;
}

void noteLock (const void* lock) noexcept
{
    if (! counting.load (std::memory_order_relaxed))
        return;
    if (LockSeen* entry = entryFor (lock))
    {
        if (countedThread)
            entry->takenByCounted.fetch_add (1);
        else
            entry->takenByOthers.store (true);
    }
}

// The thread library's own functions, found behind these replacements on first use. dlsym
// takes only the dynamic loader's own lock, never one of these calls, so it cannot recurse here.
template <typename Function>
Function next (std::atomic<Function>& cached, const char* name) noexcept
{
    Function f = cached.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cached.store (f, std::memory_order_release);
    }
    return f;
}

std::atomic<int (*) (pthread_mutex_t*)> nextMutexLock { nullptr };
std::atomic<int (*) (pthread_rwlock_t*)> nextReadLock { nullptr };
std::atomic<int (*) (pthread_rwlock_t*)> nextWriteLock { nullptr };
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    noteLock (mutex);
    return next (nextMutexLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    noteLock (lock);
    return next (nextReadLock, "pthread_rwlock_rdlock") (lock);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    noteLock (lock);
    return next (nextWriteLock, "pthread_rwlock_wrlock") (lock);
}

ScopedLockCounter::ScopedLockCounter() noexcept
{
    for (auto& entry : table)
    {
        entry.address.store (0);
        entry.takenByCounted.store (0);
        entry.takenByOthers.store (false);
    }
    countedThread = true;
    counting.store (true);
}

ScopedLockCounter::~ScopedLockCounter()
{
    counting.store (false);
    countedThread = false;
}

bool ScopedLockCounter::available() noexcept { return true; }

size_t ScopedLockCounter::sharedLocks() const noexcept
{
    size_t count = 0;
    for (const auto& entry : table)
        if (entry.takenByOthers.load())
            count += entry.takenByCounted.load();
    return count;
}

size_t ScopedLockCounter::locksTaken() const noexcept
{
    size_t count = 0;
    for (const auto& entry : table)
        count += entry.takenByCounted.load();
    return count;
}

#else

ScopedLockCounter::ScopedLockCounter() noexcept = default;
ScopedLockCounter::~ScopedLockCounter() = default;
bool ScopedLockCounter::available() noexcept { return false; }
size_t ScopedLockCounter::sharedLocks() const noexcept { return 0; }
size_t ScopedLockCounter::locksTaken() const noexcept { return 0; }

#endif
