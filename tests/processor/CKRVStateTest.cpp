// The plug-in state: saving, restoring through the load thread, and saves while a request is
// still pending.

#include "processor/PluginStateBlock.h"

#include "engine/LittleEndian.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>

namespace
{
using proctest::makeProcessorScanning;

juce::String folderOf (const TempFolder& folder) { return juce::String (folder.getPathUtf8()); }

juce::MemoryBlock saveState (CKRV& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restoreState (CKRV& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// An instrument of groupCount groups of one zone each, all playing one constant WAV file.
std::string writeInstrumentWithGroups (const TempFolder& folder, const std::string& relativePath, const std::string& name,
                                       int groupCount)
{
    WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (folder.pathOf ("sample.wav"));
    InstrumentSpec spec;
    spec.name = name;
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    for (int g = 0; g < groupCount; ++g)
        spec.groups.push_back (InstrumentGroupSpec ("Group " + std::to_string (g + 1), { plainZone ("sample.wav") }));
    return folder.writeFile (relativePath, encodeInstrument (spec));
}

// A processor playing `path`, an instrument of groupCount groups that it loaded from a folder
// outside its list; restores naming `path` only apply their fields and groups.
struct RestoreFixture
{
    explicit RestoreFixture (int groupCount)
        : processor (makeProcessorScanning (folderOf (empty)))
    {
        path = juce::String (writeInstrumentWithGroups (samples, "Requested.tvq", "Requested", groupCount));
        processor->selectInstrument (-1, path, {}, false);
        EXPECT_TRUE (proctest::drainLoads (*processor));
        EXPECT_EQ (processor->getCurrentInstrumentPath(), path);
        processor->engine.setCurrentGroup (0);
    }

    juce::MemoryBlock chunk (const InstrumentSettings& settings, const std::vector<GroupSettings>& groups,
                             int32_t currentGroup) const
    {
        juce::MemoryBlock block;
        PluginStateBlock::append (block, path, settings, currentGroup, groups);
        return block;
    }

    std::vector<GroupSettings> groupRecords() const
    {
        std::vector<GroupSettings> records;
        for (int i = 0; i < processor->engine.getNumGroups(); ++i)
            records.push_back (processor->engine.getGroup (i)->settings);
        return records;
    }

    std::vector<int> activeGroupIndices() const
    {
        std::vector<int> indices;
        for (auto* group : processor->engine.getActiveGroups())
            for (int i = 0; i < processor->engine.getNumGroups(); ++i)
                if (processor->engine.getGroup (i) == group)
                    indices.push_back (i);
        return indices;
    }

    TempFolder empty, samples;
    std::unique_ptr<CKRV> processor;
    juce::String path;
};

juce::AudioBuffer<float> playNote (CKRV& processor, int samples = 256)
{
    juce::AudioBuffer<float> buffer (32, samples);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    return buffer;
}
} // namespace

TEST (CKRVStateTest, SavingBeforeAnyLoadWritesAnEmptyPathAndRestoringThatDoesNothing)
{
    TempFolder empty;
    auto processor = makeProcessorScanning (folderOf (empty));
    const auto saved = saveState (*processor);
    const int groups = processor->engine.getNumGroups();
    ASSERT_EQ (saved.getSize(), (size_t) (1 + 600 + 580 * groups));
    EXPECT_EQ (saved[0], 0);
    EXPECT_EQ (std::memcmp (static_cast<const uint8_t*> (saved.getData()) + 1, &processor->engine.settings, 592), 0);

    auto changed = saved;
    InstrumentSettings changedSettings;
    std::memcpy (&changedSettings, static_cast<uint8_t*> (changed.getData()) + 1, sizeof (changedSettings));
    changedSettings.volumeDb = -30.0f;
    std::memcpy (static_cast<uint8_t*> (changed.getData()) + 1, &changedSettings, sizeof (changedSettings));
    restoreState (*processor, changed);
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    EXPECT_NE (processor->engine.settings.volumeDb, -30.0f);

    // Nothing at all, or no data, is ignored the same way.
    processor->setStateInformation (nullptr, 0);
    processor->setStateInformation (saved.getData(), 0);
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
}

TEST (CKRVStateTest, SavingWritesTheCurrentInstrumentItsSettingsAndEveryGroup)
{
    RestoreFixture f (3);
    auto& engine = f.processor->engine;
    engine.setCurrentGroup (2);
    engine.getGroup (1)->settings.volumeDb = -7.0f;

    const auto saved = saveState (*f.processor);
    const size_t pathBytes = (size_t) f.path.getNumBytesAsUTF8() + 1;
    ASSERT_EQ (saved.getSize(), pathBytes + 600 + 3 * 580);
    const auto* b = static_cast<const uint8_t*> (saved.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) b), f.path);
    EXPECT_EQ (le::readI32 (b + pathBytes + 592), 3);
    EXPECT_EQ (le::readI32 (b + pathBytes + 596), 2);
    EXPECT_EQ (std::memcmp (b + pathBytes + 600 + 580, &engine.getGroup (1)->settings, 580), 0);

