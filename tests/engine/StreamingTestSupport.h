#pragma once

// Fixtures for streaming tests: engines that stream (or hold samples in memory) with a chosen
// buffer size and sample format, zones built from WAV files with a chosen loop and frame range,
// sample data whose frames can be told apart, and a counter that takes the place of the
// streaming thread's signal so that a test drives service passes itself.

#include "engine/MDSVoice.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MSoundFile.h"
#include "engine/MZone.h"
#include "engine/StreamingThread.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace streamtest
{
struct EngineSpec
{
    bool streaming = true;
    int bufferFrames = 64;
    bool use16Bit = true;
    int voiceCount = 4;
    int interpolation = 2;   // InterpolationMode
};

// A fresh engine with the default pool; one empty active group ("Default Group").
inline std::unique_ptr<MInstrument> makeEngine (const EngineSpec& spec)
{
    auto engine = std::make_unique<MInstrument>();
    engine->settings.streamingNext = spec.streaming ? 1 : 0;
    engine->settings.bufferFramesNext = spec.bufferFrames;
    engine->settings.use16BitNext = spec.use16Bit ? 1 : 0;
    engine->settings.voiceCountNext = spec.voiceCount;
    engine->applyPendingEngineSettings();
    engine->rebuildVoicePool();
    engine->settings.interpolation = spec.interpolation;
    return engine;
}

struct ZoneLayout
{
    int loopMode = 0;                       // LoopMode
    uint64_t startFrame = 0;
    uint64_t loopStartFrame = 0, loopEndFrame = 0;
    std::optional<uint64_t> endFrame {};    // default: the sample's last frame
    int rootKey = 60;
};

// Interleaved sample values (int16 range for 16-bit files, any int32 for 32-bit ones).
struct SampleData
{
    int channels = 1;
    int bits = 16;
    uint32_t sampleRate = 44100;
    std::vector<int32_t> values;

    uint64_t frames() const { return values.size() / (size_t) channels; }
};

// Writes the sample to the folder and adds a zone playing it to the engine's first group. The
// layout is applied before the frame positions are settled, so a streaming zone's preload begins
// at the layout's start frame.
inline MZone* addZone (MInstrument& engine, TempFolder& folder, const SampleData& sample, const ZoneLayout& layout)
{
    static std::atomic<int> fileCounter { 0 };
    std::string name = std::to_string (fileCounter++);
    name.append (".wav");
    const std::string path = folder.pathOf (name);
    WavWriter (sample.channels, sample.bits, sample.values, sample.sampleRate).writeTo (path);

    auto* zone = new MZone (engine.zoneFormat(), path, nullptr, 0);
    auto& s = zone->settings;
    s.rootKey = layout.rootKey;
    s.keyLow = 0;
    s.keyHigh = 127;
    s.velocityLow = 0;
    s.velocityHigh = 127;
    s.loopMode = layout.loopMode;
    s.startFrame = layout.startFrame;
    if (layout.endFrame)
        s.endFrame = *layout.endFrame;
    s.loopStartFrame = layout.loopStartFrame;
    s.loopEndFrame = layout.loopEndFrame;
    s.attackMs = 0.0f;
    s.releaseMs = 100.0f;
    zone->clampFramePositions();
    engine.getGroup (0)->addZone (zone);
    return zone;
}

// Deterministic values in [-limit, limit] from a small linear congruential generator.
inline std::vector<int32_t> noiseValues (size_t count, uint32_t seed, int32_t limit)
{
    std::vector<int32_t> v (count);
    uint32_t state = seed * 2654435761u + 1u;
    for (auto& x : v)
    {
        state = state * 1664525u + 1013904223u;
        x = (int32_t) ((int64_t) (state >> 8) % (2 * (int64_t) limit + 1) - limit);
    }
    return v;
}

// Noise frames at a sample rate, in the range of the file's format (int16, or 32-bit).
inline SampleData noiseSample (int channels, int bits, uint32_t sampleRate, size_t frames, uint32_t seed)
{
    SampleData d;
    d.channels = channels;
    d.bits = bits;
    d.sampleRate = sampleRate;
    d.values = noiseValues (frames * (size_t) channels, seed, bits == 16 ? 30000 : (1 << 30));
    return d;
}

// Frame i of channel c holds its own number, i + c x 2^20, as a 32-bit integer: read as float
// it is exactly (i + c x 2^20) x 2^-31, so a played value names the frame it came from.
inline SampleData numberedFrames (uint64_t frames, int channels = 1)
{
    SampleData d;
    d.channels = channels;
    d.bits = 32;
    d.values.resize ((size_t) (frames * (uint64_t) channels));
    for (uint64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            d.values[(size_t) (i * (uint64_t) channels + (uint64_t) c)] = (int32_t) (i + ((uint64_t) c << 20));
    return d;
}

// The frame number a float value of numberedFrames names.
inline double frameNumberOf (float value) { return (double) value * 2147483648.0; }

// Takes the place of the streaming thread's signal for its lifetime: signals are counted and
// no pass runs unless the test calls serviceStreams.
class SignalCounter
{
public:
    SignalCounter()
    {
        count().store (0);
        setStreamSignalHookForTesting (&SignalCounter::onSignal);
    }
    ~SignalCounter() { setStreamSignalHookForTesting (nullptr); }
    SignalCounter (const SignalCounter&) = delete;
    SignalCounter& operator= (const SignalCounter&) = delete;

    int signals() const { return count().load(); }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> value { 0 };
        return value;
    }
    static void onSignal() { count().fetch_add (1); }
};

// A zone's sample file that passes every call on to the real one, for tests that hold reads up
// or watch them: override the calls of interest.
class ForwardingSoundFile : public MSoundFile
{
public:
    explicit ForwardingSoundFile (std::unique_ptr<MSoundFile> realFile) : inner (std::move (realFile)) {}

    bool open (const std::string& path, FILE* file, int64_t offset) override { return inner->open (path, file, offset); }
    void reopen() override { inner->reopen(); }
    void close() override { inner->close(); }
    uint64_t readInt16 (int16_t* dest, uint64_t frames) override { return inner->readInt16 (dest, frames); }
    uint64_t readFloat (float* dest, uint64_t frames) override { return inner->readFloat (dest, frames); }
    void seekFrame (uint64_t frame) override { inner->seekFrame (frame); }
    bool isOpen() const override { return inner->isOpen(); }
    int32_t getSampleRate() const override { return inner->getSampleRate(); }
    int32_t getNumChannels() const override { return inner->getNumChannels(); }
    uint64_t getNumFrames() const override { return inner->getNumFrames(); }
    uint64_t getByteSize() const override { return inner->getByteSize(); }
    int32_t getBytesPerSample() const override { return inner->getBytesPerSample(); }
    const std::string& getPath() const override { return inner->getPath(); }
    bool hasRootKey() const override { return inner->hasRootKey(); }
    bool hasLoop() const override { return inner->hasLoop(); }
    int64_t getLoopStart() const override { return inner->getLoopStart(); }
    int64_t getLoopEnd() const override { return inner->getLoopEnd(); }
    uint8_t getRootKey() const override { return inner->getRootKey(); }

private:
    std::unique_ptr<MSoundFile> inner;
};

inline MDSVoice* streamVoice (MInstrument& engine, int index)
{
    return dynamic_cast<MDSVoice*> (engine.getVoice (index));
}

// The first active voice of the engine, or null.
inline MVoice* firstActiveVoice (MInstrument& engine)
{
    for (int i = 0; i < engine.getNumVoices(); ++i)
        if (engine.getVoice (i)->isActive())
            return engine.getVoice (i);
    return nullptr;
}

// Renders numSamples stereo samples in blocks of blockSize; after each block, when serve is
// set, runs one service pass on the calling thread. Returns left then right, concatenated per
// block into two vectors.
struct Rendered
{
    std::vector<float> left, right;
};

inline Rendered renderInBlocks (MInstrument& engine, int numSamples, int blockSize, bool serve)
{
    Rendered out;
    out.left.reserve ((size_t) numSamples);
    out.right.reserve ((size_t) numSamples);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    float* channels[2] = { l.data(), r.data() };
    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = std::min (blockSize, numSamples - done);
        engine.render (channels, 2, n);
        out.left.insert (out.left.end(), l.begin(), l.begin() + n);
        out.right.insert (out.right.end(), r.begin(), r.begin() + n);
        if (serve)
            engine.serviceStreams();
    }
    return out;
}
} // namespace streamtest
