// Both plug-in files, hosted: the processor's own parameters apart from the wrapper's, the
// instrument list as programs, and a state saved by the host and restored into a new instance.

#include "host/PluginHost.h"
#include "host/PluginSession.h"
#include "tests/plugin/PluginTestPaths.h"
#include "tests/plugin/PluginTestSettings.h"
#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
struct PluginFile
{
    const char* format;
    const char* path;
};

// Three instruments: a quiet one whose zones answer the keys up to 72, a loud one with two
// groups answering every key, and one whose zones only answer the keys above 72. The quiet one
// may be given more groups, to make its load take a while.
struct Library
{
    explicit Library (int altoGroups = 1)
    {
        WavWriter (1, 16, std::vector<int32_t> (8192, 8000)).writeTo (folder.pathOf ("sample.wav"));
        auto write = [&] (const std::string& file, const std::string& name, int groups, int keyLow, int keyHigh)
        {
            InstrumentSpec spec;
            spec.name = name;
            spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
            for (int g = 0; g < groups; ++g)
            {
                auto zone = plainZone ("sample.wav");
                zone.settings.keyLow = keyLow;
                zone.settings.keyHigh = keyHigh;
                spec.groups.push_back (InstrumentGroupSpec ("Group " + std::to_string (g + 1), { zone }));
            }
            folder.writeFile (file, encodeInstrument (spec));
        };
        write ("Alto.tvq", "Alto", altoGroups, 0, 72);
        write ("Bass 10.tvq", "Bass Ten", 2, 0, 127);
        write ("Bass 9.tvq", "Bass Nine", 1, 73, 127);
        plugintest::storeInstrumentFolder (juce::String (folder.getPathUtf8()));
    }

    TempFolder folder;
};

class PluginProgramsAndStateTest : public ::testing::TestWithParam<PluginFile>
{
protected:
    host::LoadResult load()
    {
        auto loaded = host::loadPlugin (plugintest::pluginPath (GetParam().path), options.sampleRate, options.blockSize);
        if (loaded.instance != nullptr)
        {
            loaded.instance->enableAllBuses();
            loaded.instance->prepareToPlay (options.sampleRate, options.blockSize);
        }
        return loaded;
    }

    // The peak of a short note, played after two seconds of silence in which gain ramps settle
    // and effect tails die away.
    float peakOfNote (juce::AudioPluginInstance& plugin, int note)
    {
        host::RenderOptions quiet = options;
        quiet.seconds = 2.0;
        host::render (plugin, {}, quiet);

        std::vector<host::NoteSpec> notes (1);
        notes[0].note = note;
        notes[0].lengthSeconds = 0.05;
        host::RenderOptions renderOptions = options;
        renderOptions.seconds = 0.1;
        const auto audio = host::render (plugin, host::sequenceFromNotes (notes), renderOptions);
        float peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            peak = juce::jmax (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));
        return peak;
    }

    host::RenderOptions options { 48000, 256, 1, true };
    // Only Bass Ten answers it among the instruments that play while it loads (Alto): waiting
    // for sound at this key waits for Bass Ten.
    static constexpr int kBassTenProbe = 80;
};

struct ExpectedParameter
{
    const char* name;
    const char* label;
    float minimum, maximum;
    bool isSwitch;
};

std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> rows = {
        { "Gain", "dB", -60, 6, false },              { "Pan", "", -1, 1, false },
        { "Glide Time", "s", 0, 1, false },           { "Filter Cutoff Frequency", "", 0, 1, false },
        { "LFO Rate", "hz", 0.001f, 20, false },      { "LFO Depth", "", 0, 1, false },
        { "Distortion Enable", "", 0, 1, true },      { "Distortion Drive", "", 0, 1, false },
        { "Distortion Gain", "", 0, 1, false },       { "Distortion Mix", "", 0, 1, false },
        { "Delay Enable", "", 0, 1, true },           { "Delay Time", "s", 0, 8, false },
        { "Delay Feedback", "", 0, 1, false },        { "Delay Mix", "", 0, 1, false },
        { "Chorus Enable", "", 0, 1, true },          { "Chorus Mod", "", 0, 1, false },
        { "Chorus Frequency", "", 0, 1, false },      { "Chorus Mix", "", 0, 1, false },
        { "Reverb Enable", "", 0, 1, true },          { "Reverb Size", "", 0, 1, false },
        { "Reverb Damping", "", 0, 1, false },        { "Reverb Width", "", 0, 1, false },
        { "Reverb Mix", "", 0, 1, false },
    };
    static std::vector<std::string> names;
    names.clear();
    names.reserve (70);
    const ExpectedParameter groupValues[] = {
        { "Gain", "dB", -60, 6, false },   { "Pan", "", -1, 1, false },    { "Tune", "semitone", -12, 12, false },
        { "Attack", "", 0, 2, false },     { "Decay", "", 0, 2, false },   { "Sustain", "", 0, 2, false },
        { "Release", "", 0, 2, false },
    };
    for (int g = 1; g <= 10; ++g)
        for (const auto& value : groupValues)
        {
            names.push_back ("Group " + std::to_string (g) + " " + value.name);
            rows.push_back ({ names.back().c_str(), value.label, value.minimum, value.maximum, false });
        }
    return rows;
}