    engine.deleteAllGroups();
    const auto none = saveState (*f.processor);
    ASSERT_EQ (none.getSize(), pathBytes + 600);
    EXPECT_EQ (le::readI32 (static_cast<const uint8_t*> (none.getData()) + pathBytes + 592), 0);
    EXPECT_EQ (le::readI32 (static_cast<const uint8_t*> (none.getData()) + pathBytes + 596), -1);
}

TEST (CKRVStateTest, RestoringTheInstrumentRequestedLastAppliesItsFieldsAndGroupsWithoutReloading)
{
    RestoreFixture f (3);
    auto& engine = f.processor->engine;
    const auto before = engine.settings;

    auto settings = before;
    settings.volumeDb = -9.0f;
    settings.glideTimeMs = 120.0f;
    settings.reverbEnabled = 1;
    settings.filterType = 1;
    settings.voiceCount = settings.voiceCountNext = 99;   // never restored
    settings.instrumentColour = 0x12345678u;
    settings.clipOutput = 0;
    settings.effectDepth = 0.7f;

    auto groups = f.groupRecords();
    groups[0].active = 1;
    groups[1].active = 0;
    groups[1].volumeDb = -4.0f;
    groups[2].active = 1;
    groups[2].releaseScale = 2.0f;

    // Activated in the order 2, 0 before the restore; restored active groups follow group order.
    engine.deactivateAllGroups();
    engine.activateGroup (engine.getGroup (2));
    engine.activateGroup (engine.getGroup (1));
    engine.activateGroup (engine.getGroup (0));
    const float zoneGainBefore = engine.getGroup (1)->getZone (0)->volumeGain;

    restoreState (*f.processor, f.chunk (settings, groups, 2));
    ASSERT_TRUE (proctest::drainLoads (*f.processor));

    EXPECT_EQ (engine.settings.volumeDb, -9.0f);
    EXPECT_EQ (engine.settings.glideTimeMs, 120.0f);
    EXPECT_EQ (engine.settings.reverbEnabled, 1);
    EXPECT_EQ (engine.settings.filterType, 1);
    EXPECT_EQ (engine.settings.voiceCount, before.voiceCount);
    EXPECT_EQ (engine.settings.instrumentColour, before.instrumentColour);
    EXPECT_EQ (engine.settings.clipOutput, before.clipOutput);
    EXPECT_EQ (engine.settings.effectDepth, before.effectDepth);
    engine.applyPublishedSettings(); // what the next block does first
    EXPECT_NEAR (engine.getMasterGainTarget(), std::pow (10.0f, -9.0f / 20.0f), 1e-5f) << "settings re-applied";

    EXPECT_EQ (f.activeGroupIndices(), (std::vector<int> { 0, 2 }));
    EXPECT_EQ (engine.getGroup (0)->settings.active, 1);
    EXPECT_EQ (engine.getGroup (1)->settings.active, 0);
    EXPECT_EQ (engine.getGroup (1)->settings.volumeDb, -4.0f);
    EXPECT_LT (engine.getGroup (1)->getZone (0)->volumeGain, zoneGainBefore) << "the group was recalculated";
    EXPECT_EQ (engine.getGroup (2)->settings.releaseScale, 2.0f);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 2);
    EXPECT_EQ (engine.getNumGroups(), 3) << "nothing was reloaded";
}

