#pragma once

#include <cstddef>

// Counts calls of the global operator new and operator delete (every form) made by the current
// thread while the counter exists. The test executable replaces the global operators once (in
// AllocationCounter.cpp) so that any test can check a real-time path:
//
//     ScopedAllocationCounter counter;
//     engine.render (...);
//     EXPECT_EQ (counter.allocations(), 0u);
//
// Counters nest; each counts from its own construction. Other threads are not counted.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    size_t allocations() const noexcept;
    size_t deallocations() const noexcept;
    // The largest single block asked for since construction (read it while no counter nested
    // inside this one exists).
    size_t largestAllocation() const noexcept;

private:
    size_t allocationsAtStart;
    size_t deallocationsAtStart;
    size_t largestBefore;
};
