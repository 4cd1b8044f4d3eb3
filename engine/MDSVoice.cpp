#include "engine/MDSVoice.h"

#include "engine/EngineMath.h"
#include "engine/InstrumentSettings.h"
#include "engine/MZone.h"
#include "engine/StreamingThread.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace
{
constexpr float kInt16Scale = 1.0f / 32768.0f;

// Each thread that serves refills reads the file into its own scratch first and then copies it
// into the half with whole-sample stores, so that the audio thread, which may read a half while
// a late refill writes it, never sees a torn value. Starting from the half's content keeps the
// frames a short read does not reach as they were.
thread_local std::vector<int16_t> int16Scratch;
thread_local std::vector<float> floatScratch;

std::vector<int16_t>& scratchFor (int16_t*) { return int16Scratch; }
std::vector<float>& scratchFor (float*) { return floatScratch; }

// The zone frame that follows the first n frames played from start, in loop order: where the
// refill after the preload begins. The same rule as the zone's looped read, so that the first
// refill continues exactly where the preload ended.
uint64_t frameAfter (const ZoneSettings& zs, uint64_t start, uint64_t n)
{
    const uint64_t loopStart = loadRelaxed (zs.loopStartFrame);
    const uint64_t loopEnd = loadRelaxed (zs.loopEndFrame);
    if (loadRelaxed (zs.loopMode) != toInt (LoopMode::loop) || loopStart >= loopEnd)
        return start + n;

    const uint64_t length = loopEnd - loopStart;
    if (start >= loopEnd)
        start = loopStart + (start - loopEnd) % length;
    if (n <= loopEnd - start)
        return start + n;
    return loopStart + (n - (loopEnd - start)) % length;
}
} // namespace

MDSVoice::MDSVoice() : mutex (createMutex())
{
}

MDSVoice::~MDSVoice()
{
    freeHalfBuffers();
    closeHandle (mutex);
}

void MDSVoice::freeHalfBuffers() noexcept
{
    for (auto*& half : floatHalves)
    {
        delete[] half;
        half = nullptr;
    }
    for (auto*& half : int16Halves)
    {
        delete[] half;
        half = nullptr;
    }
    capacityFrames = 0;
}

bool MDSVoice::allocateHalfBuffers (const InstrumentSettings& engineSettings)
{
    const ScopedPlatformLock serving (mutex);
    freeHalfBuffers();
    forgetStream();

    const int32_t frames = loadRelaxed (engineSettings.bufferFrames);
    if (frames <= 0)
        return false;

    const auto samples = (size_t) frames * 2;
    if (loadRelaxed (engineSettings.use16Bit) != 0)
    {
        int16Halves[0] = new (std::nothrow) int16_t[samples]();
        int16Halves[1] = new (std::nothrow) int16_t[samples]();
    }
    else
    {
        floatHalves[0] = new (std::nothrow) float[samples]();
        floatHalves[1] = new (std::nothrow) float[samples]();
    }

    const bool ok = (int16Halves[0] != nullptr && int16Halves[1] != nullptr)
                 || (floatHalves[0] != nullptr && floatHalves[1] != nullptr);
    if (! ok)
        freeHalfBuffers();
    else
        capacityFrames = frames;
    return ok;
}

// ---- Starting -----------------------------------------------------------------------------

bool MDSVoice::start (MZone* newZone, uint8_t newNote, uint8_t velocity, uint8_t newChannel,
                      const NoteStartRecord& engineValues)
{
    // A stolen voice only stores the note, and a null zone is refused: nothing to stream.
    if (stealPending || newZone == nullptr)
        return MVoice::start (newZone, newNote, velocity, newChannel, engineValues);

    const bool fresh = ! isActive();

    if (! fresh)
    {
        // A legato retune keeps the stream, the carried frame included.
        const float carriedLeft = lastFrameLeft, carriedRight = lastFrameRight;
        const bool started = MVoice::start (newZone, newNote, velocity, newChannel, engineValues);
        lastFrameLeft = carriedLeft;
        lastFrameRight = carriedRight;
        return started;
    }

    // A zone whose preload is longer than the halves (settings changed without a pool rebuild)
    // cannot be streamed through them; it plays from its preload alone.
    const int n = newZone->preloadFrames;
    const bool halvesMatch = newZone->use16Bit ? int16Halves[0] != nullptr : floatHalves[0] != nullptr;
    streamsFrames = newZone->streaming && n > 0 && n <= capacityFrames && halvesMatch;

    if (streamsFrames)
    {
        streamFrames = n;
        halvesHold16Bit = newZone->use16Bit;
        streamPosition = 0.0;
        halfBase = 0.0;
        nextBoundary = (double) n;
        streamInteriorEnd = (double) n - 2.0;
        currentHalf = -1;

        // A new stream with both halves requested.
        beginStream (newZone, (int64_t) frameAfter (newZone->settings, loadRelaxed (newZone->settings.startFrame), (uint64_t) n), 2);
        signalStreamThread();
    }

    const bool started = MVoice::start (newZone, newNote, velocity, newChannel, engineValues);

    // MVoice::start takes halfFrames from the settings; the stream runs on the zone's length.
    if (streamsFrames)
    {
        halfFrames = streamFrames;
        takeStreamBlock();
    }
    return started;
}