TEST (CKRVStateTest, ShortBlocksAndMismatchedGroupCountsRestoreOnlyWhatTheyHold)
{
    struct Row
    {
        const char* name;
        int32_t savedCount;          // written into the header
        int recordsHeld;             // group records actually in the chunk
        int32_t currentGroup;
        size_t cutFromRest;          // bytes cut from the end
        bool settingsApplied, groupsApplied;
        int expectedCurrent;
    };
    const Row rows[] = {
        { "complete", 2, 2, 1, 0, true, true, 1 },
        { "current group -1 leaves none", 2, 2, -1, 0, true, true, -1 },
        { "current group beyond the groups leaves none", 2, 2, 2, 0, true, true, -1 },
        { "count differs from the instrument's", 3, 3, 1, 0, true, false, 0 },
        { "a record short", 2, 2, 1, 1, true, false, 0 },
        { "negative count", -1, 2, 1, 0, true, false, 0 },
        { "fewer than 600 bytes after the path", 2, 0, 1, 1 + 580 * 0 + 1, false, false, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        RestoreFixture f (2);
        auto& engine = f.processor->engine;
        engine.setCurrentGroup (0);
        const float volumeBefore = engine.settings.volumeDb;

        auto settings = engine.settings;
        settings.volumeDb = -20.0f;
        std::vector<GroupSettings> groups (row.recordsHeld, GroupSettings::makeDefault());
        for (auto& g : groups)
        {
            g.pan = 0.75f;
            g.active = 1;
        }
        auto chunk = f.chunk (settings, groups, row.currentGroup);
        const size_t pathBytes = (size_t) f.path.getNumBytesAsUTF8() + 1;
        le::writeI32 (static_cast<uint8_t*> (chunk.getData()) + pathBytes + 592, row.savedCount);
        chunk.setSize (chunk.getSize() - row.cutFromRest);
        if (row.recordsHeld == 0)
            chunk.setSize (pathBytes + 599);

        restoreState (*f.processor, chunk);
        ASSERT_TRUE (proctest::drainLoads (*f.processor));
        EXPECT_EQ (engine.settings.volumeDb, row.settingsApplied ? -20.0f : volumeBefore);
        EXPECT_EQ (engine.getGroup (1)->settings.pan, row.groupsApplied ? 0.75f : 0.0f);
        EXPECT_EQ (engine.getCurrentGroupIndex(), row.expectedCurrent);
    }
}

TEST (CKRVStateTest, RecordsFromAHostChunkStayHarmlessOnTheAudioPath)
{
    RestoreFixture f (1);
    auto& engine = f.processor->engine;
    auto settings = engine.settings;
    settings.filterType = 7;                                         // no such filter
    settings.volumeDb = std::numeric_limits<float>::quiet_NaN();
    settings.lfoRateHz = std::numeric_limits<float>::infinity();
    settings.velocityFloorDb = std::numeric_limits<int32_t>::max();   // integers: no float guard sees them
    settings.velocityCeilingDb = std::numeric_limits<int32_t>::min();
    settings.pan = -1.0e30f;                                         // finite, far outside -1 ... 1
    auto groups = f.groupRecords();
    groups[0].outputBus = 99;                                        // no such bus
    groups[0].activationMode = toInt (GroupActivation::always);
    groups[0].activationController = 300;                            // no such controller
    groups[0].volumeDb = std::numeric_limits<float>::quiet_NaN();
    groups[0].active = 1;
    const float volumeBefore = engine.settings.volumeDb;

    restoreState (*f.processor, f.chunk (settings, groups, 0));
    ASSERT_TRUE (proctest::drainLoads (*f.processor));
    EXPECT_EQ (engine.settings.volumeDb, volumeBefore);
    EXPECT_TRUE (std::isfinite (engine.settings.lfoRateHz));
    EXPECT_TRUE (std::isfinite (engine.getGroup (0)->settings.volumeDb));

    const auto audio = playNote (*f.processor);
    float pairZero = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (c, i)) && std::abs (audio.getSample (c, i)) < 1000.0f)
                << "channel " << c << " sample " << i;
    pairZero = audio.getMagnitude (0, 0, audio.getNumSamples());
    EXPECT_GT (pairZero, 0.0f) << "a bus beyond the outputs plays on the first pair";
}

