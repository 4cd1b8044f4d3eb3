// The settings file, the instrument-folder rule and the missing-sample search.

#include "processor/FolderSearch.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cstdlib>

namespace
{
using proctest::makeProcessor;

#if ! JUCE_WINDOWS
// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment
{
public:
    // Records the variable's current value before changing it so the destructor can put it back. A
    // null value unsets the variable. Only the name pointer is kept, so the caller's string must
    // outlive the object; the string literals used here do.
    ScopedEnvironment (const char* n, const char* value) : name (n)
    {
        // The getenv result is copied into a std::string because a later setenv may overwrite the
        // storage that getenv returned.
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }
    // Restores the value seen at construction, or unsets the variable if it had none. This keeps
    // the process environment unchanged for later tests.
    ~ScopedEnvironment()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    // Has no value when the variable was unset at construction. That tells the destructor to unset
    // it rather than set an empty value.
    std::optional<std::string> previous;
};
#endif

juce::String folderOf (const TempFolder& folder) { return juce::String (folder.getPathUtf8()); }

// Writes a tiny mono 16-bit WAV of four samples at relativePath inside folder. It returns the path
// that writeFile reports, which the tests compare with the paths the search finds.
std::string writeSample (const TempFolder& folder, const std::string& relativePath)
{
    return folder.writeFile (relativePath, WavWriter (1, 16, { 1, 2, 3, 4 }).toBytes());
}

// Runs locateMissingSample on the load thread, as the engine does during a load, and returns
// the answer it wrote into the engine's buffer.
struct LoadThreadQuestion
{
    // Both are held through shared pointers that the job captures by value. The load-thread job
    // can then write its result even if it runs after the caller has stopped looking.
    std::shared_ptr<std::string> answer = std::make_shared<std::string>();
    std::shared_ptr<std::atomic<bool>> answered = std::make_shared<std::atomic<bool>> (false);

    // Only queues the job and returns at once; callers poll answered with pumpUntil. The processor
    // is captured by reference, so it must outlive the job, or the job must never run.
    void ask (CKRV& processor, const std::string& missingPath)
    {
        processor.runOnLoadThreadForTesting ([&processor, missingPath, answer = answer, answered = answered]
        {
            char buffer[kMissingSamplePathBytes];
            // Filling the buffer with 'x' means an answer written without its terminator shows up
            // as trailing x characters instead of passing by luck on zeroed memory.
            std::memset (buffer, 'x', sizeof (buffer));
            // The leading terminator makes "nothing written" read back as an empty answer.
            buffer[0] = 0;
            processor.locateMissingSample (missingPath, buffer);
            *answer = buffer;
            *answered = true;
        });
    }
};
} // namespace

#if ! JUCE_WINDOWS
TEST (CKRVSettingsTest, TheFileLivesInTheUsersConfigurationFolder)
{
    TempFolder config;
    {
        // This sits in its own block so the variable is restored before the fallback cases below
        // set it again.
        const ScopedEnvironment xdg ("XDG_CONFIG_HOME", config.getPathUtf8().c_str());
        EXPECT_EQ (PluginSettings::location().getFullPathName(),
                   folderOf (config) + "/Quarrow Sampler Player/pluginsettings.dat");
    }
    // The cast gives nullptr the same type as the literals, so the initializer list deduces a
    // single element type. Unset, empty and relative values must all fall back to ~/.config.
    for (const char* unusable : { (const char*) nullptr, "", "relative/config" })
    {
        // Each iteration's object restores the environment when that iteration ends, so the cases
        // never stack.
        const ScopedEnvironment xdg ("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ (PluginSettings::location().getFullPathName(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()
                       + "/.config/Quarrow Sampler Player/pluginsettings.dat")
            << (unusable == nullptr ? "unset" : unusable);
    }
}
#endif

