// The editor as a host opens it on the processor: its states, the loading overlay, the meters,
// the group and instrument buttons and labels.

#include "editor/CKRVGUI.h"

#include "editor/CLoadingComponent.h"
#include "engine/DefaultPlayerLayout.h"
#include "engine/MGroup.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using edtest::EditorFixture;

namespace
{
// Looks only at direct children, in child order, and returns the first one of that type, or null
// if there is none.
template <typename Widget>
Widget* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* widget = dynamic_cast<Widget*> (child))
            return widget;
    return nullptr;
}

// Writes an instrument whose sample file is missing, so its load waits on the folder question.
void writeInstrumentWithMissingSample (const TempFolder& folder, const std::string& fileName)
{
    InstrumentSpec spec;
    spec.name = "Held";
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    spec.settings.instrumentColour = 0xff336699;
    spec.layout = edtest::testLayout();
    // `nowhere.wav` is never written, so the load stops on a question and leaves its callback in
    // `dialogs->pendingAnswer`.
    spec.groups.push_back (InstrumentGroupSpec ("Group 1", { plainZone ("nowhere.wav") }));
    folder.writeFile (fileName, encodeInstrument (spec));
}

// Two groups whose samples are stored in the file, under the test layout.
std::string writeEmbeddedInstrument (const TempFolder& folder, const std::string& fileName)
{
    InstrumentSpec spec;
    // The samples are stored inside the file; the returned path is the one later cut after the
    // check.
    spec.embedded = true;
    spec.name = "Embedded";
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    spec.layout = edtest::testLayout();
    for (const char* name : { "One", "Two" })
        spec.groups.push_back (InstrumentGroupSpec (name, { embeddedZone (name, EmbeddedSample::int16 (std::vector<int16_t> (4096, 8000))) }));
    return folder.writeFile (fileName, encodeInstrument (spec));
}
} // namespace

// ---- States -------------------------------------------------------------------------------------

TEST_F (EditorFixture, AnEmptyListShowsTheFolderPromptAndNoPanel)
{
    // With no instrument in the folder the editor keeps its own 600 by 250 size. The prompt fills
    // it, its label takes the top 190 rows, and the 150-wide button sits at x = (600 − 150) / 2 =
    // 225.
    TempFolder empty;
    openProcessorOn (juce::String (empty.getPathUtf8()));
    auto& e = openEditor();

    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
    auto* prompt = e.getFolderPrompt();
    ASSERT_NE (prompt, nullptr);
    EXPECT_TRUE (prompt->isVisible());
    EXPECT_EQ (prompt->getBounds(), juce::Rectangle<int> (0, 0, 600, 250));

    auto* label = findChild<juce::Label> (*prompt);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Cannot find any instruments.");
    EXPECT_EQ (label->getName(), "");
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 600, 190));

    auto* button = findChild<juce::TextButton> (*prompt);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "Choose folder...");
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (225, 110, 150, 30));

    EXPECT_FALSE (panel().isVisible());
    EXPECT_TRUE (e.isTimerRunning (CKRVGUI::kMeterTimer)) << "it collects notifications in every state";
    EXPECT_TRUE (edtest::savePicture (e, "editor-folder-prompt"));
}

TEST_F (EditorFixture, OpenedAfterALoadShowsTheLayoutAtItsSize)
{
    // The test layout sets the size, 480 by 320, and the editor cannot be resized away from it.
    openProcessorWithInstruments();
    auto& e = openEditor();

    EXPECT_EQ (e.getWidth(), 480);
    EXPECT_EQ (e.getHeight(), 320);
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (e.getFolderPrompt(), nullptr);
    EXPECT_TRUE (e.isTimerRunning (CKRVGUI::kMeterTimer));
    EXPECT_FALSE (e.getLoadingOverlay().isVisible());
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (panel().labels[0]->getText(), "Alpha");
    EXPECT_TRUE (edtest::savePicture (e, "editor-test-layout"));
}

