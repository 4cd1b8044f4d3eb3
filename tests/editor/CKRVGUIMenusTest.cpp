// The editor's menus and choosers as the player panel and the folder prompt open them, and what
// becomes of them when the editor goes while one is open.

#include "editor/CKRVGUI.h"

#include "editor/CPlayerGUI.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/MenuTestSupport.h"

namespace
{
using proctest::drainLoads;
using proctest::pumpPending;
using proctest::pumpUntil;
using menutest::menuWindowsOpen;

// Each test starts with the folder's instruments loaded and an editor whose choosers are answered
// by the fixture's `dialogs`. Those dialogs record each chooser's title, start folder and pattern
// and keep its callback in `pendingAnswer` instead of opening a window.
struct EditorMenus : edtest::EditorFixture
{
    // Opens the editor with the processor's instruments and answers its choosers from the test.
    void SetUp() override
    {
        openProcessorWithInstruments();
        openEditorAnsweredByTheTest();
    }

    // Use this after every `editor.reset()`: each new editor has its own dialogs, so the test's
    // dialogs must be set on it again, or its choosers would go to whatever it was built with.
    void openEditorAnsweredByTheTest()
    {
        openEditor();
        editor->getEditorDialogs().setUserDialogs (std::make_unique<proctest::TestDialogs> (dialogs));
    }

    // Finds the first panel label whose property "2" equals the code. It throws rather than
    // returning null, so a layout without that label fails the test with the missing code in the
    // message.
    juce::Label& label (int code)
    {
        for (auto* l : panel().labels)
            if (l->getProperties()["2"] == juce::var (code))
                return *l;
        throw std::runtime_error ("no label " + std::to_string (code));
    }

    // What the panel's labels pass on to the editor (it listens to their mouse).
    juce::MouseEvent pressOn (juce::Component& c, int clicks)
    {
        // The event and its mouse-down share one time, and `clicks` is the count the editor reads,
        // so 2 makes `mouseDoubleClick` see a double click.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, {}, now, clicks, false);
    }

    // Tests that open real popup menus or the framework's chooser need a display; the others run
    // headless.
    void skipWithoutDisplay()
    {
        if (! menutest::hasDisplay())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
    }
};

// Three double-clicked labels and one button whose code is 3 yield exactly two choosers, titled in
// that order, each filtered to `*.tvq`.
TEST_F (EditorMenus, TheInstrumentLabelsDoubleClickAndButtonThreeOpenTheFileChoosers)
{
    for (const int code : { 2, 3, 1 })
        editor->mouseDoubleClick (pressOn (label (code), 2));
    // A free-standing button that carries only the code property: `buttonClicked` goes by that
    // property, so no panel button is needed.
    juce::TextButton loadButton;
    loadButton.getProperties().set ("2", 3);
    editor->buttonClicked (&loadButton);

    EXPECT_EQ (dialogs->folderTitles.joinIntoString ("|"), "Open Instrument|Load Instrument");
    EXPECT_EQ (dialogs->filePatterns.joinIntoString ("|"), "*.tvq|*.tvq");
}

TEST_F (EditorMenus, TheFolderPromptStaysUntilAFolderWithInstrumentsLoads)
{
    // The editor from `SetUp` is dropped before the processor is reopened on the empty folder,
    // which brings up the prompt instead of the panel.
    TempFolder empty, other;
    editor.reset();
    openProcessorOn (juce::String (empty.getPathUtf8()));
    openEditorAnsweredByTheTest();
    auto* prompt = editor->getFolderPrompt();
    ASSERT_NE (prompt, nullptr);
    // The predicate accepts any button, so this is the prompt's first `TextButton`, its "choose"
    // button.
    auto* choose = menutest::findChild<juce::TextButton> (*prompt, [] (auto&) { return true; });
    ASSERT_NE (choose, nullptr);

    choose->triggerClick();
    // The click does not call the chooser at once, so the test pumps messages until an answer is
    // waiting.
    ASSERT_TRUE (pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));
    EXPECT_EQ (dialogs->folderTitles[dialogs->folderTitles.size() - 1], "Locate instrument folder");
    EXPECT_EQ (dialogs->startFolders.getLast(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    // `std::exchange` empties `pendingAnswer` before the callback runs, so a callback that asks
    // again can store a new answer that is then kept. The answered folder is still empty, so the
    // prompt stays.
    std::exchange (dialogs->pendingAnswer, nullptr) (juce::File (juce::String (other.getPathUtf8())));
    ASSERT_TRUE (drainLoads (*processor));
    EXPECT_TRUE (prompt->isVisible());

    // With an instrument in the folder, the same answer now loads it, and the prompt gives way to
    // the panel.
    edtest::writeInstrument (other, "C.tvq", "Gamma");
    choose->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));
    std::exchange (dialogs->pendingAnswer, nullptr) (juce::File (juce::String (other.getPathUtf8())));
    ASSERT_TRUE (drainLoads (*processor));
    EXPECT_FALSE (prompt->isVisible());
    EXPECT_TRUE (panel().isVisible());
}