float valueShownAt (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.setValue (normalised);
    return parameter.getCurrentValueAsText().getFloatValue();
}

// Sets a parameter whose shown value rises with its normalised value to the value it shows as
// `shown`, found from the texts the plug-in shows: a host of the VST2 file cannot turn a text
// into a value.
void setShownValue (juce::AudioProcessorParameter& parameter, float shown)
{
    float low = 0.0f, high = 1.0f;
    for (int step = 0; step < 24; ++step)
    {
        const float middle = 0.5f * (low + high);
        (valueShownAt (parameter, middle) < shown ? low : high) = middle;
    }
    parameter.setValueNotifyingHost (high);
}
} // namespace

TEST_P (PluginProgramsAndStateTest, ThePluginsOwnParametersAreListedApartFromTheWrappers)
{
    auto loaded = load();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    const auto own = host::ownParameters (plugin);
    const auto rows = expectedParameters();
    ASSERT_EQ (own.size(), rows.size());
    if (juce::String (GetParam().format) == "VST3")
    {
        EXPECT_GT (plugin.getParameters().size(), (int) own.size()) << "the VST3 wrapper adds parameters of its own";
    }

    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE ("parameter " + std::to_string (i) + " \"" + rows[i].name + "\"");
        auto& p = *own[i];
        EXPECT_EQ (p.getName (64), rows[i].name);
        EXPECT_EQ (p.getLabel(), rows[i].label);
        if (rows[i].isSwitch)
        {
            EXPECT_EQ (p.getDefaultValue(), 0.0f);
            continue;
        }
        EXPECT_NEAR (valueShownAt (p, 0.0f), rows[i].minimum, 1e-3f);
        EXPECT_NEAR (valueShownAt (p, 1.0f), rows[i].maximum, 1e-3f);
    }
}

TEST_P (PluginProgramsAndStateTest, AProgramChangeLoadsTheInstrumentAndPlaysIt)
{
    Library library;
    auto loaded = load();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    ASSERT_EQ (plugin.getNumPrograms(), 3);
    EXPECT_EQ (plugin.getProgramName (0), "Alto");
    EXPECT_EQ (plugin.getProgramName (1), "Bass Nine") << "natural order: 9 before 10";
    EXPECT_EQ (plugin.getProgramName (2), "Bass Ten");
    ASSERT_TRUE (host::waitForInstrument (plugin));
    EXPECT_GT (peakOfNote (plugin, 60), 0.0f) << "the first instrument loaded and plays";

    // Bass Nine only answers keys above 72.
    ASSERT_TRUE (host::switchProgram (plugin, 1));
    EXPECT_EQ (host::instrumentPathOfState (host::saveState (plugin)), juce::String (library.folder.pathOf ("Bass 9.tvq")));
    EXPECT_EQ (peakOfNote (plugin, 60), 0.0f);
    EXPECT_GT (peakOfNote (plugin, 80), 0.0f);
    if (juce::String (GetParam().format) == "VST")
    {
        EXPECT_EQ (plugin.getCurrentProgram(), 1);
    }
    plugin.releaseResources();
}

TEST_P (PluginProgramsAndStateTest, AStateSavedByTheHostBringsBackTheInstrumentAndItsSettings)
{
    Library library;
    juce::MemoryBlock saved;
    float peakSaved = 0.0f;
    {
        auto loaded = load();
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        auto& plugin = *loaded.instance;
        ASSERT_TRUE (host::waitForInstrument (plugin));
        ASSERT_TRUE (host::switchProgram (plugin, 2));

        // Host parameters write the instrument's settings, which the state carries.
        auto own = host::ownParameters (plugin);
        setShownValue (*own[0], -12.0f);                                    // Gain
        own[18]->setValueNotifyingHost (1.0f);                              // Reverb Enable
        peakSaved = peakOfNote (plugin, 60);
        saved = host::saveState (plugin);
        plugin.releaseResources();
    }
    ASSERT_TRUE (host::isCompleteState (saved));
    EXPECT_EQ (host::instrumentPathOfState (saved), juce::String (library.folder.pathOf ("Bass 10.tvq")));

    auto loaded = load();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    ASSERT_TRUE (host::waitForInstrument (plugin));
    EXPECT_NE (host::instrumentPathOfState (host::saveState (plugin)), host::instrumentPathOfState (saved))
        << "a new instance starts with the first instrument";
    // The same instrument with its own settings, for comparison.
    ASSERT_TRUE (host::switchProgram (plugin, 2));
    const float peakFresh = peakOfNote (plugin, 60);
    ASSERT_TRUE (host::switchProgram (plugin, 0));
    ASSERT_EQ (peakOfNote (plugin, kBassTenProbe), 0.0f);

    // Bass Ten plays with the restored settings from its first block on.
    ASSERT_TRUE (host::restoreStateAndWaitForSound (plugin, saved, options, kBassTenProbe));
    EXPECT_EQ (host::pluginChunkOfState (host::saveState (plugin)), host::pluginChunkOfState (saved));
    const float peakRestored = peakOfNote (plugin, 60);
    EXPECT_NEAR (peakRestored, peakSaved, 0.02f * peakSaved) << "the restored gain and effects";
    EXPECT_LT (peakRestored, 0.6f * peakFresh) << "the instrument plays 12 dB down, as saved";
    plugin.releaseResources();
}