TEST_F (EditorFixture, ALoadHeldByAQuestionShowsTheOverlayAfterTheDelayUntilItEnds)
{
    openProcessorWithInstruments();
    writeInstrumentWithMissingSample (folder, "Held.tvq");
    auto& e = openEditor();
    const auto heldPath = juce::String (folder.pathOf ("Held.tvq"));

    // A quick load never shows the overlay.
    processor->selectInstrument (1, {}, {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_FALSE (e.getLoadingOverlay().isVisible());
    EXPECT_FALSE (e.isTimerRunning (CKRVGUI::kOverlayTimer));
    EXPECT_EQ (panel().labels[0]->getText(), "Beta");

    // The held load starts the overlay timer at the request, and the overlay already takes the
    // colour written into `Held.tvq`.
    processor->selectInstrument (-1, heldPath, {}, false);
    EXPECT_TRUE (e.isTimerRunning (CKRVGUI::kOverlayTimer));
    EXPECT_FALSE (e.getLoadingOverlay().isVisible()) << "not before the delay";
    EXPECT_EQ (e.getLoadingOverlay().getBackgroundColour(), juce::Colour (0xff336699));

    // The overlay shows only once the delay has run. After that the one-shot overlay timer is
    // stopped, while the meter timer keeps running.
    ASSERT_TRUE (proctest::pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));
    ASSERT_TRUE (proctest::pumpUntil ([&] { return e.getLoadingOverlay().isVisible(); }));
    EXPECT_EQ (e.getLoadingOverlay().getBounds(), e.getLocalBounds());
    EXPECT_FALSE (e.isTimerRunning (CKRVGUI::kOverlayTimer));
    EXPECT_TRUE (e.isTimerRunning (CKRVGUI::kMeterTimer));
    EXPECT_TRUE (edtest::savePicture (e, "editor-loading-overlay"));

    // A second editor opened meanwhile shows the overlay at once.
    {
        // An editor built while the load is held shows the overlay at once, without waiting for a
        // delay.
        CKRVGUI second (*processor);
        EXPECT_TRUE (second.getLoadingOverlay().isVisible());
    }
    // `e` is attached to the bridge again once the second editor is gone, so the end of the load
    // reaches it.
    processor->editorBridge.attach (e);

    // The callback is moved out and answered with an empty `File`; the load then ends and the
    // overlay hides.
    auto answer = std::move (dialogs->pendingAnswer);
    answer (juce::File());
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_TRUE (proctest::pumpUntil ([&] { return ! e.getLoadingOverlay().isVisible(); }));
}

TEST_F (EditorFixture, ReopenedAfterAFailedLoadAsksForTheLastGoodInstrumentQuietly)
{
    openProcessorWithInstruments();
    // A missing file makes the last load fail while A.tvq, loaded before, stays the last good one.
    processor->selectInstrument (-1, juce::String (folder.pathOf ("missing.tvq")), {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_FALSE (processor->didLastLoadSucceed());

    // Opening the editor asks again for A.tvq quietly: no overlay timer runs, and the drained load
    // succeeds.
    auto& e = openEditor();
    EXPECT_EQ (processor->getRequestedInstrumentPath(), juce::String (folder.pathOf ("A.tvq")));
    EXPECT_FALSE (e.isTimerRunning (CKRVGUI::kOverlayTimer)) << "the constructor's request starts no timer";
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (processor->didLastLoadSucceed());
    EXPECT_EQ (panel().labels[0]->getText(), "Alpha");
}

TEST_F (EditorFixture, ReopenedWhenNothingEverLoadedAsksForNothing)
{
    // Only a failed load ever happened, so opening the editor starts no job, leaves the request as
    // it was, and keeps the 600 by 250 size.
    openProcessorOn (juce::String (folder.getPathUtf8()));
    processor->selectInstrument (-1, juce::String (folder.pathOf ("missing.tvq")), {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_FALSE (processor->didLastLoadSucceed());
    const auto requested = processor->getRequestedInstrumentPath();

    auto& e = openEditor();
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), requested);
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
}

// A load that fails part-way (its file cut after the check) leaves the processor without an
// instrument and the engine without groups: the editor shows what it shows before the first
// load, not the controls of the instrument that is gone, and what still reaches it (host
// parameters and notes, refreshes, the meters' timer, the panel's keys, group choices) finds
// nothing to act on. Choosing an instrument brings its panel back.
TEST_F (EditorFixture, ALoadFailingPartWayShowsTheEmptyPanelUntilAnInstrumentLoads)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    TempFolder elsewhere;
    const auto cut = writeEmbeddedInstrument (elsewhere, "Cut.tvq");
    // The file is cut after the check, so the load fails part-way and leaves the engine with no
    // groups.
    ASSERT_TRUE (proctest::requestCuttingAfterTheCheck (*processor, cut));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_EQ (processor->engine.getNumGroups(), 0);
    EXPECT_EQ (dialogs->messages.joinIntoString ("|"), "Unable to load this instrument: " + juce::String (cut));
    EXPECT_EQ (dialogs->messageOwners, juce::Array<juce::Component*> { editor.get() }) << "drawn inside the editor";

    // This is the state before any load: the editor at 600 by 250 and a panel with no bounds,
    // children or widgets. `when` tells which stage failed.
    const auto expectEmptyPanel = [this] (const char* when)
    {
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 600, 250)) << when;
        EXPECT_TRUE (panel().getBounds().isEmpty()) << when;
        EXPECT_EQ (panel().getNumChildComponents(), 0) << when;
        EXPECT_TRUE (panel().allWidgets.isEmpty()) << when;
    };
    expectEmptyPanel ("after the failure");
    EXPECT_FALSE (e.getLoadingOverlay().isVisible());
    EXPECT_TRUE (edtest::savePicture (e, "editor-after-a-load-failing-part-way"));

    // Each path that could still reach the empty panel is tried in turn: every host parameter, a
    // note and a controller in a block, a direct meter tick, a panel key, a group choice and the
    // group menu.
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (0.7f);
    juce::AudioBuffer<float> buffer (32, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 1);
    processor->processBlock (buffer, midi);
    e.timerCallback (CKRVGUI::kMeterTimer);
    panel().keyboardState.noteOn (1, 62, 1.0f);
    e.selectGroupExclusively (0);
    e.showGroupMenu();
    proctest::pumpPending();
    // The menu is dismissed so that no popup stays open past the test.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (processor->engine.getNumGroups(), 0);
    EXPECT_EQ (processor->engine.getNumActiveGroups(), 0);
    expectEmptyPanel ("after the host and the panel's keys");

    // An editor opened now shows the same, and asks for nothing.
    editor.reset();
    openEditor();
    expectEmptyPanel ("opened anew");
    EXPECT_EQ (processor->getNumLoadJobs(), 0);

    // Program 0 loads A.tvq, and the editor takes the 480 by 320 size of its layout again.
    processor->setCurrentProgram (0);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 480, 320));
    EXPECT_EQ (panel().labels[0]->getText(), "Alpha");
}

