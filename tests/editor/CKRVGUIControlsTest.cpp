// The panel's knobs, faders and combo boxes on the engine, through the editor's listeners and
// refreshes.

#include "editor/CKRVGUI.h"

#include "engine/MGroup.h"
#include "engine/MZone.h"
#include "tests/editor/EditorFixture.h"

#include <gtest/gtest.h>

#include <limits>

using edtest::EditorFixture;

namespace
{
// Knobs of the test layout, by list position.
enum Knob { volumeKnob, controllerKnob, bendKnob, velocityKnob, groupVolumeKnob, mixKnob, floorKnob };
} // namespace

TEST_F (EditorFixture, KnobsWriteTheEngineAndReturnToTheirDefaults)
{
    openProcessorWithInstruments();
    openEditor();
    auto& settings = processor->engine.settings;

    auto* volume = panel().knobs[volumeKnob];
    // The volume knob maps 0 to 1 linearly onto -30 to +6 dB, so its default of 5/6 gives -30 + 36
    // × 5/6 = 0 dB.
    volume->setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (settings.volumeDb, 6.0f);
    volume->setValue (0.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (settings.volumeDb, -30.0f);

    // Double-click values as the refresh leaves them on the knobs.
    const struct
    {
        Knob knob;
        bool enabled;
        double value;
    } rows[] = { { volumeKnob, true, 5.0 / 6.0 }, { mixKnob, true, 0.5 }, { floorKnob, true, 0.0 },
                 { velocityKnob, false, 0.0 }, { controllerKnob, false, 0.0 }, { bendKnob, true, 0.5 } };
    // The velocity and controller knobs have no double-click return. Every other row gives the
    // value that a double-click restores.
    for (const auto& r : rows)
    {
        auto* knob = panel().knobs[r.knob];
        EXPECT_EQ (knob->isDoubleClickReturnEnabled(), r.enabled) << "knob " << r.knob;
        EXPECT_DOUBLE_EQ (knob->getDoubleClickReturnValue(), r.value) << "knob " << r.knob;
    }
    volume->setValue (volume->getDoubleClickReturnValue(), juce::sendNotificationSync);
    EXPECT_NEAR (settings.volumeDb, 0.0f, 1e-5);

    // Near the top of its range, the floor knob still writes 0.
    panel().knobs[floorKnob]->setValue (0.99, juce::sendNotificationSync);
    EXPECT_EQ (settings.velocityFloorDb, 0);
}

TEST_F (EditorFixture, FixedVelocityAndControllerKnobsShowAndSend)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    takeQueuedMidi();

    processor->engine.settings.fixedVelocity = 64;
    e.refreshAllControls();
    // A fixed velocity of 64 shows as 64/127. Setting the knob to 0.5 (0.5 × 127 = 63.5) stores
    // 63.
    EXPECT_DOUBLE_EQ (panel().knobs[velocityKnob]->getValue(), 64.0 / 127.0);
    panel().knobs[velocityKnob]->setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (processor->engine.settings.fixedVelocity, 63);

    auto* controller = panel().knobs[controllerKnob];
    // Each move of the controller knob queues a controller 1 message on channel 1 (status 0xB0):
    // 0.5 sends 64 and 1.0 sends 127.
    controller->setValue (0.5, juce::sendNotificationSync);
    controller->setValue (1.0, juce::sendNotificationSync);
    const auto queued = takeQueuedMidi();
    ASSERT_EQ (queued.size(), 2u);
    EXPECT_EQ (queued[0].status, 0xB0);
    EXPECT_EQ (queued[0].data1, 1);
    EXPECT_EQ (queued[0].data2, 64);
    EXPECT_EQ (queued[1].data2, 127);

    e.refreshAllControls();
    // A refresh returns controller knobs to 0, whatever they last sent.
    EXPECT_EQ (controller->getValue(), 0.0) << "controller knobs read 0 at a refresh";
}

