/*
 * Replaces every global operator new and delete with versions built on malloc and aligned_alloc.
 * They count allocations, frees and the largest requested size in per-thread integers.
 * ScopedAllocationCounter snapshots those counts when it is constructed and reports the
 * differences, so it sees only its own thread's activity during its lifetime. The largest size is
 * reset on entry and the earlier maximum restored on exit, so an inner counter reports its own
 * peak while an enclosing one still sees the larger of the two.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#ifdef _WIN32
 #include <malloc.h>
#endif

namespace
{
// Plain thread-local integers: no constructor runs, so they are usable from the very first
// allocation of every thread.
thread_local size_t threadAllocations = 0;
thread_local size_t threadDeallocations = 0;
thread_local size_t threadLargestAllocation = 0;

void countAllocation (std::size_t size)
{
    ++threadAllocations;
    if (size > threadLargestAllocation)
        threadLargestAllocation = size;
}

void* allocateOrThrow (std::size_t size)
{
    countAllocation (size);
    // A zero-byte request asks malloc for 1 byte, so it gets a distinct non-null pointer instead
    // of a possible null that would throw bad_alloc.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    countAllocation (size);
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc needs the size to be a multiple of the alignment: for example, 100 bytes at
    // alignment 64 become 128.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
#ifdef _WIN32
    // The Windows C runtime has no aligned_alloc; its aligned blocks need their own free.
    if (void* p = _aligned_malloc (rounded, align))
#else
    if (void* p = std::aligned_alloc (align, rounded))
#endif
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null is not counted as a free, just as it frees nothing.
    if (p != nullptr)
    {
        ++threadDeallocations;
        std::free (p);
    }
}

void releaseAligned (void* p) noexcept
{
    if (p != nullptr)
    {
        ++threadDeallocations;
#ifdef _WIN32
        _aligned_free (p);
#else
        std::free (p);
#endif
    }
}
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : allocationsAtStart (threadAllocations), deallocationsAtStart (threadDeallocations),
      largestBefore (threadLargestAllocation)
{
    // Reset so that largestAllocation covers only blocks requested within this scope.
    threadLargestAllocation = 0;
}

// An enclosing counter keeps seeing the largest block of its whole lifetime.
ScopedAllocationCounter::~ScopedAllocationCounter()
{
    if (largestBefore > threadLargestAllocation)
        threadLargestAllocation = largestBefore;
}

// Both counts only grow on a thread, so subtracting the snapshot gives this scope's activity.
size_t ScopedAllocationCounter::allocations() const noexcept { return threadAllocations - allocationsAtStart; }
size_t ScopedAllocationCounter::deallocations() const noexcept { return threadDeallocations - deallocationsAtStart; }
size_t ScopedAllocationCounter::largestAllocation() const noexcept { return threadLargestAllocation; }

// ---- The replaced global operators ------------------------------------------------------------

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn a failed allocation into null instead of an exception.
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, alignment); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, alignment); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
// free needs no size, so the sized forms ignore it.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
// Aligned blocks must go through releaseAligned, because on Windows blocks from _aligned_malloc
// are freed only by _aligned_free.
void operator delete (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (p); }
