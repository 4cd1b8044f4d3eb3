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

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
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

std::vector<int32_t> ramp (int frames, int32_t first = 0)
{
    std::vector<int32_t> s ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = first + i;
    return s;
}

std::vector<int16_t> ramp16 (int frames, int16_t first = 0)
{
    std::vector<int16_t> s ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = (int16_t) (first + i);
    return s;
}

float frameLeft (const MZone& zone, uint64_t index)
{
    float left = 0.0f, right = 0.0f;
    zone.getFrame (index, left, right);
    return left;
}

int totalZones (const MInstrument& engine)
{
    int n = 0;
    for (int g = 0; g < engine.getNumGroups(); ++g)
        n += engine.getGroup (g)->getNumZones();
    return n;
}

// Plays key 60 at velocity 127 and renders numSamples samples on numChannels channels.
enginetest::OutputBlock playNote (MInstrument& engine, int numSamples = 256, int numChannels = 2)
{
    engine.enqueueMidi (0x90, 0, 60, 127, 0);
    enginetest::OutputBlock block (numChannels, numSamples);
    block.render (engine);
    return block;
}

bool allFinite (const enginetest::OutputBlock& block)
{
    for (const auto& channel : block.data)
        for (float v : channel)
            if (! std::isfinite (v))
                return false;
    return true;
}
} // namespace

class InstrumentFileTest : public ::testing::Test
{
protected:
    void SetUp() override { engine.setDelegate (&delegate); }
    void TearDown() override { engine.setDelegate (nullptr); }

    std::string wav (const std::string& name, const std::vector<int32_t>& samples, int channels = 1)
    {
        return WavWriter (channels, 16, samples).writeTo (folder.pathOf (name));
    }

    std::string write (const std::string& name, const InstrumentSpec& spec)
    {
        return writeInstrumentFile (folder.pathOf (name), spec);
    }

    std::string writeBytes (const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return writeBytesToFile (folder.pathOf (name), bytes);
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

    TempFolder folder;
    MInstrument engine;
    LoadDelegate delegate;
};

// ---- Whole instruments -----------------------------------------------------------------------

TEST_F (InstrumentFileTest, PlainInstrumentLoadsTextsSettingsGroupsAndZones)
{
    const std::string path = write ("grand.tvq", plainSpec());
    ASSERT_TRUE (engine.loadInstrumentFile (path));

    EXPECT_EQ (engine.name, "Grand");
    EXPECT_EQ (engine.author, "Someone");
    EXPECT_EQ (engine.info, "An instrument for tests");
    ASSERT_EQ (engine.imageSize, 7);
    ASSERT_NE (engine.imageData, nullptr);
    EXPECT_EQ (std::vector<uint8_t> (engine.imageData.get(), engine.imageData.get() + 7),
               (std::vector<uint8_t> { 0x89, 'P', 'N', 'G', 1, 2, 3 }));
    EXPECT_EQ (engine.layoutXml, "<Player width=\"10\"/>");
    EXPECT_EQ (engine.settings.instrumentColour, 0xFF112233u);
    EXPECT_EQ (engine.settings.volumeDb, -6.0f);
    EXPECT_EQ (engine.settings.bufferFrames, 1000);
    EXPECT_EQ (engine.settings.streaming, 0);
    EXPECT_EQ (engine.getNumVoices(), 5);
    EXPECT_NEAR (engine.masterGainTarget.load(), std::pow (10.0f, -6.0f / 20.0f), 1e-6) << "settings applied";

    ASSERT_EQ (engine.getNumGroups(), 2);
    MGroup* keys = engine.getGroup (0);
    MGroup* pad = engine.getGroup (1);
    EXPECT_EQ (keys->name, "Keys");
    EXPECT_EQ (pad->name, "Pad");
    EXPECT_EQ (keys->settings.outputBus, 3);
    EXPECT_EQ (engine.getActiveGroups(), (std::vector<MGroup*> { pad })) << "only the group stored active";
    EXPECT_EQ (keys->settings.active, 0);
    EXPECT_EQ (pad->settings.active, 1);
    EXPECT_EQ (engine.getCurrentGroup(), keys);

    ASSERT_EQ (keys->getNumZones(), 2);
    ASSERT_EQ (pad->getNumZones(), 1);
    const MZone& a = *keys->getZone (0);
    const MZone& b = *keys->getZone (1);
    EXPECT_EQ (a.settings.endFrame, 63u);
    EXPECT_EQ (a.getMemoryFrames(), 64u);
    EXPECT_EQ (frameLeft (a, 10), 10.0f / 32768.0f);
    EXPECT_EQ (b.settings.rootKey, 72);
    EXPECT_EQ (b.settings.keyLow, 40);
    EXPECT_EQ (b.settings.keyHigh, 50);
    EXPECT_EQ (b.settings.velocityLow, 10);
    EXPECT_EQ (b.settings.velocityHigh, 100);
    EXPECT_EQ (b.settings.startFrame, 5u);
    EXPECT_EQ (frameLeft (b, 199), 1199.0f / 32768.0f);
    EXPECT_EQ (b.group, keys);
    EXPECT_EQ (keys->getZoneMap().cell (45, 50).size(), 2u) << "both zones cover key 45, velocity 50";
    EXPECT_EQ (keys->getZoneMap().cell (45, 101).size(), 1u);
    EXPECT_EQ (pad->getZone (0)->settings.rootKey, 48);
}