// The load failure message with the framework's dialogs, as the user sees it: inside the editor,
// centred and whole, drawn smaller in a panel too small for it; a long path breaks after a folder
// separator instead of running off the box.
TEST_F (EditorFixture, TheLoadFailureMessageIsDrawnWholeInsideTheEditor)
{
    const struct
    {
        const char* picture;
        int width, height;
    } panels[] = { { "editor-load-failure-message-normal-panel", 480, 320 }, { "editor-load-failure-message-small-panel", 300, 120 } };
    for (const auto& p : panels)
    {
        SCOPED_TRACE (p.picture);
        TempFolder instruments;
        // A layout of size only, for example `<Player width="300" height="120"/>`.
        const auto layout = "<Player width=\"" + std::to_string (p.width) + "\" height=\"" + std::to_string (p.height) + "\"/>";
        edtest::writeInstrument (instruments, "A.tvq", "Alpha", 1, layout);
        openProcessorOn (juce::String (instruments.getPathUtf8()));
        ASSERT_TRUE (proctest::drainLoads (*processor));
        // The framework's dialogs are set after the first load, so only the coming failure is
        // shown by a real box.
        processor->setUserDialogs (makeFrameworkDialogs());
        auto& e = openEditor();
        // `Rectangle<int> (w, h)` sits at the origin, so this also checks the position.
        ASSERT_EQ (e.getBounds(), juce::Rectangle<int> (p.width, p.height));

        // A long path with spaces and nested folders, the case that has to break onto further
        // lines inside the box.
        const auto missing = juce::String (instruments.getPathUtf8()) + "/Libraries/Strings and Winds/Section Recordings/Missing.tvq";
        processor->selectInstrument (-1, missing, {}, false);
        ASSERT_TRUE (proctest::drainLoads (*processor));
        // The posted box is found as the editor's child named "Tessaly".
        const auto messageBox = [&]() -> juce::Component*
        {
            for (auto* child : e.getChildren())
                if (child->getName() == "Tessaly")
                    return child;
            return nullptr;
        };
        ASSERT_TRUE (proctest::pumpUntil ([&] { return messageBox() != nullptr; }, 10000)) << "the message is posted";
        auto* box = messageBox();
        // The box's own bounds are mapped into the editor's coordinates, so any scaling that draws
        // it smaller is included.
        const auto shown = e.getLocalArea (box, box->getLocalBounds());
        EXPECT_TRUE (e.getLocalBounds().contains (shown)) << shown.toString();
        // Centred within one pixel: in the small panel the centre must be 150 ± 1 across and 60 ±
        // 1 down.
        EXPECT_LE (std::abs (shown.getCentreX() - p.width / 2), 1) << shown.toString();
        EXPECT_LE (std::abs (shown.getCentreY() - p.height / 2), 1) << shown.toString();
        EXPECT_TRUE (edtest::savePicture (e, p.picture));

        editor.reset();
        processor.reset();
    }
}

