// The instrument list as host programs, load requests and the background load jobs.

#include "processor/FolderSearch.h"
#include "processor/InstrumentScan.h"
#include "processor/PluginStateBlock.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"

#include <functional>
#include <optional>
#include <thread>

namespace
{
using proctest::makeProcessor;
using proctest::makeProcessorScanning;

juce::String folderOf (const TempFolder& folder) { return juce::String (folder.getPathUtf8()); }

// An instrument with groupCount groups of one zone each, playing a WAV file named sampleName
// (written beside the instrument unless missingSample is set).
std::string writeInstrument (const TempFolder& folder, const std::string& relativePath, const std::string& name,
                             const std::string& author = "Tester", int groupCount = 1,
                             const std::string& sampleName = "sample.wav", bool missingSample = false)
{
    const auto instrumentPath = folder.pathOf (relativePath);
    const auto samplePath = juce::File (juce::String (instrumentPath)).getSiblingFile (sampleName);
    if (! missingSample && ! samplePath.existsAsFile())
    {
        samplePath.getParentDirectory().createDirectory();
        WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (samplePath.getFullPathName().toStdString());
    }

    InstrumentSpec spec;
    spec.name = name;
    spec.author = author;
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    for (int g = 0; g < groupCount; ++g)
        spec.groups.push_back (InstrumentGroupSpec ("Group " + std::to_string (g + 1), { plainZone (sampleName) }));
    return folder.writeFile (relativePath, encodeInstrument (spec));
}

juce::StringArray programNames (CKRV& processor)
{
    juce::StringArray names;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        names.add (processor.getProgramName (i));
    return names;
}

juce::MemoryBlock settingsBlock (float volumeDb)
{
    PluginStateHeader header;
    std::memset (&header, 0, sizeof (header));
    header.settings = playableInstrumentSettings();
    header.settings.volumeDb = volumeDb;
    header.groupCount = -1;   // matches no instrument: only the settings fields apply
    return juce::MemoryBlock (&header, sizeof (header));
}
} // namespace

TEST (CKRVProgramsTest, NaturalOrderComparesWholePathsWithoutRegardToCase)
{
    struct Row { const char* first; const char* second; };
    const Row rows[] = {
        { "/lib/Bass.tvq", "/lib/piano 2.tvq" },
        { "/lib/piano 2.tvq", "/lib/Piano 10.tvq" },
        { "/lib/a/Zither.tvq", "/lib/b/Accordion.tvq" },
        { "/lib/Organ 9.tvq", "/lib/organ 10.tvq" },
    };
    for (const auto& row : rows)
    {
        EXPECT_TRUE (compareNamesNatural (juce::File (row.first), juce::File (row.second))) << row.first << " before " << row.second;
        EXPECT_FALSE (compareNamesNatural (juce::File (row.second), juce::File (row.first))) << row.second << " after " << row.first;
    }
}

TEST (CKRVProgramsTest, InstrumentFilesAreFoundInAnyLetterCaseWithoutFollowingALinkCycle)
{
    TempFolder library;
    library.writeFile ("Upper.TVQ", { 1 });
    library.writeFile ("sub/deeper/lower.tvq", { 1 });
    library.writeFile ("sub/readme.txt", { 1 });
    library.writeFile ("sub/not-an-instrument.tvqx", { 1 });
    ASSERT_TRUE (juce::File (folderOf (library) + "/sub").createSymbolicLink (juce::File (folderOf (library) + "/sub/deeper/loop"), true));

    // Two folders in one search path, the second quoted and padded; a relative entry is ignored.
    TempFolder second;
    second.writeFile ("Other.tvq", { 1 });
    const auto searchPath = folderOf (library) + "; \"" + folderOf (second) + "\" ;relative/folder";

    juce::StringArray names;
    for (const auto& file : FolderSearch::findFiles (searchPath, [] (const juce::File& f)
                                                     { return f.getFileExtension().equalsIgnoreCase (".tvq"); }))
        names.add (file.getFileName());
    names.sort (true);
    EXPECT_EQ (names.joinIntoString (","), "lower.tvq,Other.tvq,Upper.TVQ");
}

