// The editor's menus and choosers: where each chooser starts, what an answer does, what a menu
// and the framework's chooser show on screen.

#include "editor/EditorDialogs.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/MenuTestSupport.h"

namespace
{
using proctest::drainLoads;
using proctest::pumpPending;
using proctest::pumpUntil;
using menutest::menuWindowsOpen;

// The folder chooser is expected to start here rather than in the plug-in's folder.
juce::File homeFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

// A processor over a folder of instruments, an editor stand-in and its EditorDialogs answered
// by the test.
struct EditorDialogsTest : ::testing::Test
{
    void SetUp() override
    {
        // Two instruments share Strings.old, a folder name containing a dot, so the instrument
        // menu gets a sub-menu of two entries. The scan requests Piano, and later tests expect it
        // to stay requested when nothing is chosen.
        piano = menutest::writeInstrument (folder, "Keys/Piano.tvq", "Piano");
        cello = menutest::writeInstrument (folder, "Strings.old/Cello.tvq", "Cello");
        viola = menutest::writeInstrument (folder, "Strings.old/Viola.tvq", "Viola");
        processor = proctest::makeProcessorScanning (juce::String (folder.getPathUtf8()));
        ASSERT_TRUE (drainLoads (*processor));
        // With the stored folder removed, storedFolder() starts empty, so a test can tell whether
        // a dialog wrote it.
        processor->getSettingsFile().removeValue (PluginSettings::loadInstrumentKey);
        editor = std::make_unique<juce::Component>();
        // Each group index picked from the group menu is appended to selectedGroups.
        dialogs = std::make_unique<EditorDialogs> (*processor, *editor, [this] (int index) { selectedGroups.add (index); });
        // The shared state records each question's title, pattern and start folder and holds its
        // pending answer callback. The test keeps one reference to it and TestDialogs the other.
        answers = std::make_shared<proctest::TestDialogs::State>();
        dialogs->setUserDialogs (std::make_unique<proctest::TestDialogs> (answers));
    }

    void TearDown() override
    {
        // EditorDialogs was built over *editor, so it is destroyed first. Pumping afterwards runs
        // messages still queued for either of them.
        dialogs.reset();
        editor.reset();
        pumpPending();
    }

    // Answers the question open now.
    void answer (const juce::File& chosen)
    {
        ASSERT_TRUE (answers->pendingAnswer != nullptr);
        // The callback is taken out before it is called, so an answer that opens another question
        // keeps its new pendingAnswer instead of having it cleared afterwards.
        auto pending = std::exchange (answers->pendingAnswer, nullptr);
        pending (chosen);
    }

    // The folder a dialog remembered, or empty if nothing was written since SetUp.
    juce::String storedFolder() { return processor->getSettingsFile().getValue (PluginSettings::loadInstrumentKey); }

    TempFolder folder, elsewhere;
    juce::File piano, cello, viola;
    std::unique_ptr<CKRV> processor;
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<EditorDialogs> dialogs;
    std::shared_ptr<proctest::TestDialogs::State> answers;
    juce::Array<int> selectedGroups;
};

TEST_F (EditorDialogsTest, ChoosersAskWithTheirTitleStartFolderAndPattern)
{
    // Each call records one question and leaves it unanswered. The folder chooser passes an empty
    // pattern.
    dialogs->openInstrumentFile();
    dialogs->loadInstrumentFile();
    dialogs->chooseInstrumentFolder();
    EXPECT_EQ (answers->folderTitles.joinIntoString ("|"), "Open Instrument|Load Instrument|Locate instrument folder");
    EXPECT_EQ (answers->filePatterns.joinIntoString ("|"), "*.tvq|*.tvq|");
    ASSERT_EQ (answers->startFolders.size(), 3);
    EXPECT_EQ (answers->startFolders[0], EditorDialogs::pluginFileFolder());
    EXPECT_EQ (answers->startFolders[1], EditorDialogs::pluginFileFolder());
    EXPECT_EQ (answers->startFolders[2], homeFolder());
    // The file choosers start in the folder that holds the plug-in's own file.
    EXPECT_EQ (EditorDialogs::pluginFileFolder(), juce::File (CKRV::getPluginFilePath()).getParentDirectory());
}

TEST_F (EditorDialogsTest, OpenInstrumentRequestsTheFileAndRemembersItsFolderWhateverTheOutcome)
{
    // Not an instrument: the load fails, and the folder is remembered all the same.
    const auto broken = juce::File (juce::String (elsewhere.writeFile ("Broken/Broken.tvq", { 1, 2, 3 })));
    // The request and the remembered folder are set as soon as the answer arrives, before the load
    // runs. The load's failure shows only after drainLoads.
    dialogs->openInstrumentFile();
    answer (broken);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), broken.getFullPathName());
    EXPECT_EQ (storedFolder(), broken.getParentDirectory().getFullPathName());
    ASSERT_TRUE (drainLoads (*processor));
    EXPECT_FALSE (processor->didLastLoadSucceed());

    // The next open starts in the folder remembered from the failed load.
    dialogs->openInstrumentFile();
    EXPECT_EQ (answers->startFolders.getLast(), broken.getParentDirectory());

    // A remembered folder that is gone is handed over as it stands.
    const auto gone = elsewhere.pathOf ("Gone");
    processor->getSettingsFile().setValue (PluginSettings::loadInstrumentKey, juce::String (gone));
    // A stored folder that does not exist is passed on unchanged rather than replaced by a
    // default.
    dialogs->openInstrumentFile();
    EXPECT_EQ (answers->startFolders.getLast().getFullPathName(), juce::String (gone));
}

