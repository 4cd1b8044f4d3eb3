#include "engine/MZone.h"

#include "engine/EngineMath.h"
#include "engine/InstrumentSettings.h"
#include "engine/MEmbeddedSoundFile.h"
#include "engine/MGroup.h"
#include "engine/MWaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace
{
// Damaged records may hold NaN or infinite times, levels or pans; those count as 0 so that one
// bad zone cannot put non-finite values into the shared output (and the effects' state).
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

// Per-sample one-pole coefficient of a time constant in milliseconds.
float onePoleCoefficient (float ms, float sampleRate) noexcept
{
    return 1.0f - expf (-1.0f / (ms * sampleRate / 1000.0f));
}
} // namespace

MZone::MZone (const ZoneFormat& format, const std::string& samplePath, FILE* instrumentFile, int64_t headerOffset)
    : streaming (format.streaming),
      use16Bit (format.use16Bit),
      preloadFrames (std::max (format.preloadFrames, 1)),
      sampleRate (format.sampleRate)
{
    std::memset (&settings, 0, sizeof (settings));
    openSample (samplePath, instrumentFile, headerOffset);
}

MZone::~MZone() = default;

void MZone::setSampleRate (float rate) noexcept { storeRelaxed (sampleRate, rate); }

bool MZone::openSample (const std::string& samplePath, FILE* instrumentFile, int64_t headerOffset)
{
    // A zone that already had a sound file keeps its record's envelope, loop mode and root key.
    const bool firstOpen = soundFile == nullptr;

    soundFile.reset();
    if (instrumentFile != nullptr)
        soundFile = std::make_unique<MEmbeddedSoundFile>();
    else
        soundFile = std::make_unique<MWaveFile>();

    bool ok = soundFile->open (samplePath, instrumentFile, headerOffset);

    // Sample memory is interleaved mono or stereo; anything else cannot be played.
    const int channels = soundFile->getNumChannels();
    if (ok && (channels < 1 || channels > 2))
    {
        soundFile->close();
        ok = false;
    }

    if (ok)
    {
        numFrames = soundFile->getNumFrames();
        fileSampleRate = soundFile->getSampleRate();

        // A sample without frames (a WAV without "data") keeps every position at 0 instead of
        // wrapping to the largest frame number.
        settings.endFrame = numFrames > 0 ? numFrames - 1 : 0;

        if (firstOpen)
        {
            settings.loopMode = toInt (LoopMode::off);
            settings.attackMs = 0.0f;
            settings.decayMs = 0.0f;
            settings.sustainDb = 0.0f;
            settings.releaseMs = 100.0f;
        }

        if (soundFile->hasLoop())
        {
            if (firstOpen)
                settings.loopMode = toInt (LoopMode::loop);
            settings.loopStartFrame = (uint64_t) std::max<int64_t> (soundFile->getLoopStart(), 0);
            settings.loopEndFrame = (uint64_t) std::max<int64_t> (soundFile->getLoopEnd(), 0);
        }
        else
        {
            settings.loopStartFrame = 0;
            settings.loopEndFrame = settings.endFrame;
        }

        if (firstOpen && soundFile->hasRootKey())
            settings.rootKey = (int8_t) soundFile->getRootKey();

        ok = streaming ? preload() : loadAll();
        if (ok)
        {
            recalculate();
            opened = true;
        }
    }

    mono = numChannels == 1;
    return ok;
}

