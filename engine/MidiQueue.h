#pragma once

// MidiQueue holds the MIDI events that any thread queues for the engine and hands them to the
// audio thread one block at a time, in queue order: an event waits behind an earlier one with a
// later offset. It does not interpret the events; the engine's dispatch does.
//
// The queue is guarded by a platform mutex that the audio thread takes once per block, to swap
// the queued events into its work list (both keep their capacity, so the hand-over allocates
// nothing). Pushing may grow the queue: the one allocation the render path allows, when the
// audio thread itself queues (a controller reset).

#include "engine/MMidiEvent.h"
#include "engine/platform/Platform.h"

#include <atomic>
#include <cstddef>
#include <vector>

class MidiQueue
{
public:
    // allocates: room for a few blocks of dense MIDI and a full controller reset.
    MidiQueue();
    ~MidiQueue();

    MidiQueue (const MidiQueue&) = delete;
    MidiQueue& operator= (const MidiQueue&) = delete;

    // Any thread.
    void push (const MMidiEvent& event);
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
};