TEST_F (EditorDialogsTest, LoadInstrumentRequestsTheFileAndRemembersNothing)
{
    // Load asks with the same pattern as open but stores no folder. Once the load runs, Cello
    // becomes current.
    dialogs->loadInstrumentFile();
    answer (cello);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), cello.getFullPathName());
    EXPECT_EQ (storedFolder(), "");
    ASSERT_TRUE (drainLoads (*processor));
    EXPECT_EQ (processor->getCurrentInstrumentPath(), cello.getFullPathName());
}

TEST_F (EditorDialogsTest, LocateRescansAnExistingFolderOnly)
{
    const auto empty = juce::File (juce::String (elsewhere.getPathUtf8())).getChildFile ("Empty");
    ASSERT_TRUE (empty.createDirectory());

    dialogs->chooseInstrumentFolder();
    // A path that does not exist is ignored: the scanned folder and its three instruments stay as
    // they were.
    answer (empty.getChildFile ("Missing"));
    EXPECT_EQ (processor->getInstrumentFolder(), juce::String (folder.getPathUtf8()));
    EXPECT_EQ (processor->getInstrumentFiles().size(), 3);

    // A folder without instruments empties the list and requests nothing (the prompt stays).
    dialogs->chooseInstrumentFolder();
    answer (empty);
    EXPECT_EQ (processor->getInstrumentFolder(), empty.getFullPathName());
    EXPECT_EQ (processor->getInstrumentFiles().size(), 0);
    // No load job is started, so Piano is still the requested instrument.
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), piano.getFullPathName());
}

TEST_F (EditorDialogsTest, CancellingChangesNothing)
{
    processor->getSettingsFile().setValue (PluginSettings::loadInstrumentKey, juce::String (elsewhere.getPathUtf8()));
    // The three askers are called through member pointers, and each gets an empty File, which
    // counts as cancelling.
    for (auto ask : { &EditorDialogs::openInstrumentFile, &EditorDialogs::loadInstrumentFile,
                      &EditorDialogs::chooseInstrumentFolder })
    {
        (dialogs.get()->*ask)();
        answer (juce::File());
    }
    // Nothing is requested or loaded, the stored folder is still elsewhere's and the list still
    // has three files.
    EXPECT_EQ (processor->getRequestedInstrumentPath(), piano.getFullPathName());
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    EXPECT_EQ (storedFolder(), juce::String (elsewhere.getPathUtf8()));
    EXPECT_EQ (processor->getInstrumentFiles().size(), 3);
}

// ---- On screen ----------------------------------------------------------------------------------

struct EditorDialogsOnScreen : EditorDialogsTest
{
    void SetUp() override
    {
        // Skipping before the base SetUp means no instruments are written and no processor is
        // built.
        if (! menutest::hasDisplay())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        EditorDialogsTest::SetUp();
    }
};

TEST_F (EditorDialogsOnScreen, InstrumentMenuInTwoFoldersChosenFromTheKeyboard)
{
    // Cello is made current first, so the menu opens with an instrument from Strings.old loaded.
    processor->selectInstrument (-1, cello.getFullPathName(), {}, false);
    ASSERT_TRUE (drainLoads (*processor));

    dialogs->showInstrumentMenu();
    ASSERT_TRUE (menuWindowsOpen (1));
    auto* top = menutest::openMenuWindows()[0];
    // Down twice to Strings, right into its sub-menu.
    ASSERT_TRUE (menutest::pressKeys (top, { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey }));
    ASSERT_TRUE (menuWindowsOpen (2));
    EXPECT_TRUE (edtest::savePicture (*top, "instrument-menu-two-folders"));
    auto* strings = menutest::openMenuWindows()[1];
    ASSERT_TRUE (menutest::pressKeys (strings, { juce::KeyPress::downKey }));  // Viola
    EXPECT_TRUE (edtest::savePicture (*strings, "instrument-menu-strings-submenu"));

    // Return picks Viola. The menu answers through the message loop, so the request is waited for,
    // and every menu window must be closed afterwards.
    ASSERT_TRUE (menutest::pressKeys (strings, { juce::KeyPress::returnKey }));
    ASSERT_TRUE (pumpUntil ([&] { return processor->getRequestedInstrumentPath() == viola.getFullPathName(); }, 10000))
        << "requested " << processor->getRequestedInstrumentPath() << ", " << menutest::describeMenus();
    EXPECT_TRUE (menuWindowsOpen (0));
}