void MZone::recalculate()
{
    const float rate = loadRelaxed (sampleRate);

    float attackScale = 1.0f, decayScale = 1.0f, sustainScale = 1.0f, releaseScale = 1.0f;
    float groupVolumeDb = 0.0f, groupPan = 0.0f;
    if (group != nullptr)
    {
        const auto& g = group->settings;
        attackScale = finiteOrZero (loadRelaxed (g.attackScale));
        decayScale = finiteOrZero (loadRelaxed (g.decayScale));
        sustainScale = finiteOrZero (loadRelaxed (g.sustainScale));
        releaseScale = finiteOrZero (loadRelaxed (g.releaseScale));
        groupVolumeDb = finiteOrZero (loadRelaxed (g.volumeDb));
        groupPan = finiteOrZero (loadRelaxed (g.pan));
    }

    const float attackMs = attackScale * finiteOrZero (loadRelaxed (settings.attackMs));
    float decayMs = decayScale * finiteOrZero (loadRelaxed (settings.decayMs));
    float releaseMs = releaseScale * finiteOrZero (loadRelaxed (settings.releaseMs));
    const float sustainDb = std::min ((sustainScale - 1.0f) * 30.0f + finiteOrZero (loadRelaxed (settings.sustainDb)), 0.0f);
    const bool oneShot = loadRelaxed (settings.loopMode) == toInt (LoopMode::oneShot);

    // A sustain below full level needs some decay to get there; a release of 0 still fades
    // over 1 ms, except on a One Shot zone, where it means "stop at once".
    if (sustainDb < 0.0f && decayMs == 0.0f)
        decayMs = 1.0f;
    if (releaseMs <= 0.0f && ! oneShot)
        releaseMs = 1.0f;

    storeRelaxed (attackCoef, attackMs > 0.0f ? onePoleCoefficient (attackMs, rate) : 1.0f);
    storeRelaxed (decayCoef, decayMs > 0.0f ? onePoleCoefficient (decayMs, rate) : 0.0f);
    storeRelaxed (releaseCoef, releaseMs > 0.0f ? onePoleCoefficient (releaseMs, rate) : 0.0f);
    storeRelaxed (sustainLevel, exactDecibelsToGain (sustainDb));

    const float zoneVolumeDb = finiteOrZero (loadRelaxed (settings.volumeDb));
    float gain;
    if (group == nullptr)
        gain = exactDecibelsToGain (zoneVolumeDb);
    else
        gain = groupVolumeDb <= -30.0f ? 0.0f : exactDecibelsToGain (groupVolumeDb + zoneVolumeDb);
    storeRelaxed (volumeGain, std::isfinite (gain) ? gain : 0.0f);

    const PanGains pan = balancePanGains (std::clamp (finiteOrZero (loadRelaxed (settings.pan)) + groupPan, -1.0f, 1.0f));
    storeRelaxed (panLeft, pan.left);
    storeRelaxed (panRight, pan.right);
}

void MZone::clampFramePositions()
{
    auto& s = settings;
    const uint64_t n = numFrames;

    if (n == 0)
    {
        // Nothing to play: every position at 0, so a voice ends after its first sample of silence.
        s.startFrame = s.endFrame = s.loopStartFrame = s.loopEndFrame = 0;
    }
    else
    {
        if (s.endFrame >= n)
            s.endFrame = n - 1;
        if (s.startFrame >= n)
            s.startFrame = n - 1;
        if (s.endFrame == 0)
            s.endFrame = 1;
        if (s.startFrame >= s.endFrame)
            s.startFrame = s.endFrame - 1;
        if (s.loopEndFrame > s.endFrame)
            s.loopEndFrame = s.endFrame;
        // A loop that ends before playback starts would hold the voice on one spot (every step
        // wraps back); it becomes the rest of the sample, as a loop start before the start frame
        // moves up to it below.
        if (s.loopEndFrame <= s.startFrame)
            s.loopEndFrame = s.endFrame;
        if (s.loopStartFrame < s.startFrame)
            s.loopStartFrame = s.startFrame;
        if (s.loopEndFrame == 0)
            s.loopEndFrame = 1;
        if (s.loopStartFrame >= s.loopEndFrame)
            s.loopStartFrame = s.loopEndFrame - 1;
    }

    // The preload must begin at the start frame just settled.
    if (streaming)
        preload();
}

void MZone::freeMemory() noexcept
{
    floatData.reset();
    int16Data.reset();
    memoryFrames = 0;
}

template <typename Sample>
bool MZone::allocateMemory (uint64_t frames)
{
    freeMemory();
    if (frames == 0)
        return true;

    const auto channels = (uint64_t) numChannels;
    if (frames > std::numeric_limits<size_t>::max() / sizeof (Sample) / channels)
        return false;

    // A sample larger than the memory left fails this zone, not the process.
    Sample* data = new (std::nothrow) Sample[(size_t) (frames * channels)]();
    if (data == nullptr)
        return false;

    if constexpr (std::is_same_v<Sample, int16_t>)
        int16Data.reset (data);
    else
        floatData.reset (data);
    memoryFrames = frames;
    return true;
}

bool MZone::preload()
{
    if (soundFile == nullptr)
        return false;

    soundFile->reopen();
    if (! soundFile->isOpen())
        return false;

    const int channels = soundFile->getNumChannels();
    if (channels < 1 || channels > 2)
    {
        soundFile->close();
        return false;
    }

    numChannels = channels;
    mono = channels == 1;
    const bool allocated = use16Bit ? allocateMemory<int16_t> ((uint64_t) preloadFrames)
                                    : allocateMemory<float> ((uint64_t) preloadFrames);
    if (allocated)
    {
        if (use16Bit)
            readLooped (settings.startFrame, int16Data.get());
        else
            readLooped (settings.startFrame, floatData.get());
    }

    soundFile->close();
    return allocated;
}

