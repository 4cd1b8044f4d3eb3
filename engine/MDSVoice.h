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
// Hand-over between the audio thread and the streaming thread. The audio thread takes no lock
// and never waits: the streaming thread runs below it, and a start that waited for a refill
// would wait as long as the streaming thread is kept from running.
// * refillState holds two counts in one atomic word: the stream's generation (it counts fresh
//   starts, each of which begins a new stream) and the half fills requested for that stream and
//   not yet served. A fresh start stores a new generation with two fills, a crossing adds one,
//   and the service takes one off only while the generation is still the one it served, in the
//   same compare-and-swap, so no request is lost however far the service falls behind, and a
//   fill of a stream that a fresh start replaced meanwhile is never counted against the new one.
// * Where a new stream begins (its zone and first refill frame) goes to the service through a
//   record guarded by a sequence count that is odd while the audio thread writes it and twice
//   the generation once written. The service reads a stream's beginning only from a whole record
//   of that generation; otherwise a start is being written, which signals again when it is done.
// * Halves are always filled in the order the stream plays them (0, 1, 0, ...), which is the
//   order in which crossings name them, so the service keeps the next half to fill itself, with
//   the frame its next refill reads.
// * The service serves a voice by its pending count, not by its active flag, so the request of
//   a fresh start is served even by a pass that runs before the voice is marked active.
// * Half-buffer samples are written by the streaming thread and read by the audio thread whole
//   (relaxed atomics): a refill that is late plays whatever the half holds at that moment. The
//   service reads the file into its own scratch and copies the frames into the half only while
//   no fresh start has come since it took the request; a start that comes during the copy has
//   both halves filled again after it, as every start has, while its preload plays.
// * mutex serialises the service passes of one voice with the calls that free its zone or its
//   halves (dropStream, allocateHalfBuffers); the audio thread never takes it.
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

    // A fresh start of a streaming zone begins a new stream, requests both halves and signals
    // the streaming thread, without a lock; then the note starts as in MVoice. A legato retune
    // keeps the stream.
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

    // audio thread: one more half fill requested and one signal. The half needs no naming: it is
    // the one just left, and halves are refilled in the order the stream leaves them.
    void requestRefill();

    // streaming thread (or a test driving passes): serves every fill pending for this voice,
    // holding mutex. Returns the number of half fills served.
    // allocates: the streaming thread's scratch, grown to the largest half
    int serviceRefills();

    // Forgets the zone and the pending fills, after a refill in progress has ended. Called before
    // zones are deleted (MInstrument::killAllVoices), so that no later pass reads a deleted zone.
    // Not from the audio thread, and not while it may start this voice.
    void dropStream();

    // Half fills requested for the stream that plays now and not yet served. Any thread.
    int pendingRefills() const noexcept;
    // The zone frame at which the next refill of the stream reads. Observation for tests; not
    // while a pass serves the voice.
    int64_t nextReadFrame() const noexcept;

    // ---- Stream state -------------------------------------------------------------------------
    int currentHalf = -1;           // audio thread: -1 while the preload plays, else 0 or 1
    float* floatHalves[2] = { nullptr, nullptr };    // owned; only the pair of the format is set
    int16_t* int16Halves[2] = { nullptr, nullptr };
    MutexHandle mutex = nullptr;    // held by the service across a voice's fills; never by the audio thread

private:
    void freeHalfBuffers() noexcept;
    // audio thread at a fresh start (or with it kept away): a new generation whose stream reads
    // from the zone's frame firstReadFrame on, with fillsRequested fills pending.
    void beginStream (MZone* zone, int64_t firstReadFrame, uint32_t fillsRequested) noexcept;
    // Holding mutex, with the audio thread kept away: a new generation with nothing pending and
    // no zone.
    void forgetStream() noexcept;
    // streaming thread, holding mutex: the next pending fill, read outside any lock the audio
    // thread knows and copied into its half unless a fresh start came in meanwhile (dropped).
    enum class RefillResult { served, dropped, nothingPending };
    RefillResult serveOneRefill();
    // False (nothing copied) for a missing half or a fresh start that came during the read.
    template <typename Sample>
    bool readIntoHalf (MZone& zone, Sample* half, int64_t fromFrame, uint32_t generation, int64_t& nextFrame);
    // Counts one fill of the generation as served: false when a fresh start replaced it.
    bool takeServedFill (uint32_t generation) noexcept;
    // audio thread: after the frame is read, moves the stream on and handles a crossing.
    void advanceStream();
    void crossStreamHalf() override;
    // audio thread: the block the runs read, for currentHalf.
    void takeStreamBlock() noexcept;

    int capacityFrames = 0;         // frames each half can hold (stereo)
    bool halvesHold16Bit = false;   // audio thread: format of the current note's halves
    int streamFrames = 0;           // audio thread: N of the current note

    // Shared without a lock (see the note at the top).
    std::atomic<uint64_t> refillState { 0 };     // generation << 32 | fills pending
    std::atomic<uint32_t> startSequence { 0 };   // odd while written, else 2 x its generation
    std::atomic<MZone*> startZone { nullptr };   // the zone the stream of that generation reads
    std::atomic<int64_t> startReadFrame { 0 };   // where its first refill reads

    // The service's own, holding mutex.
    uint32_t servedGeneration = 0;  // the stream the fields below belong to
    MZone* serviceZone = nullptr;
    int64_t serviceReadFrame = 0;   // zone frame at which the next refill reads
    int nextFillHalf = 0;           // the half the next fill writes
};
