/*
 * Events go in under the mutex from any thread and come out on the audio thread only. beginBlock
 * swaps everything waiting into the work list, and then takeDue and nextDueSample walk that list
 * in order without locking.
 */
#include "engine/MidiQueue.h"

#include <algorithm>
#include <cstdint>

MidiQueue::MidiQueue()
{
    mutex = createMutex();
    queued.reserve ((size_t) kCapacity);
    workList.reserve ((size_t) kCapacity);
}

MidiQueue::~MidiQueue()
{
    closeHandle (mutex);
    mutex = nullptr;
}

bool MidiQueue::push (const MMidiEvent& event) noexcept
{
    const bool release = releasesVoices (event.status, event.data1, event.data2);
    // A note-on finds room only while fewer than kCapacity - kReleaseReserve events wait; a
    // release may fill the queue up to kCapacity.
    const size_t room = (size_t) (release ? kCapacity : kCapacity - kReleaseReserve);

    const ScopedPlatformLock lock (mutex);
    // Below the reserved capacity push_back never reallocates.
    if (queued.size() >= room)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    queued.push_back (event);
    return true;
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
    // Clearing first discards any events the last block did not take, and hands the queue an empty
    // buffer that keeps its reserved capacity.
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

    // Once every event has been taken, the list is emptied and the index restarts at 0.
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
    // With sample 10 and 64 samples: an event due at 5 gives 11, and one due at 200 gives 63.
    return (int) std::max (std::min (due, last), (uint32_t) sample + 1);
}
