/*
 * Checks how editor control codes map to engine state. setControlValue turns a 0..1 knob position
 * into an instrument or group field, a pitch-bend position or a queued MIDI controller, and
 * getControlValue turns the stored value back into a position. Group codes write each group in the
 * list they are given and read from one group pointer, and an empty list or nullptr means no
 * group. Combo boxes, toggle buttons and effect switches have their own setters and getters, and
 * getDefaultControlValue gives each code's double-click position. The fixture's engine holds two
 * groups, so writes to several groups can be checked.
 */
#include "editor/ControlMapping.h"

#include "engine/MGroup.h"
#include "engine/MInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
// An engine with two groups (no zones: the mapping never needs them), the first one current.
struct MappingFixture : ::testing::Test
{
    void SetUp() override
    {
        // The pointers createGroup returns are kept so that tests can read each group's settings
        // directly after a write.
        first = engine.createGroup ("First");
        second = engine.createGroup ("Second");
        engine.setCurrentGroup (0);
    }

    MInstrument engine;
    MGroup* first = nullptr;
    MGroup* second = nullptr;
};

using Field = std::function<double (MInstrument&, MGroup&)>;

// One knob write: the control code, the 0..1 position, an accessor that reads the written field as
// a double, and the value expected after the write.
struct WriteCase
{
    const char* name;
    int code;
    double position;
    Field field;
    double expected;
};

// These helpers wrap a pointer to member in a Field and widen float or int32_t to double, so one
// table can mix integer and float fields of both the instrument and its groups.
Field instrumentField (float InstrumentSettings::*f)
{
    return [f] (MInstrument& e, MGroup&) { return (double) (e.settings.*f); };
}

Field instrumentInt (int32_t InstrumentSettings::*f)
{
    return [f] (MInstrument& e, MGroup&) { return (double) (e.settings.*f); };
}

Field groupField (float GroupSettings::*f)
{
    return [f] (MInstrument&, MGroup& g) { return (double) (g.settings.*f); };
}
} // namespace

TEST (ControlMappingScales, DecibelScalesPutTheTopAtOneAndOneDecibelPerStep)
{
    struct Row
    {
        float x, minDb, maxDb, dB;
    } rows[] = {
        { 1.0f, -30.0f, 6.0f, 6.0f },   { 0.0f, -30.0f, 6.0f, -30.0f }, { 5.0f / 6.0f, -30.0f, 6.0f, 0.0f },
        { 1.0f, -60.0f, 0.0f, 0.0f },   { 0.0f, -60.0f, 0.0f, -60.0f }, { 0.5f, -30.0f, 0.0f, -15.0f },
        { 1.5f, -30.0f, 6.0f, 24.0f },  // neither clamps
    };
    // Each row is checked both ways, position to decibels and back. The scale is linear over
    // minDb..maxDb: on -30..6, x = 5/6 gives -30 + 5/6 * 36 = 0 dB, and x = 1.5 gives -30 + 54 =
    // 24 dB, so positions outside 0..1 are not clamped.
    for (const auto& r : rows)
    {
        SCOPED_TRACE (::testing::Message() << "x " << r.x << " on " << r.minDb << ".." << r.maxDb);
        EXPECT_NEAR (ControlMapping::normalisedToDecibels (r.x, r.minDb, r.maxDb), r.dB, 1e-4);
        EXPECT_NEAR (ControlMapping::decibelsToNormalised (r.dB, r.minDb, r.maxDb), r.x, 1e-6);
    }
}