bool MZone::loadAll()
{
    if (soundFile == nullptr || ! soundFile->isOpen())
        return false;

    const int channels = soundFile->getNumChannels();
    if (channels < 1 || channels > 2)
    {
        soundFile->close();
        return false;
    }

    soundFile->seekFrame (0);
    numChannels = channels;
    mono = channels == 1;

    // The sound file counts only the frames its file really holds, so this allocation is bounded
    // by the data present, whatever a header claims.
    const uint64_t frames = soundFile->getNumFrames();
    bool allocated;
    if (use16Bit)
    {
        allocated = allocateMemory<int16_t> (frames);
        if (allocated)
            readInto (int16Data.get(), frames, 0);
    }
    else
    {
        allocated = allocateMemory<float> (frames);
        if (allocated)
            readInto (floatData.get(), frames, 0);
    }

    soundFile->close();
    return allocated;
}

template <typename Sample>
uint64_t MZone::readInto (Sample* destination, uint64_t count, uint64_t frameOffset)
{
    if (count == 0)
        return 0;

    Sample* at = destination + frameOffset * (uint64_t) numChannels;
    uint64_t got;
    if constexpr (std::is_same_v<Sample, int16_t>)
        got = soundFile->readInt16 (at, count);
    else
        got = soundFile->readFloat (at, count);
    return std::min (got, count);
}

template <typename Sample>
uint64_t MZone::readLooped (uint64_t start, Sample* destination)
{
    if (soundFile == nullptr || destination == nullptr || preloadFrames <= 0)
        return start;

    soundFile->reopen();
    if (! soundFile->isOpen())
        return start;

    // The destination was sized for the channel count the zone opened with; a file that changed
    // on disk since then must not write past it.
    if (soundFile->getNumChannels() != numChannels)
    {
        soundFile->close();
        return start;
    }

    const auto n = (uint64_t) preloadFrames;
    const uint64_t loopStart = settings.loopStartFrame;
    const uint64_t loopEnd = settings.loopEndFrame;

    // A loop of no length (or one whose start lies after its end) cannot be followed: such a
    // zone reads straight through, as its voices play it.
    const bool loops = settings.loopMode == toInt (LoopMode::loop) && loopStart < loopEnd;
    const uint64_t loopLength = loopEnd - loopStart;

    // A read that begins at or past the loop's end (a refill that follows a read ending exactly
    // on it) continues inside the loop, where the voice's position has wrapped to.
    if (loops && start >= loopEnd)
        start = loopStart + (start - loopEnd) % loopLength;

    uint64_t next;
    if (loops && n > loopEnd - start)
    {
        const uint64_t first = loopEnd - start;
        const uint64_t rest = n - first;
        const uint64_t fullLoops = rest / loopLength;
        const uint64_t tail = rest % loopLength;

        soundFile->seekFrame (start);
        readInto (destination, first, 0);

        soundFile->seekFrame (loopStart);
        next = loopStart;
        if (fullLoops > 0)
        {
            // The loop body is read once and repeated in memory.
            const uint64_t got = readInto (destination, loopLength, first);
            const size_t loopValues = (size_t) (loopLength * (uint64_t) numChannels);
            const Sample* body = destination + first * (uint64_t) numChannels;
            for (uint64_t i = 1; i < fullLoops; ++i)
                std::memcpy (destination + (first + i * loopLength) * (uint64_t) numChannels, body, loopValues * sizeof (Sample));
            if (tail > 0)
            {
                std::memcpy (destination + (first + fullLoops * loopLength) * (uint64_t) numChannels, body,
                             (size_t) (tail * (uint64_t) numChannels) * sizeof (Sample));
                next += std::min (tail, got);
            }
        }
        else if (tail > 0)
        {
            next += readInto (destination, tail, first);
        }
    }
    else
    {
        soundFile->seekFrame (start);
        next = start + readInto (destination, n, 0);
    }

    soundFile->close();
    return next;
}

uint64_t MZone::readFramesWithLoop (uint64_t startFrame, int16_t* destination)
{
    return use16Bit ? readLooped (startFrame, destination) : startFrame;
}

uint64_t MZone::readFramesWithLoop (uint64_t startFrame, float* destination)
{
    return use16Bit ? startFrame : readLooped (startFrame, destination);
}

uint64_t MZone::readFrames (int16_t* destination, uint64_t count, uint64_t frameOffset)
{
    return use16Bit && soundFile != nullptr && destination != nullptr ? readInto (destination, count, frameOffset) : 0;
}

uint64_t MZone::readFrames (float* destination, uint64_t count, uint64_t frameOffset)
{
    return ! use16Bit && soundFile != nullptr && destination != nullptr ? readInto (destination, count, frameOffset) : 0;
}
