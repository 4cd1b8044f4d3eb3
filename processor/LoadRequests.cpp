#include "processor/LoadRequests.h"

#include "processor/PluginStateBlock.h"

uint64_t LoadRequests::rememberRestore (juce::MemoryBlock chunk)
{
    if (chunk.isEmpty())
        return 0;
    restoredChunk = chunk;
    pendingChunk = std::move (chunk);
    restoredSerial = ++lastSerial;
    return restoredSerial;
}

uint64_t LoadRequests::rememberChoice (const juce::String& path, bool reloadsWhatPlays)
{
    pendingChunk.reset();
    if (reloadsWhatPlays && ! restoredChunk.isEmpty())
        pendingChunk = restoredChunk;
    else
        PluginStateBlock::appendPathField (pendingChunk, path);
    return ++lastSerial;
}

void LoadRequests::finish (uint64_t serial, const JobResult& result)
{
    if (serial == 0)
        return;
    if (serial == lastSerial)
        pendingChunk.reset();

    if (restoredChunk.isEmpty())
        return;
    const bool restoreSettled = serial == restoredSerial && result.playingAfter == result.requestedPath;
    const bool laterChoiceTookOver = serial > restoredSerial && result.playingAfter != result.playingBefore;
    if (restoreSettled || laterChoiceTookOver)
        restoredChunk.reset();
}

const juce::MemoryBlock* LoadRequests::chunkToSave() const noexcept
{
    if (! pendingChunk.isEmpty())
        return &pendingChunk;
    return restoredChunk.isEmpty() ? nullptr : &restoredChunk;
}