TEST_F (MappingFixture, KnobPositionsWriteTheirFieldsAndReadBack)
{
    using IS = InstrumentSettings;
    using GS = GroupSettings;
    // Positions map linearly onto each field's range: glide 0.25 gives 250 ms, pan 0.75 gives 2 *
    // 0.75 - 1 = 0.5, and tune 0.75 gives 0.75 * 24 - 12 = 6 semitones. Integer fields truncate:
    // velocity floor 0.99 on -60..0 gives -0.6, stored as 0, and fixed velocity 0.5 * 127 = 63.5
    // is stored as 63.
    const WriteCase cases[] = {
        { "glide", 1, 0.25, instrumentField (&IS::glideTimeMs), 250.0 },
        { "volume top", 2, 1.0, instrumentField (&IS::volumeDb), 6.0 },
        { "volume bottom", 2, 0.0, instrumentField (&IS::volumeDb), -30.0 },
        { "volume 0 dB", 2, 5.0 / 6.0, instrumentField (&IS::volumeDb), 0.0 },
        { "pan", 3, 0.75, instrumentField (&IS::pan), 0.5 },
        { "lfo rate", 4, 0.5, instrumentField (&IS::lfoRateHz), 10.02 },
        { "lfo depth", 5, 0.3, instrumentField (&IS::lfoDepth), 0.3 },
        { "effect depth", 6, 0.7, instrumentField (&IS::effectDepth), 0.7 },
        { "velocity floor just below top", 7, 0.99, instrumentInt (&IS::velocityFloorDb), 0.0 },
        { "velocity floor bottom", 7, 0.0, instrumentInt (&IS::velocityFloorDb), -60.0 },
        { "velocity ceiling", 8, 0.5, instrumentInt (&IS::velocityCeilingDb), -15.0 },
        { "cutoff", 10, 0.4, instrumentField (&IS::filterCutoff), 0.4 },
        { "fixed velocity", 11, 0.5, instrumentInt (&IS::fixedVelocity), 63.0 },
        { "drive", 400, 0.2, instrumentField (&IS::distortionDrive), 0.2 },
        { "delay time in seconds", 405, 0.6, instrumentField (&IS::delayTime), 0.6 },
        { "reverb mix", 414, 0.9, instrumentField (&IS::reverbMix), 0.9 },
        { "group volume", 100, 1.0, groupField (&GS::volumeDb), 6.0 },
        { "attack scale", 101, 0.75, groupField (&GS::attackScale), 1.5 },
        { "release trigger decay", 105, 0.5, groupField (&GS::releaseTriggerDecayMs), 500.0 },
        { "group pan", 106, 0.25, groupField (&GS::pan), -0.5 },
        { "tune", 107, 0.75, groupField (&GS::tuneSemitones), 6.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControlMapping::setControlValue (engine, { first }, c.code, c.position);
        EXPECT_NEAR (c.field (engine, *first), c.expected, 1e-4);
        // Truncated fields read back rounded; the LFO rate keeps the 0.001 it adds.
        if (c.code != 7 && c.code != 11 && c.code != 4)
        {
            // The read-back must land within 1e-4 of the written position, so every mapping
            // checked here can be inverted over the tested range.
            EXPECT_NEAR (ControlMapping::getControlValue (engine, first, c.code), c.position, 1e-4);
        }
    }
}

TEST_F (MappingFixture, FixedVelocityShowsOverOneHundredTwentySeven)
{
    engine.settings.fixedVelocity = 64;
    // The getter divides by 127, so a stored 64 reads as 64/127. No group is needed for this
    // instrument code.
    EXPECT_DOUBLE_EQ (ControlMapping::getControlValue (engine, nullptr, 11), 64.0 / 127.0);
}

TEST_F (MappingFixture, PitchBendKnobMovesTheEngineWheel)
{
    // Pitch bend (code 9) uses the same 2x - 1 mapping as pan, so 0.75 gives 0.5, and it reads
    // back its exact position.
    ControlMapping::setControlValue (engine, {}, 9, 0.75);
    EXPECT_FLOAT_EQ (engine.getPitchBendPosition(), 0.5f);
    EXPECT_DOUBLE_EQ (ControlMapping::getControlValue (engine, nullptr, 9), 0.75);
}

TEST (ControlMappingDefaults, DoubleClickValuesByCode)
{
    const struct
    {
        int code;
        double value;
    } rows[] = { { 2, 5.0 / 6.0 }, { 7, 0.0 }, { 8, 1.0 }, { 9, 0.5 }, { 100, 5.0 / 6.0 }, { 107, 0.5 },
                 { 402, 0.5 }, { 405, 0.25 }, { 406, 0.3 }, { 11, -1.0 }, { 200, -1.0 }, { 327, -1.0 },
                 { 399, -1.0 }, { 403, -1.0 }, { 0, -1.0 }, { 999, -1.0 } };
    // Codes with a double-click default return a position in 0..1, where 5/6 is 0 dB on the -30..6
    // scale. The other codes here, including controller codes 200..399, 0 and 999, are expected to
    // return -1.
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ (ControlMapping::getDefaultControlValue (r.code), r.value) << "code " << r.code;
}

TEST_F (MappingFixture, ControllerCodesQueueOneControllerOnChannelOne)
{
    // Codes 201..327 queue controller code - 200 on channel 1, with the position scaled to 0..127
    // and rounded, so 0.5 gives 63.5, sent as 64. Code 328 would be controller 128 and 399 lies
    // further out, so neither queues anything and three events remain.
    ControlMapping::setControlValue (engine, {}, 201, 0.5);
    ControlMapping::setControlValue (engine, {}, 201, 1.0);
    ControlMapping::setControlValue (engine, {}, 327, 0.0);
    ControlMapping::setControlValue (engine, {}, 328, 1.0);  // would be controller 128: nothing
    ControlMapping::setControlValue (engine, {}, 399, 1.0);

    const auto queued = engine.getQueuedMidiForTesting();
    ASSERT_EQ (queued.size(), 3u);
    const int expected[][2] = { { 1, 64 }, { 1, 127 }, { 127, 0 } };
    for (size_t i = 0; i < queued.size(); ++i)
    {
        EXPECT_EQ (queued[i].status, 0xB0) << "controller on channel 1, event " << i;
        EXPECT_EQ (queued[i].data1, expected[i][0]) << i;
        EXPECT_EQ (queued[i].data2, expected[i][1]) << i;
    }
    EXPECT_EQ (ControlMapping::getControlValue (engine, nullptr, 201), 0.0) << "controller knobs read 0";
}

TEST_F (MappingFixture, GroupCodesWriteEveryListedGroupAndNothingWithoutOne)
{
    ControlMapping::setControlValue (engine, { first, second }, 107, 0.0);
    EXPECT_EQ (first->settings.tuneSemitones, -12.0f);
    EXPECT_EQ (second->settings.tuneSemitones, -12.0f);

    // With an empty list and a nullptr to read from, group code 100 writes nothing and every group
    // getter reports no value.
    ControlMapping::setControlValue (engine, {}, 100, 0.0);
    EXPECT_EQ (first->settings.volumeDb, 0.0f) << "an empty list writes nothing";
    EXPECT_EQ (ControlMapping::getControlValue (engine, nullptr, 100), 0.0) << "no group reads 0";
    EXPECT_FALSE (ControlMapping::getComboIndex (engine, nullptr, 101).has_value());
    EXPECT_FALSE (ControlMapping::getButtonToggle (engine, nullptr, 100).has_value());
}

TEST_F (MappingFixture, NonFiniteValuesReadAsZeroAndNonFinitePositionsWriteNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    engine.settings.volumeDb = nan;
    first->settings.pan = std::numeric_limits<float>::infinity();
    // A stored NaN or infinite field reads as position 0 instead of being passed on to the knob.
    EXPECT_EQ (ControlMapping::getControlValue (engine, nullptr, 2), 0.0);
    EXPECT_EQ (ControlMapping::getControlValue (engine, first, 106), 0.0);

    engine.settings.reverbMix = 0.25f;
    // A NaN position is dropped before mapping, for fields and controller codes alike: reverbMix
    // keeps 0.25 and no MIDI is queued.
    ControlMapping::setControlValue (engine, {}, 414, std::nan (""));
    ControlMapping::setControlValue (engine, {}, 201, std::nan (""));
    EXPECT_EQ (engine.settings.reverbMix, 0.25f);
    EXPECT_TRUE (engine.getQueuedMidiForTesting().empty());
}

TEST_F (MappingFixture, ComboBoxesStoreTheIndexAndLimitTheOutputBus)
{
    // Output bus index 16 is stored as 15 in each listed group, while index 3 is stored and read
    // back unchanged.
    ControlMapping::setComboIndex (engine, { first, second }, 102, 16);
    EXPECT_EQ (first->settings.outputBus, 15);
    EXPECT_EQ (second->settings.outputBus, 15);
    ControlMapping::setComboIndex (engine, { first }, 102, 3);
    EXPECT_EQ (*ControlMapping::getComboIndex (engine, first, 102), 3);

    // Combo code 7 is an instrument setting, so it needs no group. Code 8 has no combo mapping and
    // reads back empty.
    ControlMapping::setComboIndex (engine, {}, 7, 2);
    EXPECT_EQ (engine.settings.filterType, 2);
    EXPECT_EQ (*ControlMapping::getComboIndex (engine, nullptr, 7), 2);
    EXPECT_FALSE (ControlMapping::getComboIndex (engine, nullptr, 8).has_value());
}

TEST_F (MappingFixture, SwitchesMirrorFlagsAndGroupActivity)
{
    // setEffectSwitch reports whether the code is an effect switch: 202 sets chorusEnabled to 1,
    // and 205 is refused.
    EXPECT_TRUE (ControlMapping::setEffectSwitch (engine, 202, true));
    EXPECT_EQ (engine.settings.chorusEnabled, 1);
    EXPECT_EQ (*ControlMapping::getButtonToggle (engine, nullptr, 202), true);
    EXPECT_FALSE (ControlMapping::setEffectSwitch (engine, 205, true));

    // On a button, code 102 shows whether that group is active and code 101 shows its disabled
    // flag. Only second is activated here.
    engine.deactivateAllGroups();
    engine.activateGroup (second);
    EXPECT_EQ (*ControlMapping::getButtonToggle (engine, first, 102), false);
    EXPECT_EQ (*ControlMapping::getButtonToggle (engine, second, 102), true);
    second->settings.disabled = 1;
    EXPECT_EQ (*ControlMapping::getButtonToggle (engine, second, 101), true);
}
