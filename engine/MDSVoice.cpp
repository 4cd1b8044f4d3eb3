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

MDSVoice::MDSVoice() : mutex (createMutex()), refillMutex (createMutex())
{
}

MDSVoice::~MDSVoice()
{
    freeHalfBuffers();
    closeHandle (mutex);
    closeHandle (refillMutex);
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
    const ScopedPlatformLock reading (refillMutex);
    const ScopedPlatformLock lock (mutex);
    freeHalfBuffers();
    streamZone = nullptr;
    pendingRefills.store (0);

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
        const ScopedPlatformLock lock (mutex);
        streamFrames = n;
        halvesHold16Bit = newZone->use16Bit;
        streamPosition = 0.0;
        halfBase = 0.0;
        nextBoundary = (double) n;
        streamInteriorEnd = (double) n - 2.0;
        currentHalf = -1;
        streamZone = newZone;
        ++streamGeneration;
        nextReadFrame = (int64_t) frameAfter (newZone->settings, loadRelaxed (newZone->settings.startFrame), (uint64_t) n);
        nextFillHalf = 0;
        pendingRefills.store (2);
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
        requestRefill (currentHalf);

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

void MDSVoice::requestRefill (int)
{
    // The half needs no naming: halves are refilled in the order the stream leaves them.
    pendingRefills.fetch_add (1);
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

int MDSVoice::serviceRefills()
{
    if (pendingRefills.load() <= 0)
        return 0;

    // As many attempts as fills were pending when the pass came: requests posted meanwhile
    // signal a pass of their own, so a voice that crosses fast cannot hold the thread here.
    const ScopedPlatformLock reading (refillMutex);
    const int attempts = pendingRefills.load();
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
    MZone* z;
    int half;
    int64_t fromFrame;
    uint32_t generation;
    {
        const ScopedPlatformLock lock (mutex);
        if (pendingRefills.load() <= 0)
            return RefillResult::nothingPending;

        z = streamZone;
        half = nextFillHalf;
        fromFrame = nextReadFrame;
        generation = streamGeneration;

        // Nothing to read (a dropped stream, a zone whose preload no longer fits the halves, or
        // halves of the other sample format): the fill is served as it stands.
        const bool halfMatches = z != nullptr && (z->use16Bit ? int16Halves[half] != nullptr : floatHalves[half] != nullptr);
        if (! halfMatches || z->preloadFrames <= 0 || z->preloadFrames > capacityFrames)
        {
            nextFillHalf ^= 1;
            pendingRefills.fetch_sub (1);
            return RefillResult::served;
        }
    }

    // The zone stays alive: freeing it needs dropStream, which waits for refillMutex. A fresh
    // start that comes in during the read leaves its own requests pending, served from the new
    // stream position.
    bool published;
    if (z->use16Bit)
        published = readAndPublish (*z, int16Halves[half], fromFrame, generation);
    else
        published = readAndPublish (*z, floatHalves[half], fromFrame, generation);
    return published ? RefillResult::served : RefillResult::dropped;
}

template <typename Sample>
bool MDSVoice::readAndPublish (MZone& z, Sample* half, int64_t fromFrame, uint32_t generation)
{
    if (half == nullptr)
        return false;

    const size_t values = (size_t) z.preloadFrames * (size_t) (z.getNumChannels() == 2 ? 2 : 1);
    auto& scratch = scratchFor (half);
    if (scratch.size() < values)
        scratch.resize (values);

    // Only the holder of refillMutex writes the halves, so reading them plainly here races with
    // nothing.
    std::copy (half, half + values, scratch.begin());
    const auto next = (int64_t) z.readFramesWithLoop ((uint64_t) fromFrame, scratch.data());

    const ScopedPlatformLock lock (mutex);
    if (generation != streamGeneration)
        return false;
    for (size_t i = 0; i < values; ++i)
        storeRelaxed (half[i], scratch[i]);
    nextReadFrame = next;
    nextFillHalf ^= 1;
    pendingRefills.fetch_sub (1);
    return true;
}

void MDSVoice::dropStream()
{
    const ScopedPlatformLock reading (refillMutex);
    const ScopedPlatformLock lock (mutex);
    streamZone = nullptr;
    pendingRefills.store (0);
}
