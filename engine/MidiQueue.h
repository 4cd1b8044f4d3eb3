#pragma once

// MidiQueue holds the MIDI events that any thread queues for the engine and hands them to the
// audio thread one block at a time, in queue order: an event waits behind an earlier one with a
// later offset. It does not interpret the events; the engine's dispatch does.
//
// The queue is guarded by a platform mutex that the audio thread takes once per block, to swap
// the queued events into its work list, and for each event it queues. Both lists are made at
// full capacity and only swap, so nothing allocates once the queue exists; an event that finds
// no room is dropped (the newest, never one already queued) and counted.

#include "engine/MMidiEvent.h"
#include "engine/platform/Platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class MidiQueue
{
public:
    // Events waiting for one block. A host's whole block is queued before it renders, so this
    // must hold the largest block a host sends together with what already waits for it. The VST3
    // SDK's validator allows at most 2048 events in one block (VST2 names no limit); controller
    // 121 queues 113 resets for the next block, 1808 when a host resets all 16 channels at once,
    // as some do when the transport stops. Those 2048 + 1808 fit in the 6144 places any event may
    // take, and the rest leaves room for the editor's notes and for hosts beyond the VST3 limit.
    // 64 KiB for each of the two lists.
    static constexpr int kCapacity = 8192;
    // The last places take only events that release notes (releasesVoices): a flood of note-ons
    // or controllers then still leaves room for a note-off of every key on every channel.
    static constexpr int kReleaseReserve = kMidiKeysOnAllChannels;

    // allocates: both lists at full capacity.
    MidiQueue();
    ~MidiQueue();

    MidiQueue (const MidiQueue&) = delete;
    MidiQueue& operator= (const MidiQueue&) = delete;

    // Any thread, the audio thread included: never allocates. False when the event was dropped
    // (the queue is full, or only the reserve is left and the event releases nothing).
    bool push (const MMidiEvent& event) noexcept;
    // Any thread: how many events push has dropped since the queue was made.
    uint64_t droppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }
    // allocates: a copy of the events queued for the next block (for tests).
    std::vector<MMidiEvent> queuedCopy() const;
    // Any thread: milliseconds of the system clock at which the audio thread took the last block.
    double lastBlockStartMs() const noexcept { return blockStartMs.load (std::memory_order_relaxed); }

    // audio thread: takes every queued event as this block's work list.
    void beginBlock();
    // audio thread: the next event of the work list due at sampleIndex (any, when flush) into
    // event; false when none is due. Offsets compare unsigned, so negative ones wait for a flush.
    bool takeDue (int sampleIndex, bool flush, MMidiEvent& event) noexcept;
    // audio thread: the first sample after `sample` at which takeDue gives anything (the last
    // sample when waiting events lie beyond the block), or numSamples when none waits.
    int nextDueSample (int sample, int numSamples) const noexcept;

private:
    std::vector<MMidiEvent> queued;    // under mutex
    std::vector<MMidiEvent> workList;  // audio thread
    size_t workIndex = 0;
    MutexHandle mutex = nullptr;
    std::atomic<double> blockStartMs { 0.0 };
    std::atomic<uint64_t> dropped { 0 };
};