TEST_F (EditorFixture, TheBuiltInLayoutShowsTheInstrumentAndItsGroup)
{
    // The built-in layout over two groups gives a 593 by 242 editor with two labels, the
    // instrument and its current group.
    edtest::writeInstrument (folder, "A.tvq", "Built-in Layout", 2, kDefaultPlayerLayout);
    openProcessorOn (juce::String (folder.getPathUtf8()));
    ASSERT_TRUE (proctest::drainLoads (*processor));

    auto& e = openEditor();
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 593, 242));
    ASSERT_EQ (panel().labels.size(), 2);
    EXPECT_EQ (panel().labels[0]->getText(), "Built-in Layout");
    EXPECT_EQ (panel().labels[1]->getText(), "Group 1");
    EXPECT_TRUE (edtest::savePicture (e, "editor-built-in-layout"));
}

TEST_F (EditorFixture, AFailedLayoutKeepsTheEditorsSize)
{
    // A layout that is not a Player still lets the instrument load, but the editor keeps its 600
    // by 250 size.
    edtest::writeInstrument (folder, "A.tvq", "Alpha", 1, "<NotAPlayer/>");
    openProcessorOn (juce::String (folder.getPathUtf8()));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_TRUE (processor->didLastLoadSucceed());

    auto& e = openEditor();
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
}

// ---- Meters -------------------------------------------------------------------------------------

TEST_F (EditorFixture, MetersAreOfferedTheirChannelsLevelInDecibelsAndEveryPollClearsTheLevels)
{
    openProcessorWithInstruments();
    auto& e = openEditor();

    juce::AudioBuffer<float> buffer (4, 8);
    buffer.clear();
    // Channel 0 peaks at 1.0 and channel 1 at 2.0, and the other two stay silent.
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 2.0f);
    processor->recordOutputLevels (buffer);

    const struct
    {
        int controlId;
        float dB;
    } rows[] = { { 1, 0.0f }, { 2, 6.0206f }, { 3, -100.0f }, { 33, 0.0f }, { 34, 6.0206f },
                 { 0, -100.0f }, { 35, -100.0f }, { -1, -100.0f } };
    for (const auto& r : rows)
        EXPECT_NEAR (CKRVGUI::meterLevelDb (*processor, r.controlId), r.dB, 1e-3) << "meter " << r.controlId;

    // One poll sets the meters and then clears every stored level back to zero.
    e.updateMeters();
    EXPECT_NEAR (panel().meters[0]->getLevelDb(), 0.0f, 1e-3);
    EXPECT_NEAR (panel().meters[4]->getLevelDb(), 6.0206f, 1e-3) << "the odd channels' maximum";
    for (int i = 0; i < CKRV::kNumOutputLevels; ++i)
        EXPECT_EQ (processor->getOutputLevel (i), 0.0f) << i;
}

// ---- Groups, labels, instruments ------------------------------------------------------------------