TEST (CKRVStateTest, SavesWhileARequestIsPendingReturnTheUsersChoice)
{
    RestoreFixture f (2);
    auto& processor = *f.processor;

    // Hold the load thread so that the requests below stay pending.
    proctest::LoadThreadHold hold (processor);

    // A restore of another instrument: saves return the restored chunk byte for byte.
    juce::MemoryBlock other;
    PluginStateBlock::append (other, folderOf (f.empty) + "/Other.tvq", processor.engine.settings, 0, f.groupRecords());
    restoreState (processor, other);
    EXPECT_EQ (saveState (processor), other);

    // A program change: saves return its path alone.
    const auto chosen = folderOf (f.empty) + "/Chosen.tvq";
    processor.selectInstrument (-1, chosen, {}, false);
    juce::MemoryBlock pathOnly;
    PluginStateBlock::appendPathField (pathOnly, chosen);
    EXPECT_EQ (saveState (processor), pathOnly);

    // A restore of that same instrument only queues its fields; saves return that chunk.
    juce::MemoryBlock same;
    auto settings = processor.engine.settings;
    settings.volumeDb = -15.0f;
    PluginStateBlock::append (same, chosen, settings, 0, {});
    restoreState (processor, same);
    EXPECT_EQ (saveState (processor), same);

    const float volumeBefore = processor.engine.settings.volumeDb;
    hold.release();
    ASSERT_TRUE (proctest::drainLoads (processor));
    // The load failed (no such file). The fields queued behind it belong to that instrument, not
    // to the one that plays: nothing of them is applied, and saves keep the restored chunk.
    EXPECT_EQ (processor.getCurrentInstrumentPath(), f.path);
    EXPECT_EQ (processor.engine.settings.volumeDb, volumeBefore);
    EXPECT_EQ (saveState (processor), same);
}

TEST (CKRVStateTest, ASaveNeverReadsGroupsThatALoadIsRebuilding)
{
    RestoreFixture f (2);
    f.processor->groupAccess.close();
    const auto saved = saveState (*f.processor);
    f.processor->groupAccess.open();
    juce::MemoryBlock pathOnly;
    PluginStateBlock::appendPathField (pathOnly, f.path);
    EXPECT_EQ (saved, pathOnly);
}

// Run under the address sanitizer, this shows that nothing reads beyond a chunk or a record.
TEST (CKRVStateTest, ArbitraryChunksAreReadWithinTheirBounds)
{
    RestoreFixture f (2);
    std::mt19937 random (12345);
    for (int round = 0; round < 200; ++round)
    {
        const size_t size = (size_t) (random() % 2600);
        std::unique_ptr<uint8_t[]> chunk (new uint8_t[juce::jmax<size_t> (size, 1)]);
        for (size_t i = 0; i < size; ++i)
            chunk[i] = (uint8_t) random();
        // Mostly chunks for the requested instrument, so that the records are really applied.
        if (round % 2 == 0 && size > (size_t) f.path.getNumBytesAsUTF8() + 1)
        {
            std::memcpy (chunk.get(), f.path.toRawUTF8(), (size_t) f.path.getNumBytesAsUTF8() + 1);
            if (size >= (size_t) f.path.getNumBytesAsUTF8() + 1 + 600)
                le::writeI32 (chunk.get() + f.path.getNumBytesAsUTF8() + 1 + 592, 2);
        }
        f.processor->setStateInformation (chunk.get(), (int) size);
        ASSERT_TRUE (proctest::drainLoads (*f.processor));
        ASSERT_EQ (f.processor->engine.getNumGroups(), 2) << "round " << round;
        // Whatever arrived, the audio path stays finite.
        const auto audio = playNote (*f.processor, 64);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << "round " << round;
    }
}

// ---- Loads of real instrument files ----------------------------------------------------------

namespace
{
std::string writeTwoGroupInstrument (const TempFolder& folder, const std::string& relativePath, const std::string& name)
{
    return writeInstrumentWithGroups (folder, relativePath, name, 2);
}
} // namespace

TEST (CKRVStateTest, AStateSavedFromOneProcessorBringsBackTheInstrumentAndItsSettingsInAnother)
{
    TempFolder library;
    writeTwoGroupInstrument (library, "A.tvq", "A");
    const auto second = writeTwoGroupInstrument (library, "B.tvq", "B");

    juce::MemoryBlock saved;
    {
        auto processor = makeProcessorScanning (folderOf (library));
        processor->setCurrentProgram (1);
        ASSERT_TRUE (proctest::drainLoads (*processor));
        ASSERT_EQ (processor->getCurrentInstrumentPath(), juce::String (second));
        auto& engine = processor->engine;
        engine.settings.volumeDb = -11.0f;
        engine.settings.delayEnabled = 1;
        engine.getGroup (1)->settings.pan = -0.5f;
        engine.deactivateGroup (engine.getGroup (0));
        engine.setCurrentGroup (1);
        saved = saveState (*processor);
    }

    auto restored = makeProcessorScanning (folderOf (library));
    restoreState (*restored, saved);
    ASSERT_TRUE (proctest::drainLoads (*restored));
    EXPECT_EQ (restored->getCurrentInstrumentPath(), juce::String (second));
    EXPECT_EQ (restored->getCurrentProgram(), 1);
    EXPECT_EQ (restored->engine.settings.volumeDb, -11.0f);
    EXPECT_EQ (restored->engine.settings.delayEnabled, 1);
    EXPECT_EQ (restored->engine.getGroup (1)->settings.pan, -0.5f);
    EXPECT_FALSE (restored->engine.isGroupActive (restored->engine.getGroup (0)));
    EXPECT_EQ (restored->engine.getCurrentGroupIndex(), 1);
    EXPECT_EQ (saveState (*restored), saved) << "the restored processor saves the same state";
}