TEST_P (PluginProgramsAndStateTest, AProgramSetRightBeforeARestoreIsReportedAsTheRestoredInstrument)
{
    // The host sets its program parameter to 1 and then restores a state naming instrument 0,
    // whose load (slow: many groups) is still pending when the host reads the program back
    // right after the restore, as the VST3 wrapper does. The host must see program 0, now and
    // once the instrument has loaded.
    Library library (300);
    auto loaded = load();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    ASSERT_TRUE (host::waitForInstrument (plugin));
    const auto savedFirst = host::saveState (plugin);
    ASSERT_EQ (host::instrumentPathOfState (savedFirst), juce::String (library.folder.pathOf ("Alto.tvq")));

    plugin.setCurrentProgram (1);
    plugin.setStateInformation (savedFirst.getData(), (int) savedFirst.getSize());
    EXPECT_EQ (plugin.getCurrentProgram(), 0) << "right after the restore";

    ASSERT_TRUE (host::restoreStateAndWaitForSound (plugin, savedFirst, options));
    EXPECT_EQ (plugin.getCurrentProgram(), 0) << "once the restored instrument plays";
    EXPECT_EQ (host::instrumentPathOfState (host::saveState (plugin)), juce::String (library.folder.pathOf ("Alto.tvq")));
    plugin.releaseResources();
}