TEST (CKRVSettingsTest, OptionsAndKeys)
{
    const auto o = PluginSettings::options();
    EXPECT_EQ (o.applicationName, "pluginsettings");
    EXPECT_EQ (o.filenameSuffix, "dat");
    EXPECT_EQ (o.folderName, "Quarrow Sampler Player");
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    // Case-insensitive keys are what let a later test read the missing folder back as "MISSING
    // FOLDER".
    EXPECT_TRUE (o.ignoreCaseOfKeyNames);
    EXPECT_FALSE (o.doNotSave);
    // Changes are written only after this delay. The test that destroys the processor checks that
    // the value reaches the file anyway.
    EXPECT_EQ (o.millisecondsBeforeSaving, 3000);
    // Binary storage is why the saved file starts with the "PROP" tag checked at the end of this
    // file.
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsBinary);
    EXPECT_EQ (o.processLock, nullptr);

    // The key texts are pinned exactly; a changed key would stop finding values stored under the
    // old one.
    EXPECT_EQ (PluginSettings::instrumentFolderKey(), "1449276536.instruments");
    EXPECT_STREQ (PluginSettings::missingFolderKey, "missing folder");
    EXPECT_STREQ (PluginSettings::loadInstrumentKey, "load instrument");
}

TEST (CKRVSettingsTest, TheInstrumentFolderIsTheStoredOneWhenItExistsElseBesideThePluginFile)
{
    struct DefaultRow { const char* name; const char* pluginFile; const char* expected; };
    // Only the last extension is replaced by ".instruments": for example "Synth.v2.so" becomes
    // "Synth.v2.instruments". A name that is only a leading dot keeps its whole name, and an empty
    // plug-in path gives an empty folder.
    const DefaultRow defaults[] = {
        { "VST3 bundle", "/opt/Plugins/KRVWin.vst3", "/opt/Plugins/KRVWin.instruments" },
        { "shared object", "/opt/Plugins/KRVWin.so", "/opt/Plugins/KRVWin.instruments" },
        { "no extension", "/opt/Plugins/KRVWin", "/opt/Plugins/KRVWin.instruments" },
        { "two dots", "/opt/Plugins/Synth.v2.so", "/opt/Plugins/Synth.v2.instruments" },
        { "leading dot only", "/opt/Plugins/.synth", "/opt/Plugins/.synth.instruments" },
        { "unknown plug-in file", "", "" },
    };
    for (const auto& row : defaults)
        EXPECT_EQ (PluginSettings::defaultInstrumentFolder (row.pluginFile), row.expected) << row.name;

    TempFolder stored;
    // An existing file, not only a folder, is accepted as the stored choice.
    const auto storedFile = stored.writeFile ("instruments.txt", { 1 });
    const juce::String plugin = "/opt/Plugins/KRVWin.vst3";
    struct ChoiceRow { const char* name; juce::String stored; juce::String expected; };
    // A stored value is used only when it names something that exists. A missing path, empty text
    // or relative text falls back to the folder beside the plug-in.
    const ChoiceRow choices[] = {
        { "existing folder", folderOf (stored), folderOf (stored) },
        { "existing file", juce::String (storedFile), juce::String (storedFile) },
        { "missing folder", folderOf (stored) + "/gone", "/opt/Plugins/KRVWin.instruments" },
        { "nothing stored", "", "/opt/Plugins/KRVWin.instruments" },
        { "relative text", "instruments", "/opt/Plugins/KRVWin.instruments" },
    };
    for (const auto& row : choices)
        EXPECT_EQ (PluginSettings::chooseInstrumentFolder (row.stored, plugin), row.expected) << row.name;

    // The processor applies the rule when it is constructed.
    {
        auto processor = proctest::makeProcessorScanning (folderOf (stored));
        EXPECT_EQ (processor->getInstrumentFolder(), folderOf (stored));
    }
    {
        // With nothing stored, construction must fall back to the default derived from the
        // plug-in's own file path.
        proctest::resetSettingsFile();
        auto processor = makeProcessor();
        EXPECT_EQ (processor->getInstrumentFolder(), PluginSettings::defaultInstrumentFolder (CKRV::getPluginFilePath()));
    }
}

