/*
 * Request bookkeeping, kept under the owner's lock. Serials come from lastSerial, start at 1 and
 * only rise, so 0 never names a request. The expected order is: rememberRestore or rememberChoice
 * yields a serial, acceptLoad records a queued load, and finish with the same serial settles it.
 * pendingChunk belongs to the latest serial only. restoredChunk lasts past its own job until
 * finish sees its instrument play or another instrument take over.
 */
#include "processor/LoadRequests.h"

#include "processor/PluginStateBlock.h"

bool LoadRequests::acceptsLoadOf (const juce::String& path, const juce::String& playing) const
{
    if (path.isEmpty())
        return false;
    if (path != requestedPath)
        return true;
    // Example: X was asked for, its load failed (serial cleared) and Y plays, so X loads again.
    return path != playing && outstandingLoadSerial == 0;
}

void LoadRequests::acceptLoad (const juce::String& path, uint64_t serial)
{
    requestedPath = path;
    // A request remembered as nothing (serial 0) is never finished, so it never counts as
    // outstanding: waiting for it would refuse every retry of its path.
    outstandingLoadSerial = serial;
}

uint64_t LoadRequests::rememberRestore (juce::MemoryBlock chunk)
{
    // Returns 0 and leaves every record unchanged.
    if (chunk.isEmpty())
        return 0;
    // The instrument path is read from the chunk itself.
    restoredPath = PluginStateBlock::split (chunk.getData(), chunk.getSize()).instrumentPath;
    restoredChunk = chunk;
    // Copied into restoredChunk before being moved, so both hold the chunk.
    pendingChunk = std::move (chunk);
    restoredSerial = ++lastSerial;
    return restoredSerial;
}

uint64_t LoadRequests::rememberChoice (const juce::String& path, bool reloadsWhatPlays)
{
    pendingChunk.reset();
    // A reload of what plays keeps the held restore as the pending save; any other choice saves
    // only a path field.
    if (reloadsWhatPlays && ! restoredChunk.isEmpty())
        pendingChunk = restoredChunk;
    else
        PluginStateBlock::appendPathField (pendingChunk, path);
    return ++lastSerial;
}

const juce::MemoryBlock* LoadRequests::heldRestoreOf (const juce::String& path) const noexcept
{
    return ! restoredChunk.isEmpty() && restoredPath == path ? &restoredChunk : nullptr;
}

void LoadRequests::finish (uint64_t serial, const JobResult& result)
{
    if (serial == 0)
        return;
    // A job ending late, after a newer request, leaves the newer pending save alone.
    if (serial == lastSerial)
        pendingChunk.reset();
    if (serial == outstandingLoadSerial)
        outstandingLoadSerial = 0;

    if (restoredChunk.isEmpty())
        return;
    // Example: restore 5 names A, and job 5 ends with A playing, so it is dropped. Choice 7 ending
    // with B after A drops it; ending with "" keeps it.
    const bool restoreSettled = serial == restoredSerial && result.playingAfter == result.requestedPath;
    // A load whose file was cut while it loaded leaves nothing playing: a failed choice too.
    const bool laterChoiceTookOver = serial > restoredSerial && result.playingAfter.isNotEmpty()
                                     && result.playingAfter != result.playingBefore;
    if (restoreSettled || laterChoiceTookOver)
    {
        restoredChunk.reset();
        restoredPath.clear();
    }
}

const juce::MemoryBlock* LoadRequests::chunkToSave() const noexcept
{
    if (! pendingChunk.isEmpty())
        return &pendingChunk;
    return restoredChunk.isEmpty() ? nullptr : &restoredChunk;
}
