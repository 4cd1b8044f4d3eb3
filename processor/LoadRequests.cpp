#include "processor/LoadRequests.h"

uint64_t LoadRequests::rememberPendingSave (juce::MemoryBlock chunk)
{
    if (chunk.isEmpty())
        return 0;
    pending = true;
    pendingSerial = ++lastSerial;
    pendingChunk = std::move (chunk);
    return pendingSerial;
}

void LoadRequests::finish (uint64_t serial)
{
    if (serial != 0 && serial == pendingSerial)
    {
        pending = false;
        pendingChunk.reset();
    }
}