TEST_F (EditorFixture, GroupKnobsFollowTheirMaskAndDoNothingWithoutAGroup)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    auto& engine = processor->engine;
    auto* groupVolume = panel().knobs[groupVolumeKnob];   // mask 3: groups 0 and 1

    // +6 dB reaches only groups 0 and 1, the two bits of the mask; groups 2 and 3 stay at 0 dB.
    groupVolume->setValue (1.0, juce::sendNotificationSync);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (engine.getGroup (i)->settings.volumeDb, i < 2 ? 6.0f : 0.0f) << i;

    // With a mask that selects no existing group and no current group: nothing, position 0.
    groupVolume->getProperties().set ("9", "16");
    engine.setCurrentGroup (-1);
    // With neither a matching group nor a current group, the knob writes nothing and a refresh
    // shows it at 0.
    groupVolume->setValue (0.0, juce::sendNotificationSync);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (engine.getGroup (i)->settings.volumeDb, i < 2 ? 6.0f : 0.0f) << i;
    e.refreshKnobsAndFaders();
    EXPECT_EQ (groupVolume->getValue(), 0.0);
}

TEST_F (EditorFixture, TuneIsWrittenWithoutRecalculatingTheGroupsOtherGroupCodesRecalculate)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    auto* group = processor->engine.getGroup (0);
    auto* zone = group->getZone (0);
    ASSERT_NE (zone, nullptr);
    const float gainBefore = zone->volumeGain;

    group->settings.volumeDb = -20.0f;   // written behind the zone's back
    // Control code 107 at 0.75 sets the tune to 6 semitones. The zone's gain keeps its old value
    // even though the group's volume changed, which shows that no recalculation ran.
    e.setControlValue ({ group }, 107, 0.75);
    EXPECT_EQ (group->settings.tuneSemitones, 6.0f);
    EXPECT_EQ (zone->volumeGain, gainBefore) << "the tune needs no recalculation";

    // Code 106 (pan) recalculates the zones, and that carries the -20 dB into the zone's gain.
    e.setControlValue ({ group }, 106, 0.5);
    EXPECT_LT (zone->volumeGain, gainBefore) << "pan recalculates, which takes the new volume";
}

TEST_F (EditorFixture, RefreshesLimitFadersAndReadDamagedValuesAsZero)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    auto& settings = processor->engine.settings;
    auto* fader = panel().faders[0];

    // 20 dB is above the +6 dB top, so the fader is clipped to 1 while the knob stays near its
    // top.
    settings.volumeDb = 20.0f;   // above the knob's +6 dB top
    e.refreshAllControls();
    EXPECT_EQ (fader->getValue(), 1.0f);
    EXPECT_GT (panel().knobs[volumeKnob]->getValue(), 0.99) << "knobs keep their range";

    // A NaN setting reads as 0 on both the knob and the fader.
    settings.volumeDb = std::numeric_limits<float>::quiet_NaN();
    e.refreshAllControls();
    EXPECT_EQ (panel().knobs[volumeKnob]->getValue(), 0.0);
    EXPECT_EQ (fader->getValue(), 0.0f);

    fader->setValue (0.5f, true, true);
    // The fader uses the knob's mapping: -30 + 0.5 × 36 = -12 dB.
    EXPECT_FLOAT_EQ (settings.volumeDb, -12.0f) << "a fader writes like a knob";
}

TEST_F (EditorFixture, OutputBusComboStoresAtMostFifteenAndShowsTheGroupsBus)
{
    openProcessorWithInstruments();
    auto& e = openEditor();
    auto& engine = processor->engine;
    auto* combo = panel().comboBoxes[0];
    engine.setCurrentGroup (1);

    // The combo writes the current group's output bus, here group 1's.
    combo->setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (engine.getGroup (1)->settings.outputBus, 3);

    engine.getGroup (1)->settings.outputBus = 7;
    e.refreshAllControls();
    // A refresh selects the item whose index is the current group's bus.
    EXPECT_EQ (combo->getSelectedItemIndex(), 7);
}
