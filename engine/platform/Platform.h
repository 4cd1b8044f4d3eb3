#pragma once

// The engine's system layer: the few operating-system services the engine and the processor
// need (mutexes, a counting semaphore, clocks, a random generator, sleep, the open-file limit,
// the floating-point control register and the plug-in module's path), behind one narrow
// interface so that tests can replace the clock, the random generator and the streaming signal.
// Everything here is built on the C++ standard library and POSIX; the Windows branch lives in
// Platform.cpp beside the POSIX one.

#include <cstdint>
#include <string>

// ---- Mutexes -------------------------------------------------------------------------------

struct PlatformMutex;
using MutexHandle = PlatformMutex*;

// allocates: never call on the audio thread
MutexHandle createMutex();
// Waits without limit. A null handle is ignored.
void lockMutex (MutexHandle mutex);
void unlockMutex (MutexHandle mutex);
// Frees the mutex; null is ignored.
void closeHandle (MutexHandle mutex);

// Locks for the lifetime of the guard.
class ScopedPlatformLock
{
public:
    explicit ScopedPlatformLock (MutexHandle m) : mutex (m) { lockMutex (mutex); }
    ~ScopedPlatformLock() { unlockMutex (mutex); }
    ScopedPlatformLock (const ScopedPlatformLock&) = delete;
    ScopedPlatformLock& operator= (const ScopedPlatformLock&) = delete;

private:
    MutexHandle mutex;
};

// ---- Counting semaphore --------------------------------------------------------------------

// A counting semaphore with a maximum count. release() fails (returns false) when the count
// would pass the maximum, like the operating system's own semaphores. Releasing takes no lock
// a waiting thread could hold: the count is an atomic, and the post goes to the operating
// system's semaphore (POSIX sem_post, Windows ReleaseSemaphore), which never waits.
class CountingSemaphore
{
public:
    // allocates: never on the audio thread
    CountingSemaphore (int initialCount, int maximumCount);
    ~CountingSemaphore();
    CountingSemaphore (const CountingSemaphore&) = delete;
    CountingSemaphore& operator= (const CountingSemaphore&) = delete;

    // audio thread: never waits
    bool release();
    // Waits without limit.
    void wait();
    // Releases not yet taken by a wait.
    int getCount() const;

private:
    struct State;
    State* state;
};

// ---- Time, sleep, random numbers -----------------------------------------------------------

// Milliseconds of a monotonic clock counted from its first use in the process (voice start
// times, block start times).
double millisecondsSinceStart();
// Calendar time in whole seconds since 1970.
int64_t timeSeconds();
void engineSleep (int milliseconds);

// The engine's random generator: the classic C runtime generator (values 0 to 32767), kept in
// one lock-free process-wide state so the audio thread may call it.
int engineRand();
void seedEngineRand (uint32_t seed);
constexpr int kEngineRandMax = 32767;

// Test hooks: replace the clock or the random generator; pass nullptr to restore the default.
using MillisecondsSource = double (*)();
using RandomSource = int (*)();
void setMillisecondsSourceForTesting (MillisecondsSource source);
void setRandomSourceForTesting (RandomSource source);

// ---- Files and process limits --------------------------------------------------------------

// Raises the soft limit of simultaneously open files to min(limit, hard limit); never lowers
// it. Returns the limit in force afterwards (or -1 when it cannot be read).
int raiseOpenFileLimit (int limit = 2048);

// Full path of the shared object or DLL this code was linked into (the plug-in file), or of
// the executable when the code is linked statically into a program. Empty when unknown.
std::string currentModulePath();

// ---- Floating point ------------------------------------------------------------------------

// Sets flush-to-zero and denormals-are-zero for the calling thread.
void enableFlushToZero();

// Sets flush-to-zero and denormals-are-zero for its lifetime and then restores the previous
// control register exactly.
class ScopedFlushToZero
{
public:
    ScopedFlushToZero();
    ~ScopedFlushToZero();
    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
    uint32_t savedControl;
};

// The raw control register (MXCSR on x86), for tests.
uint32_t readFpControl();
void writeFpControl (uint32_t value);
constexpr uint32_t kFpFlushToZeroBits = 0x8040; // FTZ (bit 15) and DAZ (bit 6)