TEST (CKRVStateTest, ARestoreRightAfterConstructionComesAfterTheFirstLoad)
{
    TempFolder library;
    const auto first = writeTwoGroupInstrument (library, "A.tvq", "A");
    const auto other = writeTwoGroupInstrument (library, "B.tvq", "B");

    struct Row { const char* name; std::string path; };
    for (const auto& row : { Row { "another instrument", other }, Row { "the first instrument", first } })
    {
        SCOPED_TRACE (row.name);
        auto processor = makeProcessorScanning (folderOf (library));   // the first load is queued
        auto settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
        settings.volumeDb = -17.0f;
        juce::MemoryBlock chunk;
        PluginStateBlock::append (chunk, juce::String (row.path), settings, 0,
                                  { GroupSettings::makeDefault(), GroupSettings::makeDefault() });
        restoreState (*processor, chunk);
        ASSERT_TRUE (proctest::drainLoads (*processor));
        EXPECT_EQ (processor->getCurrentInstrumentPath(), juce::String (row.path));
        EXPECT_EQ (processor->engine.settings.volumeDb, -17.0f);
    }
}

namespace
{
// A chunk naming path, with settings and two group records that no instrument file holds.
juce::MemoryBlock projectChunk (const juce::String& path)
{
    auto settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    settings.volumeDb = -17.0f;
    std::vector<GroupSettings> groups { GroupSettings::makeDefault(), GroupSettings::makeDefault() };
    groups[1].pan = 0.25f;
    juce::MemoryBlock chunk;
    PluginStateBlock::append (chunk, path, settings, 1, groups);
    return chunk;
}
} // namespace

// The host's audio callback, held off while a restore's load replaces the instrument, finds the
// restored settings and groups in place the moment the load lets it back in: the restored
// instrument never plays a block at its file's own settings. The load is held in the question
// for its missing sample while the test takes the callback lock as the host's audio thread, so
// once answered it runs up to where it gives the audio back, and waits there.
TEST (CKRVStateTest, TheAudioComesBackAfterARestoresLoadWithTheRestoredSettingsInPlace)
{
    TempFolder library, found;
    InstrumentSpec spec;
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    for (const char* name : { "One", "Two" })
        spec.groups.push_back (InstrumentGroupSpec (name, { plainZone ("absent.wav") }));
    const auto path = juce::String (library.writeFile ("Held.tvq", encodeInstrument (spec)));
    WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (found.pathOf ("absent.wav"));

    TempFolder empty;
    auto processor = makeProcessorScanning (folderOf (empty));
    auto dialogs = proctest::installTestDialogs (*processor);
    restoreState (*processor, projectChunk (path));
    ASSERT_TRUE (proctest::pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));
    auto& engine = processor->engine;
    {
        const juce::ScopedLock audioHeld (processor->getCallbackLock());
        dialogs->autoAnswer = juce::File (folderOf (found));
        dialogs->pendingAnswer (juce::File (folderOf (found)));
        ASSERT_TRUE (proctest::pumpUntil ([&] { return ! engine.isSuspended(); })) << "the load has let the engine run";
        EXPECT_TRUE (processor->isSuspended()) << "the audio callback is not back yet";
        EXPECT_EQ (engine.settings.volumeDb, -17.0f);
        ASSERT_EQ (engine.getNumGroups(), 2);
        EXPECT_EQ (engine.getGroup (1)->settings.pan, 0.25f);
        EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
    }
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (processor->getCurrentInstrumentPath(), path);
    EXPECT_EQ (engine.settings.volumeDb, -17.0f);
}

