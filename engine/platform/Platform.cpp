#include "engine/platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
 #include <xmmintrin.h>
 #define TESSALY_HAS_MXCSR 1
#endif

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
 #include <cstdio>
#else
 #include <cerrno>
 #include <dlfcn.h>
 #include <semaphore.h>
 #include <sys/resource.h>
#endif

// ---- Mutexes -------------------------------------------------------------------------------

struct PlatformMutex
{
    std::mutex mutex;
};

MutexHandle createMutex() { return new PlatformMutex(); }

void lockMutex (MutexHandle m)
{
    if (m != nullptr)
        m->mutex.lock();
}

void unlockMutex (MutexHandle m)
{
    if (m != nullptr)
        m->mutex.unlock();
}

void closeHandle (MutexHandle m) { delete m; }

// ---- Counting semaphore --------------------------------------------------------------------

struct CountingSemaphore::State
{
    // Releases not yet taken by a wait: raised before the post and lowered after the wait, so it
    // never counts less than the system's semaphore and keeps that below the maximum.
    std::atomic<int> count { 0 };
    int maximum = 1;
#ifdef _WIN32
    HANDLE semaphore = nullptr;
#else
    sem_t semaphore {};
#endif
};

CountingSemaphore::CountingSemaphore (int initialCount, int maximumCount) : state (new State())
{
    state->maximum = std::max (maximumCount, 1);
    const int initial = std::clamp (initialCount, 0, state->maximum);
    state->count.store (initial);
#ifdef _WIN32
    state->semaphore = CreateSemaphoreW (nullptr, initial, state->maximum, nullptr);
#else
    sem_init (&state->semaphore, 0, (unsigned) initial);
#endif
}

CountingSemaphore::~CountingSemaphore()
{
#ifdef _WIN32
    CloseHandle (state->semaphore);
#else
    sem_destroy (&state->semaphore);
#endif
    delete state;
}

bool CountingSemaphore::release()
{
    int current = state->count.load (std::memory_order_relaxed);
    do
    {
        if (current >= state->maximum)
            return false;
    } while (! state->count.compare_exchange_weak (current, current + 1, std::memory_order_relaxed));

#ifdef _WIN32
    ReleaseSemaphore (state->semaphore, 1, nullptr);
#else
    sem_post (&state->semaphore);
#endif
    return true;
}

void CountingSemaphore::wait()
{
#ifdef _WIN32
    WaitForSingleObject (state->semaphore, INFINITE);
#else
    while (sem_wait (&state->semaphore) != 0 && errno == EINTR)
    {
    }
#endif
    state->count.fetch_sub (1, std::memory_order_relaxed);
}

int CountingSemaphore::getCount() const { return state->count.load(); }

// ---- Time, sleep, random numbers -----------------------------------------------------------

namespace
{
std::atomic<MillisecondsSource> millisecondsOverride { nullptr };
std::atomic<RandomSource> randomOverride { nullptr };
std::atomic<uint32_t> randomState { 1 };
} // namespace

double millisecondsSinceStart()
{
    if (auto source = millisecondsOverride.load (std::memory_order_relaxed))
        return source();

    // Counted from the first use in the process (the first engine's construction), not from the
    // machine's boot: the engine turns "now minus the last block's start" into a sample offset
    // for events queued before any block was rendered, and a boot-time origin would push those
    // events (and every event behind them) to the end of the first block.
    using namespace std::chrono;
    static const auto origin = steady_clock::now();
    return (double) duration_cast<microseconds> (steady_clock::now() - origin).count() / 1000.0;
}

int64_t timeSeconds() { return (int64_t) std::time (nullptr); }

void engineSleep (int milliseconds) { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }

int engineRand()
{
    if (auto source = randomOverride.load (std::memory_order_relaxed))
        return source();

    // The classic linear congruential generator of the C runtime, advanced with a CAS loop so
    // that concurrent callers never take a lock and never lose a step.
    uint32_t current = randomState.load (std::memory_order_relaxed);
    uint32_t next;
    do
        next = current * 214013u + 2531011u;
    while (! randomState.compare_exchange_weak (current, next, std::memory_order_relaxed));

    return (int) ((next >> 16) & 0x7fff);
}

void seedEngineRand (uint32_t seed) { randomState.store (seed, std::memory_order_relaxed); }

void setMillisecondsSourceForTesting (MillisecondsSource source) { millisecondsOverride.store (source); }
void setRandomSourceForTesting (RandomSource source) { randomOverride.store (source); }

// ---- Files and process limits --------------------------------------------------------------

int raiseOpenFileLimit (int limit)
{
#ifdef _WIN32
    // The C runtime's own table of streams, not a kernel limit; the runtime refuses values past
    // its maximum (2048 for msvcrt.dll), and then the current limit stays in force.
    const int current = _getmaxstdio();
    if (current >= limit)
        return current;
    const int result = _setmaxstdio (limit);
    return result == -1 ? current : result;
#else
    rlimit rl {};
    if (getrlimit (RLIMIT_NOFILE, &rl) != 0)
        return -1;

    rlim_t wanted = (rlim_t) limit;
    if (rl.rlim_max != RLIM_INFINITY && wanted > rl.rlim_max)
        wanted = rl.rlim_max;

    if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= wanted)
        return rl.rlim_cur == RLIM_INFINITY ? limit : (int) rl.rlim_cur;

    rl.rlim_cur = wanted;
    if (setrlimit (RLIMIT_NOFILE, &rl) != 0)
        return -1;
    return (int) wanted;
#endif
}

#ifdef _WIN32
std::string currentModulePath()
{
    // The module that holds this function: the plug-in DLL, or the program it is linked into.
    HMODULE module = nullptr;
    if (! GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR> (&currentModulePath), &module))
        return {};

    // GetModuleFileNameW cuts the name to fit and then fills the buffer exactly; grow until it
    // fits, up to the longest path the system has.
    constexpr DWORD longestPath = 32768;
    std::wstring wide;
    for (DWORD capacity = MAX_PATH;; capacity = (capacity * 2 < longestPath) ? capacity * 2 : longestPath)
    {
        wide.assign (capacity, L'\0');
        const DWORD length = GetModuleFileNameW (module, wide.data(), capacity);
        if (length == 0)
            return {};
        if (length < capacity)
        {
            wide.resize (length);
            break;
        }
        if (capacity == longestPath)
            return {};
    }

    const int bytes = WideCharToMultiByte (CP_UTF8, 0, wide.data(), (int) wide.size(), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string result ((size_t) bytes, '\0');
    WideCharToMultiByte (CP_UTF8, 0, wide.data(), (int) wide.size(), result.data(), bytes, nullptr, nullptr);
    return result;
}
#else
std::string currentModulePath()
{
    Dl_info info {};
    if (dladdr ((void*) &currentModulePath, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}
#endif

// ---- Floating point ------------------------------------------------------------------------

uint32_t readFpControl()
{
#if TESSALY_HAS_MXCSR
    return (uint32_t) _mm_getcsr();
#else
    return 0;
#endif
}

void writeFpControl (uint32_t value)
{
#if TESSALY_HAS_MXCSR
    _mm_setcsr (value);
#else
    (void) value;
#endif
}

void enableFlushToZero() { writeFpControl (readFpControl() | kFpFlushToZeroBits); }

ScopedFlushToZero::ScopedFlushToZero() : savedControl (readFpControl())
{
    writeFpControl (savedControl | kFpFlushToZeroBits);
}

ScopedFlushToZero::~ScopedFlushToZero() { writeFpControl (savedControl); }
