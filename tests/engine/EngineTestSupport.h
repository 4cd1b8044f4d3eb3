#pragma once

// Small fixtures for engine tests: an output block, a controllable clock, a recording delegate,
// and an engine with samples in memory whose zones come from WAV files written to a temporary
// folder (a constant or a ramp, so rendered values can be predicted exactly).

#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MVoice.h"
#include "engine/MZone.h"
#include "engine/platform/Platform.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace enginetest
{
// numChannels channels of numSamples floats, pre-filled with a marker so that tests can tell
// "written" from "untouched".
struct OutputBlock
{
    OutputBlock (int numChannels, int numSamples, float fill = 0.0f)
        : data ((size_t) numChannels, std::vector<float> ((size_t) numSamples, fill))
    {
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    void render (MInstrument& engine)
    {
        engine.render (pointers.data(), (int) data.size(), (int) data.front().size());
    }

    float at (int channel, int sample) const { return data[(size_t) channel][(size_t) sample]; }
    int numSamples() const { return (int) data.front().size(); }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Replaces the engine's millisecond clock for the lifetime of the object.
class TestClock
{
public:
    TestClock() { setMillisecondsSourceForTesting (&TestClock::read); }
    ~TestClock() { setMillisecondsSourceForTesting (nullptr); }
    void set (double ms) { now().store (ms); }
    void advance (double ms) { now().store (now().load() + ms); }

private:
    static std::atomic<double>& now()
    {
        static std::atomic<double> value { 1000.0 };
        return value;
    }
    static double read() { return now().load(); }
};

struct RecordingDelegate : TVQDelegate
{
    bool reportLoadProgress (float) override { return true; }
    bool spareQuery() override { return true; }
    void groupActivationChanged() override { ++activationChanges; }
    void locateMissingSample (const std::string&, char*) override {}
    void settingsApplied() override { ++settingsAppliedCount; }
    void spareNotification() override {}

    std::atomic<int> activationChanges { 0 };
    std::atomic<int> settingsAppliedCount { 0 };
};

// Switches the engine to samples in memory (plain voices) with voiceCount voices.
inline void useMemoryVoices (MInstrument& engine, int voiceCount)
{
    engine.settings.streamingNext = 0;
    engine.settings.voiceCountNext = voiceCount;
    engine.applyPendingEngineSettings();
    engine.rebuildVoicePool();
}

struct ZoneSpec
{
    std::vector<int32_t> samples;   // 16-bit mono values
    int rootKey = 60;
    int keyLow = 0, keyHigh = 127;
    int velocityLow = 0, velocityHigh = 127;
    float releaseMs = 0.0f;         // 0: the 1 ms minimum
    int loopMode = 0;
    int exclusiveGroup = 0;
};

// 16-bit mono samples, every one equal to value (16384 reads as exactly 0.5).
inline std::vector<int32_t> constantSamples (int frames, int32_t value = 16384)
{
    return std::vector<int32_t> ((size_t) frames, value);
}

// Frame i holds i (reads as i / 32768), so the frame a voice plays can be read off the output.
inline std::vector<int32_t> rampSamples (int frames)
{
    std::vector<int32_t> s ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = i;
    return s;
}

// An engine with samples in memory, a temporary folder for its sample files and a test clock.
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<MInstrument>();
        useMemoryVoices (*engine, 8);
        engine->setDelegate (&delegate);
    }

    void TearDown() override
    {
        engine.reset();
    }

    MGroup& defaultGroup() { return *engine->getGroup (0); }

    MZone* addZone (MGroup& group, const ZoneSpec& spec)
    {
        const std::string path = folder.pathOf ("zone" + std::to_string (zoneCounter++) + ".wav");
        WavWriter (1, 16, spec.samples).writeTo (path);
        auto* zone = new MZone (engine->zoneFormat(), path, nullptr, 0);
        EXPECT_TRUE (zone->isOpened());
        zone->settings.rootKey = spec.rootKey;
        zone->settings.keyLow = spec.keyLow;
        zone->settings.keyHigh = spec.keyHigh;
        zone->settings.velocityLow = spec.velocityLow;
        zone->settings.velocityHigh = spec.velocityHigh;
        zone->settings.releaseMs = spec.releaseMs;
        zone->settings.loopMode = spec.loopMode;
        zone->settings.exclusiveGroup = spec.exclusiveGroup;
        group.addZone (zone);
        return zone;
    }

    void noteOn (int key, int velocity = 127, int offset = 0, int channel = 0)
    {
        engine->enqueueMidi (0x90, channel, key, velocity, offset);
    }
    void noteOff (int key, int offset = 0, int channel = 0) { engine->enqueueMidi (0x80, channel, key, 0, offset); }
    void controller (int number, int value, int offset = 0) { engine->enqueueMidi (0xB0, 0, number, value, offset); }

    int countActiveVoices() const
    {
        int n = 0;
        for (int i = 0; i < engine->getNumVoices(); ++i)
            n += engine->getVoice (i)->isActive() ? 1 : 0;
        return n;
    }

    // Renders one block of two channels and returns it.
    OutputBlock renderBlock (int numSamples, int numChannels = 2)
    {
        OutputBlock block (numChannels, numSamples);
        block.render (*engine);
        return block;
    }

    TestClock clock;
    TempFolder folder;
    RecordingDelegate delegate;
    std::unique_ptr<MInstrument> engine;
    int zoneCounter = 0;
};
} // namespace enginetest
