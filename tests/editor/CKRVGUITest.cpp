// The editor as a host opens it on the processor: its states, the loading overlay, the meters,
// the group and instrument buttons and labels.

#include "editor/CKRVGUI.h"

#include "editor/CLoadingComponent.h"
#include "engine/MGroup.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using edtest::EditorFixture;

namespace
{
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
    spec.groups.push_back (InstrumentGroupSpec ("Group 1", { plainZone ("nowhere.wav") }));
    folder.writeFile (fileName, encodeInstrument (spec));
}
} // namespace

// ---- States -------------------------------------------------------------------------------------

TEST_F (EditorFixture, AnEmptyListShowsTheFolderPromptAndNoPanel)
{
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
    EXPECT_FALSE (e.isTimerRunning (CKRVGUI::kMeterTimer));
    EXPECT_TRUE (edtest::savePicture (e, "editor-folder-prompt"));
}

TEST_F (EditorFixture, OpenedAfterALoadShowsTheLayoutAtItsSize)
{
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

    processor->selectInstrument (-1, heldPath, {}, false);
    EXPECT_TRUE (e.isTimerRunning (CKRVGUI::kOverlayTimer));
    EXPECT_FALSE (e.getLoadingOverlay().isVisible()) << "not before the delay";
    EXPECT_EQ (e.getLoadingOverlay().getBackgroundColour(), juce::Colour (0xff336699));

    ASSERT_TRUE (proctest::pumpUntil ([&] { return dialogs->pendingAnswer != nullptr; }));
    ASSERT_TRUE (proctest::pumpUntil ([&] { return e.getLoadingOverlay().isVisible(); }));
    EXPECT_EQ (e.getLoadingOverlay().getBounds(), e.getLocalBounds());
    EXPECT_FALSE (e.isTimerRunning (CKRVGUI::kOverlayTimer));
    EXPECT_TRUE (edtest::savePicture (e, "editor-loading-overlay"));

    // A second editor opened meanwhile shows the overlay at once.
    {
        CKRVGUI second (*processor);
        EXPECT_TRUE (second.getLoadingOverlay().isVisible());
    }
    processor->editorBridge.attach (e);

    auto answer = std::move (dialogs->pendingAnswer);
    answer (juce::File());
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_TRUE (proctest::pumpUntil ([&] { return ! e.getLoadingOverlay().isVisible(); }));
}

TEST_F (EditorFixture, ReopenedAfterAFailedLoadAsksForTheLastGoodInstrumentQuietly)
{
    openProcessorWithInstruments();
    processor->selectInstrument (-1, juce::String (folder.pathOf ("missing.tvq")), {}, false);
    ASSERT_TRUE (proctest::drainLoads (*processor));
    ASSERT_FALSE (processor->didLastLoadSucceed());

    auto& e = openEditor();
    EXPECT_EQ (processor->getRequestedInstrumentPath(), juce::String (folder.pathOf ("A.tvq")));
    EXPECT_FALSE (e.isTimerRunning (CKRVGUI::kOverlayTimer)) << "the constructor's request starts no timer";
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (processor->didLastLoadSucceed());
    EXPECT_EQ (panel().labels[0]->getText(), "Alpha");
}

TEST_F (EditorFixture, ReopenedWhenNothingEverLoadedAsksForNothing)
{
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

TEST_F (EditorFixture, AFailedLayoutKeepsTheEditorsSize)
{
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

    engine.deactivateAllGroups();
    engine.activateGroup (engine.getGroup (2));
    engine.activateGroup (engine.getGroup (0));
    engine.setCurrentGroup (-1);
    e.refreshAllControls();
    EXPECT_EQ (panel().labels[1]->getText(), "Group 1") << "the first group became current";
    EXPECT_EQ (engine.getCurrentGroupIndex(), 0);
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
    EXPECT_EQ (engine.getCurrentGroupIndex(), 1);
    EXPECT_EQ (engine.getNumActiveGroups(), 1);
    EXPECT_TRUE (engine.isGroupActive (engine.getGroup (1)));

    engine.setCurrentGroup (3);
    clickCode (7);
    EXPECT_EQ (engine.getCurrentGroupIndex(), 3) << "next on the last group";

    const auto requested = processor->getRequestedInstrumentPath();
    clickCode (4);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), requested) << "previous on the first instrument";
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    clickCode (5);
    EXPECT_EQ (processor->getRequestedInstrumentPath(), juce::String (folder.pathOf ("B.tvq")));
}