// ---- Playing ------------------------------------------------------------------------------

void MDSVoice::getInterpolatedFrame (double atPosition, float& left, float& right)
{
    if (! streamsFrames)
    {
        MVoice::getInterpolatedFrame (atPosition, left, right);
        return;
    }

    // The frame at the stream position (the runs' kernels), then the stream moves on.
    getStreamedFrame (left, right);
    advanceStream();
}

void MDSVoice::advanceStream()
{
    streamPosition += increment;
    crossStreamHalf();
}

void MDSVoice::crossStreamHalf()
{
    // One comparison per sample; the half is worked out only when the position passes the end
    // of the current one. A non-finite position (damaged tuning) stays where it is, and the
    // voice ends through its own position.
    const double p = streamPosition;
    if (! (p >= nextBoundary) || ! std::isfinite (p))
        return;

    // Whole halves (and preload) behind the position, corrected for rounding of the division.
    const double n = (double) streamFrames;
    double passed = std::floor (p / n);
    if (passed * n > p)
        passed -= 1.0;
    else if ((passed + 1.0) * n <= p)
        passed += 1.0;
    halfBase = passed * n;
    nextBoundary = halfBase + n;

    const int half = (int) std::fmod (passed - 1.0, 2.0);
    if (half == currentHalf)
        return;

    // Crossing: the last frame of the half being left becomes the previous neighbour of the
    // first frame of the next one.
    getFrame ((uint64_t) streamFrames - 1, lastFrameLeft, lastFrameRight, false);

    // Leaving the preload asks for nothing: the start asked for both halves.
    if (currentHalf >= 0)
        requestRefill();

    currentHalf = half;
    takeStreamBlock();
}

void MDSVoice::takeStreamBlock() noexcept
{
    streamShared = currentHalf >= 0;
    if (currentHalf < 0)
    {
        streamInt16 = zone->getInt16Data();
        streamFloat = streamInt16 == nullptr ? zone->getFloatData() : nullptr;
    }
    else
    {
        streamInt16 = halvesHold16Bit ? int16Halves[currentHalf] : nullptr;
        streamFloat = halvesHold16Bit ? nullptr : floatHalves[currentHalf];
    }
}

void MDSVoice::requestRefill()
{
    refillState.fetch_add (1, std::memory_order_relaxed);
    signalStreamThread();
}

void MDSVoice::getFrame (uint64_t index, float& left, float& right, bool otherHalf)
{
    if (! streamsFrames)
    {
        MVoice::getFrame (index, left, right, otherHalf);
        return;
    }

    int half = currentHalf;
    if (otherHalf)
        half = currentHalf == 0 ? 1 : 0;

    if (half < 0)
    {
        zone->getFrame (index, left, right); // the preload; the zone keeps the index inside it
        return;
    }

    const uint64_t i = std::min<uint64_t> (index, (uint64_t) capacityFrames - 1);
    if (halvesHold16Bit)
    {
        const int16_t* data = int16Halves[half];
        if (mono)
        {
            left = right = (float) loadRelaxed (data[i]) * kInt16Scale;
        }
        else
        {
            left = (float) loadRelaxed (data[2 * i]) * kInt16Scale;
            right = (float) loadRelaxed (data[2 * i + 1]) * kInt16Scale;
        }
    }
    else
    {
        const float* data = floatHalves[half];
        if (mono)
        {
            left = right = loadRelaxed (data[i]);
        }
        else
        {
            left = loadRelaxed (data[2 * i]);
            right = loadRelaxed (data[2 * i + 1]);
        }
    }
}

// ---- Refills ------------------------------------------------------------------------------

int MDSVoice::pendingRefills() const noexcept
{
    return (int) (uint32_t) refillState.load();
}

int64_t MDSVoice::nextReadFrame() const noexcept
{
    // Until the service has taken up the stream that plays now, its next read is the first.
    if ((uint32_t) (refillState.load() >> 32) != servedGeneration)
        return startReadFrame.load();
    return serviceReadFrame;
}

int MDSVoice::serviceRefills()
{
    if (pendingRefills() <= 0)
        return 0;

    // As many attempts as fills were pending when the pass came: requests posted meanwhile
    // signal a pass of their own, so a voice that crosses fast cannot hold the thread here.
    const ScopedPlatformLock serving (mutex);
    const int attempts = pendingRefills();
    int served = 0;
    for (int i = 0; i < attempts; ++i)
    {
        const RefillResult result = serveOneRefill();
        if (result == RefillResult::nothingPending)
            break;
        if (result == RefillResult::served)
            ++served;
    }
    return served;
}