TEST (CKRVStateTest, ARestoreWhoseInstrumentDoesNotLoadIsSavedAsRestoredUntilAnotherInstrumentIsChosen)
{
    TempFolder library;
    const auto first = juce::String (writeTwoGroupInstrument (library, "A.tvq", "A"));
    const auto second = juce::String (writeTwoGroupInstrument (library, "B.tvq", "B"));

    struct Row
    {
        const char* name;
        std::function<void (InstrumentSpec&)> damage;   // none: the file is not there at all
    };
    const Row rows[] = {
        { "missing", {} },
        { "wrong tag", [] (InstrumentSpec& spec) { spec.tag = "TVX "; } },
        { "too old", [] (InstrumentSpec& spec) { spec.version = kMinimumInstrumentFileVersion - 1; } },
        { "cut short", [] (InstrumentSpec& spec) { spec.cutAtByte = encodeInstrument (spec).size() - 1; } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto project = juce::String (library.pathOf (std::string ("Project ") + row.name + ".tvq"));
        if (row.damage)
        {
            InstrumentSpec spec;
            spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
            spec.groups.push_back (InstrumentGroupSpec ("Low", { plainZone ("sample.wav") }));
            row.damage (spec);
            writeInstrumentFile (project.toStdString(), spec);
        }
        auto processor = makeProcessorScanning (folderOf (library));
        ASSERT_TRUE (proctest::drainLoads (*processor));   // the first load, before an editor is there
        auto dialogs = proctest::installTestDialogs (*processor);
        proctest::RecordingEditor editor;
        processor->editorBridge.attach (editor);
        processor->setCurrentProgram (1);
        ASSERT_TRUE (proctest::drainLoads (*processor));
        const auto programs = processor->getNumPrograms();

        const auto chunk = projectChunk (project);
        restoreState (*processor, chunk);
        ASSERT_TRUE (proctest::drainLoads (*processor));
        EXPECT_EQ (dialogs->messages.joinIntoString ("|"), "Unable to load this instrument: " + project);
        EXPECT_EQ (processor->getCurrentInstrumentPath(), second) << "the instrument it had plays on";
        EXPECT_NE (processor->engine.settings.volumeDb, -17.0f);
        EXPECT_EQ (processor->getCurrentProgram(), 1);
        EXPECT_EQ (processor->getNumPrograms(), programs);
        EXPECT_EQ (saveState (*processor), chunk);

        // Nothing here chooses an instrument: the editor reopening the one that plays after a
        // failed load, a choice that fails too, the host sending back the program it shows.
        processor->selectInstrument (-1, processor->getCurrentInstrumentPath(), {}, false);
        EXPECT_EQ (saveState (*processor), chunk) << "while the editor's reload is pending";
        ASSERT_TRUE (proctest::drainLoads (*processor));
        EXPECT_EQ (saveState (*processor), chunk) << "after the editor's reload";
        processor->selectInstrument (-1, folderOf (library) + "/Elsewhere.tvq", {}, false);
        ASSERT_TRUE (proctest::drainLoads (*processor));
        EXPECT_EQ (saveState (*processor), chunk) << "after a failed choice";
        processor->setCurrentProgram (processor->getCurrentProgram());
        ASSERT_TRUE (proctest::drainLoads (*processor));
        EXPECT_EQ (processor->getRequestedInstrumentPath(), second) << "the program was reloaded";
        EXPECT_EQ (saveState (*processor), chunk) << "after the host's program";

        // A program change does.
        processor->setCurrentProgram (0);
        ASSERT_TRUE (proctest::drainLoads (*processor));
        const auto chosen = saveState (*processor);
        EXPECT_EQ (PluginStateBlock::split (chosen.getData(), chosen.getSize()).instrumentPath, first);
        EXPECT_EQ (chosen.getSize(), (size_t) first.getNumBytesAsUTF8() + 1 + 600 + 2 * 580);
        processor->editorBridge.detach (editor);
    }
}

namespace
{
// How the project's instrument file fails to load: gone, or cut short after its first group
// (what an interrupted copy leaves; its header is whole, so it is still listed).
enum class ProjectFile { missing, cutShort };

const char* nameOf (ProjectFile damage) { return damage == ProjectFile::missing ? "missing" : "cut short"; }

// Instruments A, B and Project, listed in that order; the processor plays B (program 1) with an
// editor and test dialogs attached, and Project's file is damaged until mended. chunk is a
// project naming Project, with settings and group records of its own.
struct HeldProjectFixture
{
    explicit HeldProjectFixture (ProjectFile damage)
    {
        writeTwoGroupInstrument (library, "A.tvq", "A");
        playing = juce::String (writeTwoGroupInstrument (library, "B.tvq", "B"));
        project = juce::String (writeTwoGroupInstrument (library, "Project.tvq", "Project"));
        chunk = projectChunk (project);
        processor = makeProcessorScanning (folderOf (library));
        EXPECT_TRUE (proctest::drainLoads (*processor));   // the first load, before an editor is there
        dialogs = proctest::installTestDialogs (*processor);
        processor->editorBridge.attach (editor);
        processor->setCurrentProgram (1);
        EXPECT_TRUE (proctest::drainLoads (*processor));
        EXPECT_EQ (processor->getCurrentInstrumentPath(), playing);

        const juce::File file (project);
        EXPECT_TRUE (file.loadFileAsData (projectBytes));
        if (damage == ProjectFile::missing)
            EXPECT_TRUE (file.deleteFile());
        else
            EXPECT_TRUE (file.replaceWithData (projectBytes.getData(), projectBytes.getSize() * 2 / 3));
    }

    ~HeldProjectFixture() { processor->editorBridge.detach (editor); }

    // The host restores the project twice at once: the second restore's fields wait behind the
    // first one's load.
    void restoreTwiceAtOnce()
    {
        {
            proctest::LoadThreadHold hold (*processor);
            restoreState (*processor, chunk);   // waits for the held job, then queues its load
            restoreState (*processor, chunk);   // queues only its fields, behind that load
            EXPECT_EQ (processor->getNumLoadJobs(), 3);
        }
        EXPECT_TRUE (proctest::drainLoads (*processor));
    }

    void mendProject() { EXPECT_TRUE (juce::File (project).replaceWithData (projectBytes.getData(), projectBytes.getSize())); }

    TempFolder library;
    juce::String playing, project;
    juce::MemoryBlock chunk, projectBytes;
    std::unique_ptr<CKRV> processor;
    std::shared_ptr<proctest::TestDialogs::State> dialogs;
    proctest::RecordingEditor editor;
};

// The ways a user or host asks for the project's instrument again.
struct AskAgain
{
    const char* name;
    std::function<void (HeldProjectFixture&)> ask;
};

const AskAgain kWaysToAskAgain[] = {
    { "the host restores the project again", [] (HeldProjectFixture& f) { restoreState (*f.processor, f.chunk); } },
    { "a file chooser", [] (HeldProjectFixture& f) { f.processor->selectInstrument (-1, f.project, {}, false); } },
    { "the menu or a program change", [] (HeldProjectFixture& f) { f.processor->setCurrentProgram (2); } },
};
} // namespace

// A host restores a project twice while its instrument is gone or damaged: the instrument that
// plays keeps its own settings. Once the file is back, asking for the project's instrument in
// any way brings the project's settings and groups with it.
TEST (CKRVStateTest, AHeldProjectChangesNothingElseAndComesBackWithItsInstrument)
{
    for (const auto damage : { ProjectFile::missing, ProjectFile::cutShort })
        for (const auto& way : kWaysToAskAgain)
        {
            SCOPED_TRACE (std::string (nameOf (damage)) + ", then " + way.name);
            HeldProjectFixture f (damage);
            auto& engine = f.processor->engine;
            const float ownVolume = engine.settings.volumeDb;
            const float ownPan = engine.getGroup (1)->settings.pan;

            // Twice at once, then once more after that load has failed (a new attempt).
            f.restoreTwiceAtOnce();
            EXPECT_EQ (f.dialogs->messages.size(), 1);
            restoreState (*f.processor, f.chunk);
            ASSERT_TRUE (proctest::drainLoads (*f.processor));
            EXPECT_EQ (f.processor->getCurrentInstrumentPath(), f.playing);
            EXPECT_EQ (engine.getNumGroups(), 2);
            EXPECT_EQ (engine.settings.volumeDb, ownVolume) << "the playing instrument keeps its settings";
            EXPECT_EQ (engine.getGroup (1)->settings.pan, ownPan) << "and its groups";
            EXPECT_EQ (engine.getCurrentGroupIndex(), 0);
            EXPECT_EQ (f.dialogs->messages.size(), 2) << "the later restore tried to load the project's instrument";
            EXPECT_EQ (saveState (*f.processor), f.chunk);

            f.mendProject();
            way.ask (f);
            ASSERT_TRUE (proctest::drainLoads (*f.processor));
            EXPECT_EQ (f.processor->getCurrentInstrumentPath(), f.project);
            EXPECT_EQ (engine.settings.volumeDb, -17.0f) << "the project's settings came back";
            EXPECT_EQ (engine.getGroup (1)->settings.pan, 0.25f);
            EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
            EXPECT_EQ (f.dialogs->messages.size(), 2);

            // The hold is over: saves are the engine's state again.
            engine.settings.volumeDb = -3.0f;
            const auto saved = saveState (*f.processor);
            PluginStateHeader header;
            ASSERT_TRUE (PluginStateBlock::readHeader (PluginStateBlock::split (saved.getData(), saved.getSize()).rest, header));
            EXPECT_EQ (header.settings.volumeDb, -3.0f);
        }
}

// The host reads the current program after the restores and may send it back: it must be the
// instrument that plays, not the one that failed, which would only be asked for again.
TEST (CKRVStateTest, AfterTwoRestoresOfAProjectWhoseInstrumentFailsTheProgramIsTheInstrumentThatPlays)
{
    for (const auto damage : { ProjectFile::missing, ProjectFile::cutShort })
    {
        SCOPED_TRACE (nameOf (damage));
        HeldProjectFixture f (damage);
        f.restoreTwiceAtOnce();
        EXPECT_EQ (f.processor->getCurrentProgram(), 1);
        EXPECT_EQ (saveState (*f.processor), f.chunk);
    }
}

// The project's instrument, back and asked for by a choice, loads with the project's settings;
// until that load has run, saves must hold them too, not the chosen path alone.
TEST (CKRVStateTest, ASaveWhileAHeldProjectsInstrumentLoadsAgainIsTheProjectsWholeChunk)
{
    for (const auto& way : kWaysToAskAgain)
    {
        SCOPED_TRACE (way.name);
        HeldProjectFixture f (ProjectFile::cutShort);
        restoreState (*f.processor, f.chunk);
        ASSERT_TRUE (proctest::drainLoads (*f.processor));
        f.mendProject();
        {
            // The load, its file checked, waits here before it changes the instrument.
            const juce::ScopedLock audioHeld (f.processor->getCallbackLock());
            way.ask (f);
            EXPECT_EQ (saveState (*f.processor), f.chunk);
        }
        ASSERT_TRUE (proctest::drainLoads (*f.processor));
        EXPECT_EQ (f.processor->getCurrentInstrumentPath(), f.project);
        EXPECT_EQ (f.processor->engine.settings.volumeDb, -17.0f);
    }
}

TEST (CKRVStateTest, ARequestMadeWhileARestoreIsPendingDecidesWhatIsSavedAfterItsLoadFails)
{
    TempFolder library;
    const auto first = juce::String (writeTwoGroupInstrument (library, "A.tvq", "A"));
    writeTwoGroupInstrument (library, "B.tvq", "B");
    const auto missing = folderOf (library) + "/Missing.tvq";
    const auto chunk = projectChunk (missing);

    struct Row
    {
        const char* name;
        std::function<void (CKRV&)> request;
        bool savesTheChunk;
    };
    const Row rows[] = {
        { "a program change", [] (CKRV& p) { p.setCurrentProgram (0); }, false },
        { "a reload of what plays", [] (CKRV& p) { p.selectInstrument (-1, p.getCurrentInstrumentPath(), {}, false); }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto processor = makeProcessorScanning (folderOf (library));
        processor->setCurrentProgram (1);
        ASSERT_TRUE (proctest::drainLoads (*processor));

        std::thread host;
        {
            // The restore's load waits behind a held job until the host thread's request has
            // been made, which drops it.
            proctest::LoadThreadHold hold (*processor);
            restoreState (*processor, chunk);
            EXPECT_EQ (saveState (*processor), chunk) << "a save right after the restore";
            host = std::thread ([&] { row.request (*processor); });
            EXPECT_TRUE (proctest::pumpUntil ([&] { return processor->getRequestedInstrumentPath() != missing; }));
        }
        host.join();
        ASSERT_TRUE (proctest::drainLoads (*processor));

        const auto saved = saveState (*processor);
        if (row.savesTheChunk)
        {
            EXPECT_EQ (saved, chunk);
        }
        else
        {
            EXPECT_EQ (PluginStateBlock::split (saved.getData(), saved.getSize()).instrumentPath, first);
        }
    }
}