TEST (CKRVSettingsTest, MissingSamplesAreFoundBelowTheirOwnFolderOrTheRememberedOneWithoutAsking)
{
    TempFolder library, remembered;
    const auto moved = writeSample (library, "Drums/moved/Kick.wav");
    const auto elsewhere = writeSample (remembered, "deep/down/Snare.wav");
    writeSample (library, "Drums/Hat-open.wav");
    // The remembered folder is seeded before construction so the processor reads it from the
    // settings file.
    proctest::resetSettingsFile ({ { PluginSettings::missingFolderKey, folderOf (remembered) } });
    auto processor = makeProcessor();
    auto dialogs = proctest::installTestDialogs (*processor);

    struct Row { const char* name; juce::String samplePath; juce::String expected; };
    // Kick.wav was stored under Drums but now sits in Drums/moved, so it is found below its own
    // folder. Snare.wav is absent from Drums and is found below the remembered folder instead.
    // Backslashes, letter case and a * pattern must still match.
    const Row rows[] = {
        { "moved into a subfolder of its folder", folderOf (library) + "/Drums/Kick.wav", juce::String (moved) },
        { "stored with backslashes", folderOf (library).replaceCharacter ('/', '\\') + "\\Drums\\Kick.wav", juce::String (moved) },
        { "below the remembered folder", folderOf (library) + "/Drums/Snare.wav", juce::String (elsewhere) },
        { "name in another letter case", folderOf (library) + "/Drums/KICK.WAV", juce::String (moved) },
        { "a name with * matches by pattern", folderOf (library) + "/Drums/Hat*.wav", folderOf (library) + "/Drums/Hat-open.wav" },
    };
    for (const auto& row : rows)
    {
        juce::String answer = "(none)";
        // The answer is checked right after this call, so a successful search must invoke the
        // callback before locateSampleFile returns.
        processor->locateSampleFile (row.samplePath, [&] (const juce::String& found) { answer = found; });
        EXPECT_EQ (answer, row.expected) << row.name;
    }
    // No recorded title means no row needed the folder question.
    EXPECT_TRUE (dialogs->folderTitles.isEmpty());
}

TEST (CKRVSettingsTest, TheUserIsAskedForAFolderWhenTheSearchFindsNothing)
{
    TempFolder library, chosen, unrelated;
    const auto inChosen = writeSample (chosen, "sub/Kick.wav");
    proctest::resetSettingsFile();
    auto processor = makeProcessor();
    auto dialogs = proctest::installTestDialogs (*processor);
    const auto missing = folderOf (library) + "/Kick.wav";

    // Nothing remembered: the question starts at the home folder; the chosen folder is
    // remembered and searched.
    juce::String answer = "(none)";
    processor->locateSampleFile (missing, [&] (const juce::String& found) { answer = found; });
    // ASSERT rather than EXPECT, so the index-0 reads below are valid.
    ASSERT_EQ (dialogs->folderTitles.size(), 1);
    EXPECT_EQ (dialogs->folderTitles[0], "Locate Sample Folder for Kick.wav");
    EXPECT_EQ (dialogs->startFolders[0], juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    EXPECT_EQ (answer, "(none)") << "no answer before the user has chosen";
    // Stands in for the user's choice. The callback runs from inside this call, which the "(none)"
    // check above distinguishes.
    dialogs->pendingAnswer (juce::File (folderOf (chosen)));
    EXPECT_EQ (answer, juce::String (inChosen));
    EXPECT_EQ (processor->getSettingsFile().getValue ("MISSING FOLDER"), folderOf (chosen)) << "keys ignore case";

    // A chosen folder without the sample is remembered all the same; the answer is empty.
    processor->locateSampleFile (folderOf (library) + "/Ride.wav", [&] (const juce::String& found) { answer = found; });
    // The second question starts at the folder remembered from the first answer.
    EXPECT_EQ (dialogs->startFolders.getLast(), juce::File (folderOf (chosen)));
    dialogs->pendingAnswer (juce::File (folderOf (unrelated)));
    // An empty string, unlike "(none)", shows the callback ran but found nothing.
    EXPECT_EQ (answer, "");
    EXPECT_EQ (processor->getSettingsFile().getValue (PluginSettings::missingFolderKey), folderOf (unrelated));

    // Cancelling leaves the remembered folder as it was.
    answer = "(none)";
    processor->locateSampleFile (folderOf (library) + "/Crash.wav", [&] (const juce::String& found) { answer = found; });
    // An empty File stands for a cancelled dialog.
    dialogs->pendingAnswer (juce::File());
    EXPECT_EQ (answer, "");
    EXPECT_EQ (processor->getSettingsFile().getValue (PluginSettings::missingFolderKey), folderOf (unrelated));

    // A sample at the root of the file system is not searched for below the root.
    processor->locateSampleFile ("/Tom.wav", [&] (const juce::String& found) { answer = found; });
    // The question asked for Tom.wav shows the call reached the dialog without searching below the
    // root. It is then cancelled so no question is left open.
    EXPECT_EQ (dialogs->folderTitles[dialogs->folderTitles.size() - 1], "Locate Sample Folder for Tom.wav");
    dialogs->pendingAnswer (juce::File());
}

TEST (CKRVSettingsTest, TheLoadThreadGetsTheAnswerInTheEnginesBufferOrNothingWhenItDoesNotFit)
{
    TempFolder library;
    const auto nearby = writeSample (library, "a/Kick.wav");
    // Three 200-character folders push the full path past 511 bytes. The ASSERT_GT confirms the
    // case really overflows before the test relies on it.
    const std::string longFolder (200, 'd');
    const auto deep = writeSample (library, "b/" + longFolder + "/" + longFolder + "/" + longFolder + "/Snare.wav");
    ASSERT_GT (deep.size(), 511u);
    proctest::resetSettingsFile();
    auto processor = makeProcessor();
    auto dialogs = proctest::installTestDialogs (*processor);

    LoadThreadQuestion found;
    found.ask (*processor, folderOf (library).toStdString() + "/Kick.wav");
    ASSERT_TRUE (proctest::pumpUntil ([&] { return found.answered->load(); }));
    EXPECT_EQ (*found.answer, nearby);

    LoadThreadQuestion tooLong;
    tooLong.ask (*processor, folderOf (library).toStdString() + "/b/Snare.wav");
    ASSERT_TRUE (proctest::pumpUntil ([&] { return tooLong.answered->load(); }));
    EXPECT_EQ (*tooLong.answer, "") << "a cut path would name another file";

    // Answered through the dialog, asynchronously, while the load thread waits.
    LoadThreadQuestion asked;
    asked.ask (*processor, folderOf (library).toStdString() + "/Ride.wav");
    // Waits until the load thread is blocked inside the folder question.
    ASSERT_TRUE (proctest::pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));
    EXPECT_FALSE (asked.answered->load());
    // The sample is written only after the question is pending. The answer can therefore come only
    // from the folder chosen next.
    const auto ride = writeSample (library, "c/Ride.wav");
    dialogs->pendingAnswer (juce::File (folderOf (library) + "/c"));
    ASSERT_TRUE (proctest::pumpUntil ([&] { return asked.answered->load(); }));
    EXPECT_EQ (*asked.answer, ride);
    // Confirms the load thread is idle again before the processor is destroyed.
    EXPECT_TRUE (proctest::drainLoads (*processor));
}

