#pragma once

// MDSVoice is the voice of a streaming instrument: it plays a zone's preload and then two half
// buffers that the streaming thread refills from the sample file while the other half plays.
// It owns its half buffers and its mutex; it does not read files on the audio thread (the
// streaming thread does, through the zone, in serviceRefills).
//
// The stream of one note: frames 0 to N - 1 come from the zone's preload, N to 2N - 1 from half
// 0, 2N to 3N - 1 from half 1, 3N to 4N - 1 from half 0 again, and so on (N = the zone's preload
// length, which is also the length of every refill). A fresh start asks for both halves; each
// crossing from one half into the other asks for the half just left to be refilled with the
// frames that follow, in loop order. Leaving the preload asks for nothing.
//
// Hand-over between the audio thread and the streaming thread:
// * pendingRefills counts half fills requested and not yet served. The audio thread adds to it
//   (a fresh start sets 2, under the mutex; a crossing adds 1, without it) and the service
//   subtracts what it served, so no request is lost however far the service falls behind, and
//   a pass serves every fill pending for the voice, in stream order.
// * Halves are always filled in the order the stream plays them (0, 1, 0, ...), which is the
//   order in which crossings name them, so the service keeps the next half to fill itself.
// * The service serves a voice by its pending count, not by its active flag, so the request of
//   a fresh start is served even by a pass that runs before the voice is marked active.
// * Half-buffer samples are written by the streaming thread and read by the audio thread whole
//   (relaxed atomics): a refill that is late plays whatever the half holds at that moment.
// * The service never holds the mutex across a file read, so a fresh start never waits for the
//   disk. It takes a snapshot of the request under the mutex, reads into its own scratch with
//   the mutex released, and publishes the frames under the mutex only if no fresh start came in
//   between (each start counts a new stream generation); otherwise it drops what it read and
//   serves the new stream. Service passes of one voice, and the calls that free its zone or its
//   halves, are serialised by a second mutex that the audio thread never takes.
// * A voice that plays a zone which does not stream (an instrument with samples in memory) plays
//   like a plain MVoice and requests nothing.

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

    // A fresh start of a streaming zone resets the stream under the mutex (held by the service
    // only to take a request or to copy finished frames into a half), requests both halves and signals the streaming thread; then
    // the note starts as in MVoice. A legato retune keeps the stream.
    // audio thread
    bool start (MZone* newZone, uint8_t newNote, uint8_t velocity, uint8_t newChannel,
                const NoteStartRecord& engineValues) override;

    // Reads the frame at the stream position (the position argument is ignored: the voice's
    // own position still drives the loop and the end of the note), then advances the stream
    // and handles a crossing into the other half.
    // audio thread
    void getInterpolatedFrame (double atPosition, float& left, float& right) override;

    // One frame of the preload (currentHalf -1) or of a half buffer; otherHalf reads the half
    // that follows the current one (half 0 after the preload). Indices stay inside the half.
    // audio thread
    void getFrame (uint64_t index, float& left, float& right, bool otherHalf) override;

    // audio thread: one more half fill requested (the half just left) and one signal.
    void requestRefill (int half);

    // streaming thread (or a test driving passes): serves every fill pending for this voice,
    // reading outside the mutex. Returns the number of half fills served.
    // allocates: the streaming thread's scratch, grown to the largest half
    int serviceRefills();

    // Forgets the zone and the pending fills, under the mutex, after a read in progress has
    // ended. Called before zones are deleted (MInstrument::killAllVoices), so that no later pass
    // reads a deleted zone. Not from the audio thread.
    void dropStream();

    // ---- Stream state -------------------------------------------------------------------------
    int64_t nextReadFrame = 0;      // under mutex: zone frame at which the next refill reads
    int currentHalf = -1;           // audio thread: -1 while the preload plays, else 0 or 1
    float* floatHalves[2] = { nullptr, nullptr };    // owned; only the pair of the format is set
    int16_t* int16Halves[2] = { nullptr, nullptr };
    std::atomic<int> pendingRefills { 0 };          // half fills requested, not yet served
    MutexHandle mutex = nullptr;
    MutexHandle refillMutex = nullptr;              // held across file reads; never by the audio thread

    int getCapacityFrames() const noexcept { return capacityFrames; }
    // audio thread: the current note plays through the halves.
    bool isStreamingNote() const noexcept { return streamsFrames; }

private:
    void freeHalfBuffers() noexcept;
    // streaming thread, holding refillMutex only: the next pending fill, read outside the mutex
    // and published under it unless a fresh start came in meanwhile (dropped).
    enum class RefillResult { served, dropped, nothingPending };
    RefillResult serveOneRefill();
    // False (nothing published) for a missing half or a read of an older stream generation.
    template <typename Sample>
    bool readAndPublish (MZone& zone, Sample* half, int64_t fromFrame, uint32_t generation);
    // audio thread: after the frame is read, moves the stream on and handles a crossing.
    void advanceStream();
    void crossStreamHalf() override;
    // audio thread: the block the runs read, for currentHalf.
    void takeStreamBlock() noexcept;

    int capacityFrames = 0;         // frames each half can hold (stereo)
    bool halvesHold16Bit = false;   // audio thread: format of the current note's halves
    int streamFrames = 0;           // audio thread: N of the current note

    // Under the mutex (streaming thread, and the audio thread's fresh start).
    MZone* streamZone = nullptr;    // the zone the pending fills read
    int nextFillHalf = 0;           // the half the next fill writes
    uint32_t streamGeneration = 0;  // counts fresh starts: a read of an older stream is dropped
};