TEST (CKRVProgramsTest, AFolderWithoutInstrumentsListsAndLoadsNothing)
{
    TempFolder empty;
    empty.writeFile ("notes.txt", { 1 });
    auto processor = makeProcessorScanning (folderOf (empty));
    EXPECT_EQ (processor->getNumPrograms(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), "");
    EXPECT_EQ (processor->engine.getNumGroups(), 1) << "the engine keeps its instrument";

    // An index outside the list with no path resolves to nothing.
    processor->setCurrentProgram (3);
    processor->selectInstrument (-1, {}, {}, false);
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), "");
}

TEST (CKRVProgramsTest, AFailedLoadIsReportedOnlyToAnOpenEditorAndEachRetryIsReportedAgain)
{
    TempFolder empty;
    auto processor = makeProcessorScanning (folderOf (empty));
    auto dialogs = proctest::installTestDialogs (*processor);
    proctest::RecordingEditor editor;
    processor->editorBridge.attach (editor);

    const juce::String missing = folderOf (empty) + "/missing.tvq";
    processor->selectInstrument (-1, missing, {}, false);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), missing);
    ASSERT_TRUE (proctest::drainLoads (*processor));

    EXPECT_EQ (editor.calls.joinIntoString ("|"), "colour 0|show 1000|hide");
    EXPECT_EQ (dialogs->messageTitles.joinIntoString ("|"), "Tessaly");
    EXPECT_EQ (dialogs->messageStyles, juce::Array<UserDialogs::BoxStyle> { UserDialogs::BoxStyle::native });
    EXPECT_EQ (dialogs->messages.joinIntoString ("|"), "Unable to load this instrument: " + missing);
    EXPECT_FALSE (processor->didLastLoadSucceed());
    EXPECT_FALSE (processor->isLoading());
    EXPECT_EQ (processor->getCurrentInstrumentPath(), "");
    EXPECT_EQ (processor->getCurrentInstrumentIndex(), -1);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), missing) << "a failed request stays the requested one";

    // Asking again tries again and says so again; a restore's block for an instrument that did
    // not load changes nothing.
    const float volumeBefore = processor->engine.settings.volumeDb;
    processor->selectInstrument (-1, missing, {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    processor->selectInstrument (-1, missing, settingsBlock (-12.0f), true);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (processor->engine.settings.volumeDb, volumeBefore);
    EXPECT_EQ (dialogs->messages.size(), 3);
    EXPECT_EQ (editor.calls.joinIntoString ("|"), "colour 0|show 1000|hide|colour 0|show 1000|hide|colour 0|show 1000|hide");

    // Without an editor a failure shows nothing.
    editor.calls.clear();
    processor->editorBridge.detach (editor);
    processor->selectInstrument (-1, missing + ".other", {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (dialogs->messages.size(), 3);
    EXPECT_TRUE (editor.calls.isEmpty());
}

// The user whose instrument failed to load puts its file back and asks for it again, by any of
// the ways to ask: it loads. Asking while its load runs still loads it once.
TEST (CKRVProgramsTest, AnInstrumentWhoseLoadFailedLoadsWhenAskedForAgain)
{
    struct Row
    {
        const char* name;
        std::function<void (CKRV&, const juce::String& path, int index)> ask;
    };
    const Row rows[] = {
        { "a file chooser", [] (CKRV& p, const juce::String& path, int) { p.selectInstrument (-1, path, {}, false); } },
        { "the instrument menu", [] (CKRV& p, const juce::String&, int index) { p.selectInstrument (index, {}, {}, false); } },
        { "a program change", [] (CKRV& p, const juce::String&, int index) { p.setCurrentProgram (index); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder library;
        const auto first = juce::String (writeInstrument (library, "A.tvq", "A"));
        const auto wanted = juce::String (writeInstrument (library, "B.tvq", "B", "Tester", 2));
        auto processor = makeProcessorScanning (folderOf (library));
        ASSERT_TRUE (proctest::drainLoads (*processor));
        auto dialogs = proctest::installTestDialogs (*processor);
        proctest::RecordingEditor editor;
        processor->editorBridge.attach (editor);

        juce::MemoryBlock wantedBytes;
        ASSERT_TRUE (juce::File (wanted).loadFileAsData (wantedBytes));
        ASSERT_TRUE (juce::File (wanted).deleteFile());
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            row.ask (*processor, wanted, 1);
            ASSERT_TRUE (proctest::drainLoads (*processor));
            EXPECT_EQ (dialogs->messages.size(), attempt) << "each failed attempt is reported";
            EXPECT_EQ (processor->getCurrentInstrumentPath(), first);
        }

        ASSERT_TRUE (juce::File (wanted).replaceWithData (wantedBytes.getData(), wantedBytes.getSize()));
        editor.calls.clear();
        {
            // A load job takes the audio callback lock once the file has passed its check, before
            // it changes the instrument: the load asked for stays queued or running while the
            // same instrument is asked for again.
            const juce::ScopedLock audioHeld (processor->getCallbackLock());
            row.ask (*processor, wanted, 1);
            row.ask (*processor, wanted, 1);
            EXPECT_EQ (processor->getNumLoadJobs(), 1) << "one load, not two";
        }
        ASSERT_TRUE (proctest::drainLoads (*processor));
        EXPECT_EQ (processor->getCurrentInstrumentPath(), wanted);
        EXPECT_EQ (processor->getCurrentInstrumentIndex(), 1);
        EXPECT_EQ (processor->engine.getNumGroups(), 2);
        int overlays = 0;
        for (const auto& call : editor.calls)
            overlays += call == "show 1000" ? 1 : 0;
        EXPECT_EQ (overlays, 1) << editor.calls.joinIntoString ("|");
        EXPECT_TRUE (editor.calls.contains ("loaded"));
        EXPECT_EQ (dialogs->messages.size(), 2);

        // It plays now: asking for it once more loads nothing.
        row.ask (*processor, wanted, 1);
        EXPECT_EQ (processor->getNumLoadJobs(), 0);
        processor->editorBridge.detach (editor);
    }
}

TEST (CKRVProgramsTest, ANewRequestDropsTheOneStillWaitingButNotTheOneRunning)
{
    TempFolder empty;
    auto processor = makeProcessorScanning (folderOf (empty));
    auto dialogs = proctest::installTestDialogs (*processor);
    proctest::RecordingEditor editor;
    processor->editorBridge.attach (editor);

    // Something already runs on the load thread until the test lets it go.
    proctest::LoadThreadHold running (*processor);

    const auto first = folderOf (empty) + "/first.tvq";
    const auto second = folderOf (empty) + "/second.tvq";
    processor->selectInstrument (-1, first, {}, false);   // waits for the running job, then queues
    processor->selectInstrument (-1, second, {}, false);  // drops the first request's job
    EXPECT_EQ (processor->getRequestedInstrumentPath(), second);

    running.release();
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (running.hasFinished());
    EXPECT_EQ (dialogs->messages.joinIntoString ("|"), "Unable to load this instrument: " + second);
    processor->editorBridge.detach (editor);
}

// ---- Loads of real instrument files ----------------------------------------------------------

// A file that is missing, refused or cut short is found out before anything changes: the
// previous instrument plays on, the audio callback is never suspended and the wait cursor never
// shown (a host restoring a project whose instrument fails, again and again, hears no gap).
TEST (CKRVProgramsTest, AFailedLoadNeverSuspendsTheAudioAndKeepsThePreviousInstrumentAndItsStateByteForByte)
{
    TempFolder library;
    const auto goodPath = juce::String (writeInstrument (library, "Good.tvq", "Good", "Tester", 3));
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (juce::File (goodPath).loadFileAsData (goodBytes));
    const auto* good = static_cast<const uint8_t*> (goodBytes.getData());
    const std::vector<uint8_t> whole (good, good + goodBytes.getSize());
    auto cutAt = [&] (size_t k) { return std::vector<uint8_t> (whole.begin(), whole.begin() + (std::ptrdiff_t) k); };
    auto patched = [&] (size_t offset, std::vector<uint8_t> damage)
    {
        auto bytes = whole;
        std::copy (damage.begin(), damage.end(), bytes.begin() + (std::ptrdiff_t) offset);
        return bytes;
    };

    struct Row
    {
        const char* name;
        std::optional<std::vector<uint8_t>> bytes;   // none: no file at all
    };
    const Row rows[] = {
        { "missing", std::nullopt },
        { "wrong tag", patched (0, { 'X' }) },
        { "version below the minimum", patched (4, { 199, 0, 0, 0 }) },
        { "cut inside its settings", cutAt (300) },
        { "cut among its groups", cutAt (whole.size() * 2 / 3) },
        { "cut inside its last zone", cutAt (whole.size() - 1) },
    };

    auto processor = makeProcessorScanning (folderOf (library));
    auto dialogs = proctest::installTestDialogs (*processor);
    proctest::RecordingEditor editor;
    processor->editorBridge.attach (editor);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_EQ (processor->getCurrentInstrumentPath(), goodPath);
    processor->engine.getGroup (1)->settings.volumeDb = -7.0f;
    const int suspensions = processor->getNumLoadSuspensions();

    const auto playsNote = [&] (int key)
    {
        juce::AudioBuffer<float> buffer (32, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        processor->processBlock (buffer, midi);
        return buffer.getMagnitude (0, 0, 256) > 0.0f;
    };
    const auto before = proctest::saveState (*processor);
    ASSERT_TRUE (playsNote (60));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto path = row.bytes ? juce::String (library.writeFile (std::string ("damaged ") + row.name + ".tvq", *row.bytes))
                                    : folderOf (library) + "/gone.tvq";
        const int messagesBefore = dialogs->messages.size();
        {
            // Suspending the audio takes the callback lock: with it held here throughout, a load
            // that tried would never end.
            const juce::ScopedLock audioHeld (processor->getCallbackLock());
            processor->selectInstrument (-1, path, {}, false);
            ASSERT_TRUE (proctest::drainLoads (*processor)) << "the load ended without suspending the audio";
            EXPECT_FALSE (processor->isSuspended());
        }
        EXPECT_EQ (processor->getNumLoadSuspensions(), suspensions) << "nor was the wait cursor shown";
        EXPECT_FALSE (processor->didLastLoadSucceed());
        EXPECT_EQ (dialogs->messages.size(), messagesBefore + 1) << "the failure reaches the user";
        EXPECT_EQ (dialogs->messages[messagesBefore], "Unable to load this instrument: " + path);
        EXPECT_EQ (processor->getCurrentInstrumentPath(), goodPath);
        EXPECT_EQ (processor->engine.getNumGroups(), 3);
        EXPECT_TRUE (proctest::saveState (*processor) == before) << "the saved state is the previous instrument's, byte for byte";
        EXPECT_TRUE (playsNote (62)) << "the previous instrument still plays";
    }

    // A load that changes the instrument is the one that suspends.
    processor->selectInstrument (-1, library.writeFile ("whole.tvq", whole), {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (processor->didLastLoadSucceed());
    EXPECT_EQ (processor->getNumLoadSuspensions(), suspensions + 1);
    processor->editorBridge.detach (editor);
}

// An embedded instrument's samples are read through its file after the check. A file cut in
// between fails the load; the engine then holds nothing of the instrument that played before,
// so saves no longer name it, and an open editor is told the instrument changed.
TEST (CKRVProgramsTest, AFileCutWhileItLoadsFailsTheLoadAndNoSaveNamesTheInstrumentBefore)
{
    TempFolder library, elsewhere;
    const auto before = juce::String (writeInstrument (library, "Before.tvq", "Before", "Tester", 2));
    InstrumentSpec spec;
    spec.embedded = true;
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    for (const char* name : { "One", "Two" })
        spec.groups.push_back (InstrumentGroupSpec (name, { embeddedZone (name, EmbeddedSample::int16 (std::vector<int16_t> (4096, 8000))) }));
    const auto cut = elsewhere.writeFile ("Cut.tvq", encodeInstrument (spec));

    auto processor = makeProcessorScanning (folderOf (library));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_EQ (processor->getCurrentInstrumentPath(), before);
    auto dialogs = proctest::installTestDialogs (*processor);
    proctest::RecordingEditor editor;
    processor->editorBridge.attach (editor);
    ASSERT_TRUE (proctest::requestCuttingAfterTheCheck (*processor, cut));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_FALSE (processor->didLastLoadSucceed());
    EXPECT_EQ (dialogs->messages.joinIntoString ("|"), "Unable to load this instrument: " + juce::String (cut));
    EXPECT_TRUE (editor.calls.contains ("loaded")) << "the editor drops the panel of the instrument that is gone";
    EXPECT_EQ (processor->engine.getNumGroups(), 0);
    EXPECT_EQ (processor->getCurrentInstrumentPath(), "");
    const auto saved = proctest::saveState (*processor);
    EXPECT_EQ (PluginStateBlock::split (saved.getData(), saved.getSize()).instrumentPath, "") << "a restore of it changes nothing";

    // The instrument before comes back when chosen.
    processor->setCurrentProgram (0);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (processor->getCurrentInstrumentPath(), before);
    EXPECT_EQ (processor->engine.getNumGroups(), 2);
    processor->editorBridge.detach (editor);
}

TEST (CKRVProgramsTest, TheScanListsInstrumentsInNaturalOrderWithTheirNames)
{
    TempFolder library;
    const auto piano10 = writeInstrument (library, "Piano 10.tvq", "Grand Ten");
    const auto piano2 = writeInstrument (library, "piano 2.tvq", "Upright Two");
    const auto bass = writeInstrument (library, "Bass.tvq", "Deep Bass");
    writeInstrument (library, "Anonymous.tvq", "No Author", "");
    library.writeFile ("Broken.tvq", { 'T', 'V', 'Q' });
    const auto deep = writeInstrument (library, "sub/Zed.TVQ", "Zed");

    auto processor = makeProcessorScanning (folderOf (library));
    EXPECT_EQ (programNames (*processor).joinIntoString ("|"), "Deep Bass|Upright Two|Grand Ten|Zed");
    EXPECT_EQ (processor->getProgramName (4), "");
    EXPECT_EQ (processor->getProgramName (-1), "");
    EXPECT_EQ (proctest::readSetting (PluginSettings::instrumentFolderKey()), folderOf (library))
        << "saved at once after a scan that found instruments";

    // The scan selected the first instrument.
    EXPECT_EQ (processor->getRequestedInstrumentPath(), juce::String (bass));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (processor->didLastLoadSucceed());
    EXPECT_EQ (processor->getCurrentInstrumentPath(), juce::String (bass));
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->engine.name, "Deep Bass");

    processor->setCurrentProgram (2);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    EXPECT_EQ (processor->getCurrentInstrumentIndex(), 2);
    EXPECT_EQ (processor->engine.name, "Grand Ten");

    // A path that differs from a listed file only in letter case resolves to its position but
    // loads as passed; the host then sees program 0 while the index holds the position.
    const auto upperCase = juce::String (piano2).toUpperCase();
    juce::File (upperCase).getParentDirectory().createDirectory();
    juce::File (juce::String (piano2)).copyFileTo (juce::File (upperCase));
    processor->selectInstrument (-1, upperCase, {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (processor->getCurrentInstrumentPath(), upperCase);
    EXPECT_EQ (processor->getCurrentInstrumentIndex(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);

    // A path outside the list loads with the index passed; a file without author loads too.
    const auto outside = writeInstrument (library, "elsewhere/Outside.tvq", "Outside", "");
    processor->selectInstrument (-1, outside, {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (processor->getCurrentInstrumentPath(), juce::String (outside));
    EXPECT_EQ (processor->getCurrentInstrumentIndex(), -1);
    (void) deep;
}

TEST (CKRVProgramsTest, ARescanWhoseFirstFileWasRequestedLastReloadsNothing)
{
    TempFolder library;
    writeInstrument (library, "A.tvq", "A");
    writeInstrument (library, "B.tvq", "B");
    auto processor = makeProcessorScanning (folderOf (library));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    const auto name = processor->engine.name;
    processor->engine.name = "marker";

    processor->scanInstrumentFolder (folderOf (library));
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (processor->engine.name, "marker");
    EXPECT_EQ (processor->getCurrentInstrumentIndex(), -1);
}

// A load held in the missing-sample question: the audio and the engine stay suspended, a new
// host rate waits for the end of the load, and the zones come out computed for the new rate.
TEST (CKRVProgramsTest, ALoadSuspendsAudioAndTakesARatePreparedMeanwhile)
{
    TempFolder library;
    writeInstrument (library, "First.tvq", "First");
    const auto held = writeInstrument (library, "held/Held.tvq", "Held", "Tester", 2, "absent.wav", true);
    auto processor = makeProcessorScanning (folderOf (library));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    auto dialogs = proctest::installTestDialogs (*processor);

    processor->selectInstrument (-1, held, {}, false);
    ASSERT_TRUE (proctest::pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));
    EXPECT_TRUE (processor->isSuspended());
    EXPECT_TRUE (processor->engine.isSuspended());
    EXPECT_TRUE (processor->isLoading());

    // The host prepares 48 kHz on its own thread; that must not wait for the user.
    std::thread host ([&] { processor->prepareToPlay (48000.0, 64); });
    host.join();

    // Answer with the folder that holds the sample.
    TempFolder found;
    WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (found.pathOf ("absent.wav"));
    dialogs->autoAnswer = juce::File (folderOf (found));
    dialogs->pendingAnswer (juce::File (folderOf (found)));
    ASSERT_TRUE (proctest::drainLoads (*processor));

    EXPECT_TRUE (processor->didLastLoadSucceed());
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_FALSE (processor->engine.isSuspended());
    EXPECT_EQ (processor->engine.getSampleRate(), 48000.0f);
    ASSERT_EQ (processor->engine.getNumGroups(), 2);
    for (int g = 0; g < 2; ++g)
    {
        auto* zone = processor->engine.getGroup (g)->getZone (0);
        ASSERT_NE (zone, nullptr) << "group " << g;
        const float releaseCoef = zone->releaseCoef;
        zone->recalculate();
        EXPECT_EQ (zone->releaseCoef, releaseCoef) << "group " << g << " was computed for the new rate";
    }
}

TEST (CKRVProgramsTest, DestroyingTheProcessorDuringALoadOfSixtyThousandGroupsStopsTheLoad)
{
    // Groups without zones report no progress; the load must still stop at its next group
    // (InstrumentFileTest proves that stop deterministically). Here the whole processor goes
    // away mid-load; the time it took is recorded for a person to read, not asserted.
    TempFolder empty, elsewhere;
    InstrumentSpec spec;
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    spec.groups.assign (60000, InstrumentGroupSpec ("G"));
    const auto path = juce::String (elsewhere.writeFile ("Many.tvq", encodeInstrument (spec)));

    auto processor = makeProcessorScanning (folderOf (empty));
    const int suspensions = processor->getNumLoadSuspensions();
    processor->selectInstrument (-1, path, {}, false);
    // The load job counts itself as it goes on to suspend the processor, once the file has passed
    // its check and before it changes the instrument. A count, unlike the suspension itself, is
    // still there for a test thread that a busy machine lets look only after the load has ended.
    ASSERT_TRUE (proctest::pumpUntil ([&] { return processor->getNumLoadSuspensions() > suspensions; }))
        << "the load has started";

    const double start = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    ::testing::Test::RecordProperty ("destructionMs", (int) (juce::Time::getMillisecondCounterHiRes() - start));
}

TEST (CKRVProgramsTest, DestroyingTheProcessorDuringALoadWaitingForTheUserNeitherHangsNorCrashes)
{
    TempFolder library;
    writeInstrument (library, "First.tvq", "First", "Tester", 3, "absent.wav", true);
    auto processor = makeProcessorScanning (folderOf (library));
    auto dialogs = proctest::installTestDialogs (*processor);
    proctest::RecordingEditor editor;
    processor->editorBridge.attach (editor);
    ASSERT_TRUE (proctest::pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));

    processor->editorBridge.detach (editor);
    processor.reset();
    proctest::pumpPending();   // posted calls find the processor gone and do nothing
    SUCCEED();
}