MDSVoice::RefillResult MDSVoice::serveOneRefill()
{
    const uint64_t state = refillState.load (std::memory_order_acquire);
    const auto generation = (uint32_t) (state >> 32);
    if ((uint32_t) state == 0)
        return RefillResult::nothingPending;

    if (generation != servedGeneration)
    {
        // A fresh start: the stream begins again from its record, which was written before the
        // generation was stored. A record of another generation is being written by a start
        // still under way, which signals once it is done; the fills of the older stream it
        // replaces are not worth reading.
        const uint32_t sequence = startSequence.load (std::memory_order_acquire);
        MZone* const zone = startZone.load (std::memory_order_acquire);
        const int64_t firstRead = startReadFrame.load (std::memory_order_acquire);
        if (sequence != 2 * generation || startSequence.load (std::memory_order_relaxed) != sequence)
            return RefillResult::nothingPending;

        servedGeneration = generation;
        serviceZone = zone;
        serviceReadFrame = firstRead;
        nextFillHalf = 0;
    }

    // Nothing to read (a dropped stream, a zone whose preload no longer fits the halves, or
    // halves of the other sample format): the fill is served as it stands.
    MZone* const z = serviceZone;
    const int half = nextFillHalf;
    const bool halfMatches = z != nullptr && (z->use16Bit ? int16Halves[half] != nullptr : floatHalves[half] != nullptr);
    if (! halfMatches || z->preloadFrames <= 0 || z->preloadFrames > capacityFrames)
    {
        if (! takeServedFill (generation))
            return RefillResult::dropped;
        nextFillHalf ^= 1;
        return RefillResult::served;
    }

    // The zone stays alive: freeing it needs dropStream, which waits for mutex.
    int64_t next = 0;
    const bool copied = z->use16Bit ? readIntoHalf (*z, int16Halves[half], serviceReadFrame, generation, next)
                                    : readIntoHalf (*z, floatHalves[half], serviceReadFrame, generation, next);
    if (! copied || ! takeServedFill (generation))
        return RefillResult::dropped;
    serviceReadFrame = next;
    nextFillHalf ^= 1;
    return RefillResult::served;
}

template <typename Sample>
bool MDSVoice::readIntoHalf (MZone& z, Sample* half, int64_t fromFrame, uint32_t generation, int64_t& nextFrame)
{
    if (half == nullptr)
        return false;

    const size_t values = (size_t) z.preloadFrames * (size_t) (z.getNumChannels() == 2 ? 2 : 1);
    auto& scratch = scratchFor (half);
    if (scratch.size() < values)
        scratch.resize (values);

    // Only the holder of mutex writes the halves, so reading them plainly here races with
    // nothing.
    std::copy (half, half + values, scratch.begin());
    nextFrame = (int64_t) z.readFramesWithLoop ((uint64_t) fromFrame, scratch.data());

    // A fresh start during the read: its own fills follow, so the frames are not copied.
    if ((uint32_t) (refillState.load (std::memory_order_acquire) >> 32) != generation)
        return false;
    for (size_t i = 0; i < values; ++i)
        storeRelaxed (half[i], scratch[i]);
    return true;
}

bool MDSVoice::takeServedFill (uint32_t generation) noexcept
{
    // Release: a thread that sees the count fall (an offline render waiting for its fills) also
    // sees the frames copied before it.
    uint64_t state = refillState.load (std::memory_order_relaxed);
    do
    {
        if ((uint32_t) (state >> 32) != generation || (uint32_t) state == 0)
            return false;
    } while (! refillState.compare_exchange_weak (state, state - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    return true;
}

void MDSVoice::beginStream (MZone* zone, int64_t firstReadFrame, uint32_t fillsRequested) noexcept
{
    // The record first, then the generation that points at it. The release stores keep the odd
    // count ahead of the fields, and the fields ahead of the even count, for a reader that
    // acquires them in the opposite order.
    const auto generation = (uint32_t) (refillState.load (std::memory_order_relaxed) >> 32) + 1;
    startSequence.store (2 * generation - 1, std::memory_order_relaxed);
    startZone.store (zone, std::memory_order_release);
    startReadFrame.store (firstReadFrame, std::memory_order_release);
    startSequence.store (2 * generation, std::memory_order_release);
    refillState.store ((uint64_t) generation << 32 | fillsRequested, std::memory_order_release);
}

void MDSVoice::forgetStream() noexcept
{
    beginStream (nullptr, 0, 0);
    servedGeneration = (uint32_t) (refillState.load (std::memory_order_relaxed) >> 32);
    serviceZone = nullptr;
    serviceReadFrame = 0;
    nextFillHalf = 0;
}

void MDSVoice::dropStream()
{
    const ScopedPlatformLock serving (mutex);
    forgetStream();
}