TEST_F (EditorFixture, GroupLabelsShowTheCurrentAndTheActiveGroupsInListOrder)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    auto& engine = processor->engine;

    // Group 2 is activated before group 0, and with no current group a refresh makes the first
    // active one current.
    engine.deactivateAllGroups();
    engine.activateGroup (engine.getGroup (2));
    engine.activateGroup (engine.getGroup (0));
    engine.setCurrentGroup (-1);
    e.refreshAllControls();
    EXPECT_EQ (panel().labels[1]->getText(), "Group 1") << "the first group became current";
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0);
    // The list is in group order, not activation order, with a space after each name, and it is
    // empty when no group is active.
    EXPECT_EQ (panel().labels[2]->getText(), "Group 1 Group 3 ");

    engine.deactivateAllGroups();
    e.refreshAllControls();
    EXPECT_EQ (panel().labels[2]->getText(), "");
}

TEST_F (EditorFixture, NextAndPreviousStopAtTheEnds)
{
    openProcessorWithInstruments();
    openEditor();
    auto& engine = processor->engine;
    // `clickCode` finds the button by its code property and clicks it; the results show 6 and 7
    // step the group back and forward, and 4 and 5 the instrument.
    auto clickCode = [this] (int code)
    {
        for (auto* button : panel().buttons)
            if (button->getProperties()["2"] == juce::var (code))
            {
                editor->buttonClicked (button);
                return;
            }
        FAIL() << "no button " << code;
    };

    engine.setCurrentGroup (0);
    clickCode (6);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0) << "previous on the first group";
    clickCode (7);
    // Next makes the new group the only active one, not just the current one.
    EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
    EXPECT_TRUE (engine.isGroupActive (engine.getGroup (1)));

    engine.setCurrentGroup (3);
    clickCode (7);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 3) << "next on the last group";

    const auto requested = processor->getRequestedInstrumentPath();
    clickCode (4);
    // On the first instrument, previous starts no load job at all.
    EXPECT_EQ (processor->getRequestedInstrumentPath(), requested) << "previous on the first instrument";
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    clickCode (5);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), juce::String (folder.pathOf ("B.tvq")));
}

namespace
{
// `nth--` runs only for buttons whose code matches, so `nth` counts matching buttons: 1 gives the
// second button with that code.
juce::Button* buttonWithCode (CPlayerGUI& panel, int code, int nth = 0)
{
    for (auto* button : panel.buttons)
        if (button->getProperties()["2"] == juce::var (code) && nth-- == 0)
            return button;
    return nullptr;
}
} // namespace

TEST_F (EditorFixture, GroupSwitchesActOnTheMaskedGroupsOrTheCurrentOne)
{
    openProcessorWithInstruments();
    openEditor();
    auto& engine = processor->engine;
    auto* button = buttonWithCode (panel(), 100);
    ASSERT_NE (button, nullptr);

    const struct
    {
        const char* mask;
        std::vector<int> groups;
    } rows[] = { { "", { 2 } }, { "0", { 2 } }, { "3", { 0, 1 } }, { "16", { 2 } }, { "12", { 2, 3 } } };
    for (const auto& r : rows)
    {
        // Release triggers are cleared before each row, so `switched` holds only what this click
        // turned on.
        for (int i = 0; i < 4; ++i)
            engine.getGroup (i)->settings.releaseTrigger = 0;
        engine.setCurrentGroup (2);
        button->getProperties().set ("9", r.mask);
        button->setToggleState (true, juce::dontSendNotification);
        editor->buttonClicked (button);

        std::vector<int> switched;
        for (int i = 0; i < 4; ++i)
            if (engine.getGroup (i)->settings.releaseTrigger != 0)
                switched.push_back (i);
        EXPECT_EQ (switched, r.groups) << "mask \"" << r.mask << "\"";
    }

    // No current group: nothing.
    for (int i = 0; i < 4; ++i)
        engine.getGroup (i)->settings.releaseTrigger = 0;
    // With no current group and no mask, the switch changes nothing.
    engine.setCurrentGroup (-1);
    button->getProperties().set ("9", "");
    editor->buttonClicked (button);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (engine.getGroup (i)->settings.releaseTrigger, 0) << i;
}

