#include "engine/MidiQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
MMidiEvent at (int offset, uint8_t key) { return { (uint8_t) MidiStatus::noteOn, key, 100, offset }; }

// Keys dispatched at each sample of a block of numSamples, the last sample flushing.
std::vector<std::vector<int>> dispatchBlock (MidiQueue& queue, int numSamples)
{
    std::vector<std::vector<int>> keys ((size_t) numSamples);
    queue.beginBlock();
    for (int sample = 0; sample < numSamples; ++sample)
    {
        MMidiEvent event;
        while (queue.takeDue (sample, sample == numSamples - 1, event))
            keys[(size_t) sample].push_back (event.data1);
    }
    return keys;
}
} // namespace

TEST (MidiQueueOrder, EventsWaitBehindEarlierOnesAndNegativeOffsetsForTheFlush)
{
    MidiQueue queue;
    // The event at 1 waits behind the one at 5, the one at 0 behind the negative offset.
    for (const auto& e : { at (2, 1), at (5, 2), at (1, 3), at (-7, 4), at (0, 5) })
        queue.push (e);
    const auto keys = dispatchBlock (queue, 8);
    const std::vector<std::vector<int>> expected = { {}, {}, { 1 }, {}, {}, { 2, 3 }, {}, { 4, 5 } };
    EXPECT_EQ (keys, expected);

    // Events queued meanwhile belong to the next block; an empty block has nothing due.
    queue.push (at (0, 6));
    EXPECT_EQ (dispatchBlock (queue, 2), (std::vector<std::vector<int>> { { 6 }, {} }));
    queue.push (at (2, 7));
    queue.beginBlock();
    EXPECT_EQ (queue.nextDueSample (0, 4), 2);
    EXPECT_EQ (queue.nextDueSample (2, 4), 3) << "never the sample itself";
}