TEST_F (EditorDialogsOnScreen, GroupMenuOnTheDemoInstrument)
{
    TempFolder demo;
    juce::ChildProcess makeDemo;
    // A separate program writes the demo instrument into its own folder, which is then scanned and
    // loaded. The 120 s and 60 s limits leave time for building and loading it.
    ASSERT_TRUE (makeDemo.start (juce::StringArray { TESSALY_TEST_MAKE_DEMO, juce::String (demo.getPathUtf8()) }));
    ASSERT_TRUE (makeDemo.waitForProcessToFinish (120000));
    ASSERT_EQ (makeDemo.getExitCode(), 0u);
    processor->scanInstrumentFolder (juce::String (demo.getPathUtf8()));
    ASSERT_TRUE (drainLoads (*processor, 60000));
    ASSERT_TRUE (processor->didLastLoadSucceed());
    // Group 1 is made current before the menu opens. One Down and then Return hand index 0 to the
    // callback.
    processor->engine.setCurrentGroup (1);

    dialogs->showGroupMenu();
    ASSERT_TRUE (menuWindowsOpen (1));
    auto* menu = menutest::openMenuWindows()[0];
    EXPECT_TRUE (edtest::savePicture (*menu, "group-menu-demo-instrument"));

    ASSERT_TRUE (menutest::pressKeys (menu, { juce::KeyPress::downKey, juce::KeyPress::returnKey }));
    ASSERT_TRUE (pumpUntil ([&] { return ! selectedGroups.isEmpty(); }, 10000)) << menutest::describeMenus();
    EXPECT_EQ (selectedGroups, juce::Array<int> { 0 });
}

// The chooser where the system has no chooser program of its own (as here): a window of the
// plug-in's own, opened, looked at, cancelled, then answered. Nothing of the plug-in is modal
// meanwhile: a VST2 editor that a host closes while anything is would outlive the host's window.
TEST_F (EditorDialogsOnScreen, OwnChooserCancelledThenAnswered)
{
    // makeFrameworkDialogs replaces the test's answers, so a real chooser window opens. The stored
    // folder makes it start in Strings.old.
    dialogs->setUserDialogs (makeFrameworkDialogs());
    processor->getSettingsFile().setValue (PluginSettings::loadInstrumentKey, cello.getParentDirectory().getFullPathName());
    dialogs->openInstrumentFile();

    ChooserWindow* box = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (box = menutest::openChooserWindow()) != nullptr; }, 10000));
    EXPECT_EQ (box->getName(), "Open Instrument");
    EXPECT_TRUE (box->isOnDesktop());
    // The chooser is on the desktop while no component is modal.
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
    // Wait for the folder's listing, which the framework reads on a thread of its own.
    EXPECT_TRUE (pumpUntil ([&]
    {
        return menutest::findChild<juce::ListBox> (*box, [] (juce::ListBox& files)
        {
            return files.getModel() != nullptr && files.getModel()->getNumRows() > 0;
        }) != nullptr;
    }, 10000));
    EXPECT_TRUE (edtest::savePicture (*box, "own-chooser-open-instrument"));

    // Cancel closes the window, keeps Piano requested and leaves the stored folder as it was set.
    box->getCancelButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return menutest::openChooserWindow() == nullptr; }, 10000));
    pumpPending();
    EXPECT_EQ (processor->getRequestedInstrumentPath(), piano.getFullPathName());
    EXPECT_EQ (storedFolder(), cello.getParentDirectory().getFullPathName());

    dialogs->openInstrumentFile();
    ASSERT_TRUE (pumpUntil ([&] { return (box = menutest::openChooserWindow()) != nullptr; }, 10000));
    // Typing Cello's name into the browser and clicking the choose button requests that file, and
    // the window closes.
    box->getBrowser().setFileName (cello.getFileName());
    box->getChooseButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return processor->getRequestedInstrumentPath() == cello.getFullPathName(); }, 10000));
    EXPECT_EQ (menutest::openChooserWindow(), nullptr);
}
} // namespace
