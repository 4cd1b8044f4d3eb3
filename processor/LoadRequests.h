#pragma once

// LoadRequests keeps what the processor's load requests mean: whether a request is to load its
// instrument; the path asked for last and whether its load has yet to run; until the job of the
// latest request has run, what a save returns instead of the engine's state (a restored chunk,
// or the path field of a chosen instrument); and the chunk of
// the latest restore, which saves return for as long as its instrument does not play and no
// other instrument has been chosen since. That last record is what keeps a project whose
// instrument is missing or refused: the engine plays on what it had, but the project still
// names its own instrument and settings, and a save must not replace them with ours; and when
// that instrument is asked for again, the chunk comes back with it.
//
// Each remembered request gets a serial, so that a job ending late (its request overtaken by a
// newer one) clears neither the newer request's pending save nor a restore chunk held since. It
// queues nothing itself. Not thread-safe by itself: its owner keeps it under the lock that
// guards the instrument list (CKRV's listLock).

#include <juce_core/juce_core.h>

#include <cstdint>

class LoadRequests
{
public:
    const juce::String& getRequestedPath() const noexcept { return requestedPath; }

    // Whether a request for path is to load it, playing being the instrument that plays now. A
    // path other than the one asked for last loads. So does that same path when it does not play
    // and no load of it is queued or running: its last load failed, and the user who has put the
    // file back and asks again must not be ignored. Asking for the instrument that is loading, or
    // that plays, loads nothing.
    bool acceptsLoadOf (const juce::String& path, const juce::String& playing) const;

    // A load of path is queued, as the request with that serial (from rememberRestore or
    // rememberChoice); it is outstanding until finish is called with that serial.
    void acceptLoad (const juce::String& path, uint64_t serial);

    // A state restore: saves return the whole chunk until its job has run, and afterwards until
    // its instrument plays or a later request makes another instrument play. Returns the
    // request's serial, or 0 (nothing remembered, the records unchanged) for an empty chunk.
    uint64_t rememberRestore (juce::MemoryBlock chunk);

    // Any other request for the instrument at path: saves return its path field until its job
    // has run. A reload of the instrument that already plays chooses nothing (the editor asks
    // for one after a failed load), so while a restored chunk is held, saves keep returning it.
    uint64_t rememberChoice (const juce::String& path, bool reloadsWhatPlays);

    // The held restore chunk when it names path (exactly, as paths are compared throughout),
    // else null. A request that loads that instrument brings the project's settings back with it
    // by restoring this chunk instead of choosing the file's own settings.
    const juce::MemoryBlock* heldRestoreOf (const juce::String& path) const noexcept;

    // What a finished job left playing, for finish.
    struct JobResult
    {
        juce::String requestedPath;   // the path the request asked for
        juce::String playingBefore;   // the engine's instrument when the job started ("" for none)
        juce::String playingAfter;    // and when it ended
    };

    // The job of that request has run. The pending save goes when it is the latest request's;
    // the outstanding load when it is the latest load's.
    // The held restore chunk goes when the job is that restore's own and its instrument plays,
    // or when the job is a later request's and it made another instrument play; a failed load
    // (also one that left nothing playing) or a reload of what played leaves it. 0 does nothing.
    void finish (uint64_t serial, const JobResult& result);

    // Whether the latest request's job has yet to run.
    bool isPending() const noexcept { return ! pendingChunk.isEmpty(); }

    // What a save returns instead of the engine's state; null when the engine's state is it.
    const juce::MemoryBlock* chunkToSave() const noexcept;

private:
    juce::String requestedPath;
    uint64_t lastSerial = 0;
    // The serial of the latest accepted load while its job has yet to run, else 0. A newer load
    // drops the queued job of an older one, so the latest load's job is the one that ends it.
    uint64_t outstandingLoadSerial = 0;
    // The latest request's save until its job has run; empty exactly when nothing is pending,
    // since an empty chunk is never remembered.
    juce::MemoryBlock pendingChunk;
    // The latest restore's chunk (empty when none is held), the path it names and that
    // restore's serial.
    juce::MemoryBlock restoredChunk;
    juce::String restoredPath;
    uint64_t restoredSerial = 0;
};