TEST (CKRVSettingsTest, DestroyingTheProcessorReleasesALoadThreadWaitingForTheUser)
{
    TempFolder library;
    proctest::resetSettingsFile();
    auto processor = makeProcessor();
    auto dialogs = proctest::installTestDialogs (*processor);

    LoadThreadQuestion question;
    question.ask (*processor, folderOf (library).toStdString() + "/Kick.wav");
    ASSERT_TRUE (proctest::pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));

    // A second job queued behind the waiting one must not run against a dying processor.
    auto laterRan = std::make_shared<std::atomic<bool>> (false);
    // This job is queued behind the one blocked in the dialog; destruction must drop it, not run
    // it.
    processor->runOnLoadThreadForTesting ([laterRan] { *laterRan = true; });

    processor.reset();   // must neither hang nor leave the job touching freed members
    // Destruction must wake the waiting job, which then answers with an empty path.
    EXPECT_TRUE (question.answered->load());
    EXPECT_EQ (*question.answer, "");
    EXPECT_FALSE (laterRan->load());
}

TEST (CKRVSettingsTest, SettingsReachTheFileWhenTheProcessorIsDestroyed)
{
    TempFolder chosen;
    proctest::resetSettingsFile();
    {
        auto processor = makeProcessor();
        auto dialogs = proctest::installTestDialogs (*processor);
        // Answers the folder question immediately, so the chosen folder is remembered with no
        // pendingAnswer call.
        dialogs->autoAnswer = juce::File (folderOf (chosen));
        // The path does not exist, so the search fails and the question is asked.
        processor->locateSampleFile ("/nowhere/x.wav", [] (const juce::String&) {});
    }
    // The processor was destroyed well within the 3000 ms save delay. The file therefore exists
    // only if destruction wrote it.
    const auto file = PluginSettings::location();
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // At least four bytes are needed before the tag can be read.
    ASSERT_GE (bytes.getSize(), 4u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "PROP") << "stored in binary form";
    EXPECT_EQ (proctest::readSetting (PluginSettings::missingFolderKey), folderOf (chosen));
}
