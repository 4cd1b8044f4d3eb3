#pragma once

// MDSVoice is the voice of a streaming instrument: it plays a zone's preload and then two half
// buffers that the streaming thread refills from the sample file while the other half plays.
// It owns its half buffers and its mutex; it does not read files itself (the streaming thread
// does, through the zone).
//
// For now it holds the streaming state and buffers and plays like a plain MVoice (from the
// zone's sample memory, which for a streaming instrument is the preload). Playing the halves
// means overriding start, getInterpolatedFrame (through getStreamedInterpolatedFrame) and
// getFrame, and clearing readsZoneMemory so that render asks getInterpolatedFrame.

#include "engine/MVoice.h"
#include "engine/platform/Platform.h"

#include <atomic>
#include <cstdint>

struct InstrumentSettings;

class MDSVoice : public MVoice
{
public:
    // allocates: the mutex (message or loading thread, while the engine is paused)
    MDSVoice();
    ~MDSVoice() override;

    // Two zeroed half buffers of 2 x bufferFrames samples each (room for stereo frames), int16
    // when the settings hold 16-bit samples, else float. False, with no buffers, when
    // bufferFrames is not positive or the memory cannot be had.
    // allocates: message or loading thread, while the engine is paused
    bool allocateHalfBuffers (const InstrumentSettings& engineSettings);

    double streamPosition = 0.0;    // frames played since the start: preload, then the halves in turn
    int64_t nextReadFrame = 0;      // zone frame at which the next refill reads
    int currentHalf = -1;           // -1 while the preload plays, else 0 or 1
    float* floatHalves[2] = { nullptr, nullptr };    // owned; only the pair of the format is set
    int16_t* int16Halves[2] = { nullptr, nullptr };
    std::atomic<int> pendingRefills { 0 };          // posted requests not yet served
    std::atomic<int> refillRequest { 0 };           // -1 both halves, 0 or 1 that half
    MutexHandle mutex = nullptr;

private:
    void freeHalfBuffers() noexcept;
};