TEST_P (PluginProgramsAndStateTest, AStateWhoseInstrumentIsGoneOrRefusedIsHeldUntilItsInstrumentIsBackOrAnotherIsChosen)
{
    // The project: Bass Ten played 15 dB down, saved by one instance.
    Library library;
    const juce::File projectFile (juce::String (library.folder.pathOf ("Bass 10.tvq")));
    juce::MemoryBlock saved;
    float projectPeak = 0.0f;
    {
        auto loaded = load();
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        auto& plugin = *loaded.instance;
        ASSERT_TRUE (host::waitForInstrument (plugin));
        ASSERT_TRUE (host::switchProgram (plugin, 2));
        auto own = host::ownParameters (plugin);
        setShownValue (*own[0], -15.0f);                                    // Gain
        projectPeak = peakOfNote (plugin, 60);
        saved = host::saveState (plugin);
        plugin.releaseResources();
    }
    ASSERT_TRUE (host::isCompleteState (saved));
    ASSERT_GT (projectPeak, 0.0f);
    juce::MemoryBlock instrumentBytes;
    ASSERT_TRUE (projectFile.loadFileAsData (instrumentBytes));

    // The project opens where its instrument file is gone, is one this version refuses, or was
    // cut short by an interrupted copy. Then another instrument is chosen, or the file is mended
    // and the project restored again or its instrument chosen by a program change.
    enum class Then { chooseAnother, mendAndRestore, mendAndChooseIt };
    struct Row
    {
        const char* name;
        std::function<juce::MemoryBlock (juce::MemoryBlock)> damage;   // none: the file is gone
        Then then;
    };
    auto patched = [] (size_t offset, std::vector<uint8_t> patch)
    {
        return [offset, patch] (juce::MemoryBlock bytes)
        {
            bytes.copyFrom (patch.data(), (int) offset, patch.size());
            return bytes;
        };
    };
    const Row rows[] = {
        { "missing", {}, Then::chooseAnother },
        { "wrong tag", patched (0, { 'X', 'V', 'Q', ' ' }), Then::mendAndRestore },
        { "version too old", patched (4, { 1, 0, 0, 0 }), Then::mendAndRestore },   // little-endian 1
        { "cut short", [] (juce::MemoryBlock bytes) { bytes.setSize (bytes.getSize() * 2 / 3); return bytes; }, Then::mendAndChooseIt },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (projectFile.deleteFile());
        if (row.damage)
        {
            const auto damaged = row.damage (instrumentBytes);
            ASSERT_TRUE (projectFile.replaceWithData (damaged.getData(), damaged.getSize()));
        }

        auto loaded = load();
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        auto& plugin = *loaded.instance;
        ASSERT_TRUE (host::waitForInstrument (plugin));
        const float fresh = peakOfNote (plugin, 60);
        ASSERT_GT (fresh, 0.0f) << "the first instrument plays";

        // A host restoring the state twice, as some do. Nothing outside the plug-in shows when
        // the failed loads have ended (they take no time at all for these files), so the level
        // is listened to for a while: the instrument that plays keeps its own settings. (A load
        // that ends later cannot fail these checks, only escape them.) Each round ends on a
        // silent note, so nothing rings on into a wait for sound below.
        plugin.setStateInformation (saved.getData(), (int) saved.getSize());
        plugin.setStateInformation (saved.getData(), (int) saved.getSize());
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            SCOPED_TRACE ("note " + std::to_string (attempt));
            EXPECT_NEAR (peakOfNote (plugin, 60), fresh, 0.02f * fresh) << "the restored fields are the project's instrument's";
            EXPECT_EQ (peakOfNote (plugin, kBassTenProbe), 0.0f) << "and the project's instrument does not play";
        }

        // Byte for byte what was restored, so the project still opens as saved once its
        // instrument is back.
        EXPECT_EQ (host::pluginChunkOfState (host::saveState (plugin)), host::pluginChunkOfState (saved));

        if (row.then == Then::chooseAnother)
        {
            // Another instrument chosen ends the hold.
            ASSERT_TRUE (host::switchProgram (plugin, 1));
            const auto chosen = host::saveState (plugin);
            EXPECT_TRUE (host::isCompleteState (chosen));
            EXPECT_EQ (host::instrumentPathOfState (chosen), juce::String (library.folder.pathOf ("Bass 9.tvq")));
        }
        else
        {
            // The file is mended and asked for again: its instrument plays, as saved. A program
            // change that brings the held project back saves the project at once, so there too
            // only the sound shows that its instrument has loaded.
            ASSERT_TRUE (projectFile.replaceWithData (instrumentBytes.getData(), instrumentBytes.getSize()));
            if (row.then == Then::mendAndRestore)
            {
                ASSERT_TRUE (host::restoreStateAndWaitForSound (plugin, saved, options, kBassTenProbe));
            }
            else
            {
                plugin.setCurrentProgram (2);
                ASSERT_TRUE (host::waitForSound (plugin, options, kBassTenProbe));
            }
            EXPECT_NEAR (peakOfNote (plugin, 60), projectPeak, 0.02f * projectPeak) << "the project's instrument at the project's gain";
            EXPECT_EQ (host::pluginChunkOfState (host::saveState (plugin)), host::pluginChunkOfState (saved));
        }
        plugin.releaseResources();
    }
    ASSERT_TRUE (projectFile.replaceWithData (instrumentBytes.getData(), instrumentBytes.getSize()));
}

TEST_P (PluginProgramsAndStateTest, AProgramWhoseLoadFailedLoadsWhenChosenAgain)
{
    Library library;
    const juce::File wanted (juce::String (library.folder.pathOf ("Bass 10.tvq")));
    juce::MemoryBlock wantedBytes;
    ASSERT_TRUE (wanted.loadFileAsData (wantedBytes));

    auto loaded = load();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    ASSERT_TRUE (host::waitForInstrument (plugin));
    const auto first = host::instrumentPathOfState (host::saveState (plugin));

    // A program change saves its path alone until its load has run, so switchProgram returns
    // once the failed load has ended: the state is the first instrument's again.
    ASSERT_TRUE (wanted.deleteFile());
    ASSERT_TRUE (host::switchProgram (plugin, 2));
    EXPECT_EQ (host::instrumentPathOfState (host::saveState (plugin)), first);

    ASSERT_TRUE (wanted.replaceWithData (wantedBytes.getData(), wantedBytes.getSize()));
    ASSERT_TRUE (host::switchProgram (plugin, 2));
    EXPECT_EQ (host::instrumentPathOfState (host::saveState (plugin)), wanted.getFullPathName()) << "the same program again loads it";
    if (juce::String (GetParam().format) == "VST")
    {
        EXPECT_EQ (plugin.getCurrentProgram(), 2);
    }
    plugin.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (BothFormats, PluginProgramsAndStateTest,
                          ::testing::Values (PluginFile { "VST3", TESSALY_TEST_VST3_PATH },
                                             PluginFile { "VST", TESSALY_TEST_VST2_PATH }),
                          [] (const auto& info) { return std::string (info.param.format); });
