#include "processor/LoadRequests.h"

uint64_t LoadRequests::rememberPendingSave (juce::MemoryBlock chunk)
{
    if (chunk.isEmpty())
        return 0;
    pendingChunk = std::move (chunk);
    return ++lastSerial;
}

void LoadRequests::finish (uint64_t serial)
{
    if (serial != 0 && serial == lastSerial)
        pendingChunk.reset();
}
