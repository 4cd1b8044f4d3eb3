#pragma once

// LoadRequests keeps what the processor's pending load requests mean for a save: the path asked
// for last, and, until the job of the latest request has run, what a save returns instead of
// the engine's state (a restored chunk, or the path field of a requested instrument). Each
// remembered request gets a serial; finishing a request clears the record only while it is
// still that request's. It queues nothing itself. Not thread-safe by itself: its owner keeps it
// under the lock that guards the instrument list (CKRV's listLock).

#include <juce_core/juce_core.h>

#include <cstdint>

class LoadRequests
{
public:
    const juce::String& getRequestedPath() const noexcept { return requestedPath; }
    void setRequestedPath (const juce::String& path) { requestedPath = path; }

    // Makes chunk what saves return until finish (serial); returns that serial, or 0 (nothing
    // remembered, the record unchanged) for an empty chunk.
    uint64_t rememberPendingSave (juce::MemoryBlock chunk);
    // The job of that request has run: its remembered chunk goes. 0 and older serials do nothing.
    void finish (uint64_t serial);
    // What a save returns instead of the engine's state; null when nothing is pending.
    const juce::MemoryBlock* pendingSave() const noexcept { return pendingChunk.isEmpty() ? nullptr : &pendingChunk; }

private:
    juce::String requestedPath;
    // The latest request's serial; only its job clears pendingChunk, which is empty exactly when
    // nothing is pending, since an empty chunk is never remembered.
    uint64_t lastSerial = 0;
    juce::MemoryBlock pendingChunk;
};
