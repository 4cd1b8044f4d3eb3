#pragma once

// Seconds of processor time the calling thread has used. The benchmarks that set two figures
// side by side time both with it, so that a ratio does not count the time the thread spent
// preempted on a busy machine.

#include <ctime>

inline double threadCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}
