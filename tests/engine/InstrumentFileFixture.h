#pragma once

// The instrument-file tests' fixture: an engine with a scripted delegate, a temporary folder for
// the instruments and samples the tests write, and small sample ramps.

#include "engine/InstrumentFileReader.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MVoice.h"
#include "engine/MZone.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <string>
#include <vector>

namespace instrumentfiletest
{
// Records progress reports and missing-sample questions; answers from a script.
struct LoadDelegate : TVQDelegate
{
    bool reportLoadProgress (float fraction) override
    {
        progress.push_back (fraction);
        return abortAtReport < 0 || (int) progress.size() <= abortAtReport;
    }
    bool spareQuery() override { return true; }
    void groupActivationChanged() override {}
    void locateMissingSample (const std::string& missingPath, char* outPath) override
    {
        questions.push_back (missingPath);
        const size_t i = questions.size() - 1;
        const std::string answer = i < answers.size() ? answers[i] : std::string();
        // The engine hands a zeroed buffer; a rogue answer may fill it without a terminator.
        std::memcpy (outPath, answer.data(), std::min (answer.size(), (size_t) kMissingSamplePathBytes));
    }
    void settingsApplied() override {}
    void spareNotification() override {}

    std::vector<float> progress;
    int abortAtReport = -1;               // the report (1-based) after which the load stops
    std::vector<std::string> questions;
    std::vector<std::string> answers;
};

inline std::vector<int32_t> ramp (int frames, int32_t first = 0)
{
    std::vector<int32_t> s ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = first + i;
    return s;
}

inline std::vector<int16_t> ramp16 (int frames, int16_t first = 0)
{
    std::vector<int16_t> s ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = (int16_t) (first + i);
    return s;
}

inline float frameLeft (const MZone& zone, uint64_t index)
{
    float left = 0.0f, right = 0.0f;
    zone.getFrame (index, left, right);
    return left;
}

inline int totalZones (const MInstrument& engine)
{
    int n = 0;
    for (int g = 0; g < engine.getNumGroups(); ++g)
        n += engine.getGroup (g)->getNumZones();
    return n;
}

// Plays key 60 at velocity 127 and renders numSamples samples on numChannels channels.
inline enginetest::OutputBlock playNote (MInstrument& engine, int numSamples = 256, int numChannels = 2)
{
    engine.enqueueMidi (0x90, 0, 60, 127, 0);
    enginetest::OutputBlock block (numChannels, numSamples);
    block.render (engine);
    return block;
}

inline bool allFinite (const enginetest::OutputBlock& block)
{
    for (const auto& channel : block.data)
        for (float v : channel)
            if (! std::isfinite (v))
                return false;
    return true;
}

class InstrumentFileTest : public ::testing::Test
{
protected:
    void SetUp() override { engine.setDelegate (&delegate); }
    void TearDown() override { engine.setDelegate (nullptr); }

    std::string wav (const std::string& name, const std::vector<int32_t>& samples, int channels = 1)
    {
        return folder.writeFile (name, WavWriter (channels, 16, samples).toBytes());
    }

    std::string write (const std::string& name, const InstrumentSpec& spec)
    {
        return folder.writeFile (name, encodeInstrument (spec));
    }

    std::string writeBytes (const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return folder.writeFile (name, bytes);
    }

    // Two groups: "Keys" (two zones, stored inactive, bus 3) and "Pad" (one zone, stored active).
    InstrumentSpec plainSpec()
    {
        wav ("a.wav", ramp (64));
        wav ("b.wav", ramp (200, 1000));
        InstrumentSpec spec;
        spec.name = "Grand";
        spec.author = "Someone";
        spec.info = "An instrument for tests";
        spec.image = { 0x89, 'P', 'N', 'G', 1, 2, 3 };
        spec.layout = "<Player width=\"10\"/>";
        spec.passedOverStrings = { "first", "", "third" };
        spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 5, 1000);
        spec.settings.instrumentColour = 0xFF112233u;
        spec.settings.volumeDb = -6.0f;

        InstrumentGroupSpec keys ("Keys", { plainZone ("a.wav", 64), plainZone ("b.wav", 200, 72) });
        keys.settings.active = 0;
        keys.settings.outputBus = 3;
        keys.zones[1].settings.keyLow = 40;
        keys.zones[1].settings.keyHigh = 50;
        keys.zones[1].settings.velocityLow = 10;
        keys.zones[1].settings.velocityHigh = 100;
        keys.zones[1].settings.startFrame = 5;
        InstrumentGroupSpec pad ("Pad", { plainZone ("a.wav", 64, 48) });
        spec.groups = { keys, pad };
        return spec;
    }

    // The controller resets a load queues play at the first sample of the next block only
    // when the engine's clock says no block is overdue.
    enginetest::TestClock clock;
    TempFolder folder;
    MInstrument engine;
    LoadDelegate delegate;
};
} // namespace instrumentfiletest
