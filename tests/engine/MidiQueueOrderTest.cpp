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

TEST (MidiQueueOrder, AFullQueueDropsTheNewestAndKeepsItsLastPlacesForReleases)
{
    MidiQueue queue;
    const int shared = MidiQueue::kCapacity - MidiQueue::kReleaseReserve;
    for (int i = 0; i < shared; ++i)
        ASSERT_TRUE (queue.push (at (0, (uint8_t) (i % 128)))) << i;

    const struct
    {
        const char* name;
        MMidiEvent event;
        bool kept;
    } rows[] = {
        { "note-on", at (0, 1), false },
        { "controller", { MidiStatus::controller, 1, 64, 0 }, false },
        { "pedal down", { MidiStatus::controller, 64, 127, 0 }, false },
        { "pitch bend", { MidiStatus::pitchBend, 0, 64, 0 }, false },
        { "note-off", { MidiStatus::noteOff, 60, 0, 0 }, true },
        { "note-on of velocity 0", { MidiStatus::noteOn | 3, 61, 0, 0 }, true },
        { "pedal up", { MidiStatus::controller, 64, 0, 0 }, true },
        { "all sound off", { MidiStatus::controller, 120, 0, 0 }, true },
        { "all notes off", { MidiStatus::controller, 123, 0, 0 }, true },
    };
    uint64_t dropped = 0;
    for (const auto& r : rows)
    {
        EXPECT_EQ (queue.push (r.event), r.kept) << r.name;
        dropped += r.kept ? 0 : 1;
    }
    EXPECT_EQ (queue.droppedCount(), dropped);

    // Releases fill the rest; then they are dropped too.
    int releases = 5;
    while (queue.push ({ MidiStatus::noteOff, 62, 0, 0 }))
        ++releases;
    EXPECT_EQ (releases, MidiQueue::kReleaseReserve);
    EXPECT_EQ (queue.droppedCount(), dropped + 1);

    // What was kept plays in queue order, and the next block has room again.
    const auto keys = dispatchBlock (queue, 1);
    ASSERT_EQ (keys[0].size(), (size_t) MidiQueue::kCapacity);
    for (int i = 0; i < shared; ++i)
        ASSERT_EQ (keys[0][(size_t) i], i % 128) << i;
    EXPECT_EQ (keys[0][(size_t) shared], 60);
    EXPECT_EQ (keys[0][(size_t) shared + 1], 61);
    EXPECT_TRUE (queue.push (at (0, 1)));
}
