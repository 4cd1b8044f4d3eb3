#include "engine/MidiQueue.h"

#include <algorithm>
#include <cstdint>

namespace
{
constexpr size_t kInitialCapacity = 1024;
} // namespace

MidiQueue::MidiQueue()
{
    mutex = createMutex();
    queued.reserve (kInitialCapacity);
    workList.reserve (kInitialCapacity);
}

MidiQueue::~MidiQueue()
{
    closeHandle (mutex);
    mutex = nullptr;
}

void MidiQueue::push (const MMidiEvent& event)
{
    const ScopedPlatformLock lock (mutex);
    queued.push_back (event);
}

std::vector<MMidiEvent> MidiQueue::queuedCopy() const
{
    const ScopedPlatformLock lock (mutex);
    return queued;
}

void MidiQueue::beginBlock()
{
    const ScopedPlatformLock lock (mutex);
    blockStartMs.store (millisecondsSinceStart(), std::memory_order_relaxed);
    workList.clear();
    workList.swap (queued);
    workIndex = 0;
}

bool MidiQueue::takeDue (int sampleIndex, bool flush, MMidiEvent& event) noexcept
{
    if (workIndex < workList.size())
    {
        const MMidiEvent& next = workList[workIndex];
        if (flush || (uint32_t) next.sampleOffset <= (uint32_t) sampleIndex)
        {
            event = next;
            ++workIndex;
            return true;
        }
    }

    if (workIndex != 0 && workIndex == workList.size())
    {
        workList.clear();
        workIndex = 0;
    }
    return false;
}

int MidiQueue::nextDueSample (int sample, int numSamples) const noexcept
{
    if (workIndex >= workList.size())
        return numSamples;

    const auto due = (uint32_t) workList[workIndex].sampleOffset;
    const auto last = (uint32_t) (numSamples - 1);
    return (int) std::max (std::min (due, last), (uint32_t) sample + 1);
}
