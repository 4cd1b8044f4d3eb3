/*
 * Loads the built plug-in in both formats through the host code, each test with its own instance
 * at 48000 Hz and 256-sample blocks. The fixture is parameterised by format and path pairs. One
 * test checks what the loaded plug-in publishes: its identity, its MIDI and editor flags, and
 * sixteen stereo output buses with no inputs. The other plays two overlapping notes and checks
 * every sample on all 32 output channels is finite.
 */
#include "host/PluginHost.h"
#include "tests/plugin/PluginTestPaths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The format is the name the loaded description must report, and it also names each test instance.
struct PluginFile
{
    const char* format;
    const char* path;
};

class PluginFilesTest : public ::testing::TestWithParam<PluginFile>
{
};

TEST_P (PluginFilesTest, PublishesTheBuildIdentityAndSixteenStereoOutputs)
{
    auto loaded = host::loadPlugin (plugintest::pluginPath (GetParam().path), 48000, 256);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    const auto& d = loaded.description;

    EXPECT_EQ (d.manufacturerName, "Gorvane");
    EXPECT_EQ (d.pluginFormatName, GetParam().format);
    EXPECT_TRUE (d.isInstrument);
    // The two formats carry the name and version in different fields: VST2 gives four version
    // parts, VST3 three.
    if (juce::String (GetParam().format) == "VST")
    {
        // VST2 hosts name the plug-in after its file and show the effect name beside it; the
        // version travels as the number 0x20902.
        EXPECT_EQ (d.descriptiveName, "Tessaly");
        EXPECT_EQ (d.version, "2.9.2.0");
        EXPECT_EQ (d.uniqueId, 0x56623478) << "the VST2 unique ID is the plug-in code 'Vb4x'";
    }
    else
    {
        EXPECT_EQ (d.name, "Tessaly");
        EXPECT_EQ (d.version, "2.9.2");
    }

    auto& plugin = *loaded.instance;
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());
    EXPECT_TRUE (plugin.hasEditor());
    // With no input buses, the 32 channels counted next are all outputs.
    EXPECT_EQ (plugin.getBusCount (true), 0);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 32);
    // Sixteen stereo buses in both formats. VST2 publishes pins, each pair's left one marked as
    // starting a stereo pair, and the host names each bus after that pin.
    const bool vst3 = juce::String (GetParam().format) == "VST3";
    ASSERT_EQ (plugin.getBusCount (false), 16);
    for (int i = 0; i < 16; ++i)
    {
        auto* bus = plugin.getBus (false, i);
        EXPECT_EQ (bus->getNumberOfChannels(), 2) << "bus " << i;
        // For example, bus 0 is "Output 1" under VST3 and "Output 1 L" under VST2, after its left
        // pin.
        EXPECT_EQ (bus->getName(), "Output " + juce::String (i + 1) + (vst3 ? "" : " L"));
    }
}

TEST_P (PluginFilesTest, RendersFiniteAudioOnEveryOutput)
{
    auto loaded = host::loadPlugin (plugintest::pluginPath (GetParam().path), 48000, 256);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    // Every bus is enabled before preparing, so the render is expected to hold all 32 output
    // channels.
    plugin.enableAllBuses();
    plugin.prepareToPlay (48000, 256);

    std::vector<host::NoteSpec> notes;
    juce::String error;
    // Two notes, keys 60 and 67, in the parser's text form; a parse failure stops the test with
    // the parser's message.
    ASSERT_TRUE (host::parseNoteList ("60@0+0.2v100,67@0.1+0.2v90", notes, error)) << error;
    host::RenderOptions options;
    options.sampleRate = 48000;
    options.blockSize = 256;
    // At 48000 Hz, 0.5 s is 24000 samples, about 94 blocks of 256, running past both notes' ends.
    options.seconds = 0.5;
    const auto audio = host::render (plugin, host::sequenceFromNotes (notes), options);
    plugin.releaseResources();

    ASSERT_EQ (audio.getNumChannels(), 32);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << "channel " << c << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (BothFormats, PluginFilesTest,
                          ::testing::Values (PluginFile { "VST3", TESSALY_TEST_VST3_PATH },
                                             PluginFile { "VST", TESSALY_TEST_VST2_PATH }),
                          [] (const auto& info) { return std::string (info.param.format); });
} // namespace