TEST_F (EditorFixture, AnEffectSwitchActsOnlyOnAToggleButtonAndApplies)
{
    openProcessorWithInstruments();
    openEditor();
    auto& engine = processor->engine;
    engine.settings.chorusEnabled = 0;

    // The second button of code 202 does not toggle, and its click leaves the setting alone.
    buttonWithCode (panel(), 202, 1)->triggerClick();   // does not toggle
    proctest::pumpPending();
    EXPECT_EQ (engine.settings.chorusEnabled, 0);

    buttonWithCode (panel(), 202, 0)->triggerClick();
    proctest::pumpPending();
    EXPECT_EQ (engine.settings.chorusEnabled, 1);
    EXPECT_FALSE (engine.getEffects().chorusOn) << "the audio thread's effects change at its next block";
    // The click only publishes settings; the effects change once `applyPublishedSettings` runs.
    engine.applyPublishedSettings(); // what the next block does first
    EXPECT_TRUE (engine.getEffects().chorusOn) << "the settings were applied";
}

TEST_F (EditorFixture, WebsiteAndTextIdButtonsGoThroughTheLinkOpener)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    juce::StringArray launched;
    // The launcher is replaced so that the addresses it is given are recorded instead of opened.
    e.getLinkOpener().setLauncherForTesting ([&] (const juce::String& address)
    {
        launched.add (address);
        return true;
    });

    e.buttonClicked (buttonWithCode (panel(), 11));
    EXPECT_EQ (launched.joinIntoString ("|"), "https://example.com/site");

    // After this, neither the altered address nor any button whose code property is a string
    // reaches the launcher, so only the first address is recorded.
    panel().website = "https://example.com/$(touch x)";
    e.buttonClicked (buttonWithCode (panel(), 11));
    for (auto* button : panel().buttons)
        if (button->getProperties()["2"].isString())
            e.buttonClicked (button);   // a text id from a layout starts with a minus: refused
    EXPECT_EQ (launched.size(), 1);
}

// ---- MIDI ---------------------------------------------------------------------------------------

namespace
{
// One block with the message, then a tick of the editor's timer, which collects what was mirrored.
void renderWithMidi (CKRV& processor, const juce::MidiMessage& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    juce::AudioBuffer<float> buffer (32, 16);
    processor.processBlock (buffer, midi);
    // The meter tick is called directly, and only when the active editor is a `CKRVGUI`. Pumping
    // then delivers anything it posted.
    if (auto* editor = dynamic_cast<CKRVGUI*> (processor.getActiveEditor()))
        editor->timerCallback (CKRVGUI::kMeterTimer);
    proctest::pumpPending();
}
} // namespace

TEST_F (EditorFixture, HostNotesPressAndReleaseEveryNoteButtonOfTheirKeyWithoutQueueingAgain)
{
    openProcessorWithInstruments();
    openEditor();
    // Both buttons with code 10 play key 60, and both must follow the host's notes.
    auto* first = buttonWithCode (panel(), 10, 0);
    auto* second = buttonWithCode (panel(), 10, 1);

    const struct
    {
        const char* name;
        juce::MidiMessage message;
        bool down;
    } rows[] = {
        { "note-on", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), true },
        { "note-off", juce::MidiMessage::noteOff (1, 60), false },
        { "note-on again", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), true },
        { "velocity 0", juce::MidiMessage (0x90, 60, 0), false },
        { "another key", juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), false },
    };
    for (const auto& r : rows)
    {
        renderWithMidi (*processor, r.message);
        const auto expected = r.down ? juce::Button::buttonDown : juce::Button::buttonNormal;
        EXPECT_EQ (first->getState(), expected) << r.name;
        EXPECT_EQ (second->getState(), expected) << r.name;
        EXPECT_EQ (panel().keyboardState.isNoteOn (1, 60), r.down) << r.name;
        // The mirrored state never sends the notes back into the queue.
        EXPECT_TRUE (takeQueuedMidi().empty()) << r.name << ": the editor queued nothing";
    }
}