TEST_F (EditorMenus, AGroupChosenInTheMenuBecomesTheOnlyActiveAndCurrentGroup)
{
    // The menu is checked by keyboard on its real window, so this test needs a display.
    skipWithoutDisplay();
    auto& engine = processor->engine;
    ASSERT_EQ (engine.getNumGroups(), 4);
    // Group 1 is made active first, so the check that only one group is active afterwards shows
    // the menu's choice replaced it.
    engine.activateGroup (engine.getGroup (1));

    editor->mouseDown (pressOn (label (2), 1));
    ASSERT_TRUE (menuWindowsOpen (1));
    const auto down = juce::KeyPress::downKey;
    // Three Down keys and Return pick the entry that the following checks tie to group index 2.
    ASSERT_TRUE (menutest::pressKeys (menutest::openMenuWindows()[0], { down, down, down, juce::KeyPress::returnKey }));

    // The choice reaches the engine through the message loop, so the test waits up to 10000 and,
    // on failure, prints the current group and the open menus.
    ASSERT_TRUE (pumpUntil ([&] { return engine.getCurrentGroupIndex() == 2; }, 10000))
        << "current group " << engine.getCurrentGroupIndex() << ", " << menutest::describeMenus();
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
    EXPECT_TRUE (engine.isGroupActive (engine.getGroup (2)));
}

// ---- The editor going while a menu or a chooser is open ------------------------------------------

TEST_F (EditorMenus, DeletingTheEditorClosesItsMenu)
{
    skipWithoutDisplay();
    // Labels 1 and 2 each open a menu on a single press. The check after `editor.reset()` is made
    // before any pumping.
    for (const int code : { 1, 2 })
    {
        editor->mouseDown (pressOn (label (code), 1));
        ASSERT_TRUE (menuWindowsOpen (1)) << "label " << code;
        editor.reset();
        // Closed by the destructor itself, not later by the framework noticing.
        EXPECT_TRUE (menutest::openMenuWindows().isEmpty()) << "label " << code;
        // Pumping afterwards shows the closed menu posts nothing that asks for a different
        // instrument.
        pumpPending();
        EXPECT_EQ (processor->getRequestedInstrumentPath(), processor->getCurrentInstrumentPath());
        // The editor is reopened for the next code and so the fixture still has one at the end.
        openEditorAnsweredByTheTest();
    }
}

TEST_F (EditorMenus, AChooserAnsweredAfterTheEditorIsGoneDoesNothing)
{
    const auto other = processor->getInstrumentFiles()[1];
    const auto requested = processor->getRequestedInstrumentPath();
    editor->mouseDoubleClick (pressOn (label (1), 2));
    // The answer is taken out before the editor goes, as a chooser that outlives the editor would
    // call it.
    auto answer = std::exchange (dialogs->pendingAnswer, nullptr);
    ASSERT_TRUE (answer != nullptr);
    editor.reset();

    // Called with another real instrument: neither the requested path nor the settings' load key
    // changes.
    answer (other);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), requested);
    EXPECT_EQ (processor->getSettingsFile().getValue (PluginSettings::loadInstrumentKey), "");
}

TEST_F (EditorMenus, DeletingTheEditorClosesTheFrameworksChooser)
{
    skipWithoutDisplay();
    // The framework's own dialogs open a real chooser window here; the test waits for that window
    // and checks it is gone right after the reset.
    editor->getEditorDialogs().setUserDialogs (makeFrameworkDialogs());
    editor->mouseDoubleClick (pressOn (label (1), 2));
    ASSERT_TRUE (pumpUntil ([] { return menutest::openChooserWindow() != nullptr; }, 10000));
    editor.reset();
    EXPECT_EQ (menutest::openChooserWindow(), nullptr);
    pumpPending();
    EXPECT_EQ (processor->getSettingsFile().getValue (PluginSettings::loadInstrumentKey), "");
}
} // namespace