TEST_F (EditorFixture, HostControllersAndBendsMoveTheirKnobs)
{
    openProcessorWithInstruments();
    openEditor();
    auto* controllerKnob = panel().knobs[1];
    auto* bendKnob = panel().knobs[2];

    renderWithMidi (*processor, juce::MidiMessage::controllerEvent (1, 1, 127));
    EXPECT_EQ (controllerKnob->getValue(), 1.0);
    // The bend's data bytes 0 and 64 make 64 × 128 = 8192 out of 16383, so the knob reads about
    // 0.50003.
    renderWithMidi (*processor, juce::MidiMessage (0xE0, 0, 64));
    EXPECT_DOUBLE_EQ (bendKnob->getValue(), (double) (8192.0f / 16383.0f));
    EXPECT_TRUE (takeQueuedMidi().empty()) << "mirrored knobs write nothing back";

    // A hidden editor is not told.
    editor->setVisible (false);
    renderWithMidi (*processor, juce::MidiMessage::controllerEvent (1, 1, 0));
    EXPECT_EQ (controllerKnob->getValue(), 1.0);
}

TEST_F (EditorFixture, AMomentaryNoteButtonQueuesOneNoteOnAndOneNoteOffAndShowsTheKey)
{
    openProcessorWithInstruments();
    openEditor();
    takeQueuedMidi();

    // (The layout turns a note of 0 into 60; the property may still hold 0.)
    buttonWithCode (panel(), 10, 2)->getProperties().set ("10", 0);
    for (auto* silent : { buttonWithCode (panel(), 10, 2), buttonWithCode (panel(), 10, 3) })
    {
        // Pressing and releasing the buttons of note 0 and note 128 queues nothing.
        silent->setState (juce::Button::buttonDown);
        silent->setState (juce::Button::buttonNormal);
    }
    EXPECT_TRUE (takeQueuedMidi().empty()) << "notes 0 and 128 do nothing";

    auto* button = buttonWithCode (panel(), 10, 0);
    // Pressing the button queues one note-on of key 60 at velocity 100 and shows the key on the
    // panel keyboard.
    button->setState (juce::Button::buttonDown);
    EXPECT_TRUE (panel().keyboardState.isNoteOn (1, 60));
    auto pressed = takeQueuedMidi();
    ASSERT_EQ (pressed.size(), 1u);
    EXPECT_EQ (pressed[0].status, 0x90);
    EXPECT_EQ (pressed[0].data1, 60);
    EXPECT_EQ (pressed[0].data2, 100);

    // The twin button with the same key shows it after the posted message is delivered.
    proctest::pumpPending();
    EXPECT_EQ (buttonWithCode (panel(), 10, 1)->getState(), juce::Button::buttonDown) << "the twin shows it";

    button->setState (juce::Button::buttonNormal);
    EXPECT_FALSE (panel().keyboardState.isNoteOn (1, 60));
    auto released = takeQueuedMidi();
    ASSERT_EQ (released.size(), 1u);
    EXPECT_EQ (released[0].status, 0x80);
    EXPECT_EQ (released[0].data1, 60);
    // Nothing more is queued once the twin's mirrored release is delivered.
    proctest::pumpPending();
    EXPECT_TRUE (takeQueuedMidi().empty());
}

TEST_F (EditorFixture, PanelKeysQueueOnTheMessageThreadOnly)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    takeQueuedMidi();

    // A call from a thread other than the message thread queues nothing.
    std::thread other ([&] { e.handleNoteOn (&panel().keyboardState, 1, 64, 1.0f); });
    other.join();
    EXPECT_TRUE (takeQueuedMidi().empty());

    // Channel 3 gives status bytes 0x92 and 0x82, and velocity 0.5 comes out as 63.
    panel().keyboardState.noteOn (3, 64, 0.5f);
    panel().keyboardState.noteOff (3, 64, 0.0f);
    const auto queued = takeQueuedMidi();
    ASSERT_EQ (queued.size(), 2u);
    EXPECT_EQ (queued[0].status, 0x92);
    EXPECT_EQ (queued[0].data2, 63);
    EXPECT_EQ (queued[1].status, 0x82);

    // A toggling note button queues at its click.
    buttonWithCode (panel(), 10, 4)->triggerClick();
    proctest::pumpPending();
    const auto toggled = takeQueuedMidi();
    ASSERT_EQ (toggled.size(), 1u);
    EXPECT_EQ (toggled[0].status, 0x90);
    EXPECT_EQ (toggled[0].data1, 61);
}
