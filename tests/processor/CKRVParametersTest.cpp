/*
 * Checks the host parameters of CKRV against a table and then checks what setting each one does.
 * expectedParameters builds 93 expected rows: 23 fixed instrument and effect parameters, then 10
 * groups of 7 values. The first test compares each parameter's index, id, name, label, class,
 * range, default and group path with its row. The other tests drive parameters through
 * setNormalised and read the result back from engine.settings, the groups' settings or the refresh
 * count of a RecordingEditor attached to editorBridge.
 */
#include "processor/CKRVParameters.h"

#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>

namespace
{
using proctest::makeProcessor;

// Picks the class the first test expects a parameter to have: CKRVParameter, CKRVBoolParameter or
// CKRVGroupParameter.
enum class Kind { floatValue, boolSwitch, group };

// One expected parameter; index is its position in getParameters(), and groupIds/groupNames list
// its enclosing groups from outermost to innermost.
struct ParameterRow
{
    int index;
    const char* id;
    const char* name;
    const char* label;
    // The range values and skew are plain units checked against the normalisable range;
    // defaultValue is compared after converting the normalised default back, and is not checked
    // for switches.
    float minimum, maximum, defaultValue, skew;
    Kind kind;
    juce::StringArray groupIds, groupNames;
};

// The group rows' id and name pointers point into the static text vector, so every row from one
// call stays valid only until the next call, which clears it.
std::vector<ParameterRow> expectedParameters()
{
    const juce::StringArray instrumentIds { "instrument" }, instrumentNames { "Instrument Parameters" };
    // Builds the two-level group path that each effect sits under, inside "fxs" / "Effect
    // Parameters".
    auto fx = [] (const char* id, const char* name)
    { return std::pair { juce::StringArray { "fxs", id }, juce::StringArray { "Effect Parameters", name } }; };
    const auto [distIds, distNames] = fx ("dist", "Distortion Parameters");
    const auto [delayIds, delayNames] = fx ("delay", "Delay Parameters");
    const auto [chorusIds, chorusNames] = fx ("chorus", "Chorus Parameters");
    const auto [reverbIds, reverbNames] = fx ("reverb", "Reverb Parameters");
    const auto F = Kind::floatValue;
    const auto B = Kind::boolSwitch;

    std::vector<ParameterRow> rows = {
        { 0, "2", "Gain", "dB", -60, 6, 0, 1, F, instrumentIds, instrumentNames },
        { 1, "3", "Pan", "", -1, 1, 0, 1, F, instrumentIds, instrumentNames },
        { 2, "1", "Glide Time", "s", 0, 1, 0, 0.2f, F, instrumentIds, instrumentNames },
        { 3, "10", "Filter Cutoff Frequency", "", 0, 1, 1, 0.2f, F, instrumentIds, instrumentNames },
        { 4, "4", "LFO Rate", "hz", 0.001f, 20, 1, 1, F, instrumentIds, instrumentNames },
        { 5, "5", "LFO Depth", "", 0, 1, 1, 1, F, instrumentIds, instrumentNames },
        { 6, "200", "Distortion Enable", "", 0, 1, 0, 1, B, distIds, distNames },
        { 7, "400", "Distortion Drive", "", 0, 1, 0, 1, F, distIds, distNames },
        { 8, "401", "Distortion Gain", "", 0, 1, 0, 1, F, distIds, distNames },
        { 9, "402", "Distortion Mix", "", 0, 1, 0, 1, F, distIds, distNames },
        { 10, "201", "Delay Enable", "", 0, 1, 0, 1, B, delayIds, delayNames },
        { 11, "405", "Delay Time", "s", 0, 8, 0, 1, F, delayIds, delayNames },
        { 12, "406", "Delay Feedback", "", 0, 1, 0, 1, F, delayIds, delayNames },
        { 13, "407", "Delay Mix", "", 0, 1, 0, 1, F, delayIds, delayNames },
        { 14, "202", "Chorus Enable", "", 0, 1, 0, 1, B, chorusIds, chorusNames },
        { 15, "409", "Chorus Mod", "", 0, 1, 0, 1, F, chorusIds, chorusNames },
        { 16, "408", "Chorus Frequency", "", 0, 1, 0, 1, F, chorusIds, chorusNames },
        { 17, "410", "Chorus Mix", "", 0, 1, 0, 1, F, chorusIds, chorusNames },
        { 18, "203", "Reverb Enable", "", 0, 1, 0, 1, B, reverbIds, reverbNames },
        { 19, "411", "Reverb Size", "", 0, 1, 0, 1, F, reverbIds, reverbNames },
        { 20, "412", "Reverb Damping", "", 0, 1, 0, 1, F, reverbIds, reverbNames },
        { 21, "413", "Reverb Width", "", 0, 1, 0, 1, F, reverbIds, reverbNames },
        { 22, "414", "Reverb Mix", "", 0, 1, 0, 1, F, reverbIds, reverbNames },
    };

    // One of the seven values every group has; code gives the id and suffix gives the name.
    struct GroupValue
    {
        const char* code;
        const char* suffix;
        const char* label;
        float minimum, maximum, defaultValue;
    };
    const GroupValue groupValues[] = {
        { "100", "Gain", "dB", -60, 6, 0 }, { "106", "Pan", "", -1, 1, 0 },    { "107", "Tune", "semitone", -12, 12, 0 },
        { "101", "Attack", "", 0, 2, 1 },   { "102", "Decay", "", 0, 2, 1 },   { "103", "Sustain", "", 0, 2, 1 },
        { "104", "Release", "", 0, 2, 1 },
    };

    // Kept as literal storage: the rows point into it.
    static std::vector<std::string> text;
    // Clearing keeps repeated calls from growing the storage; reserving 200 covers the 140 strings
    // pushed, so the vector never reallocates and moves strings that earlier c_str() pointers
    // still refer to.
    text.clear();
    text.reserve (200);
    // The group number is zero-based in the id and one-based in the name: g = 1, v = 0 gives id "1
    // 100", name "Group 2 Gain" and index 30.
    for (int g = 0; g < 10; ++g)
        for (int v = 0; v < 7; ++v)
        {
            const auto& value = groupValues[v];
            text.push_back (std::to_string (g) + " " + value.code);
            const char* id = text.back().c_str();
            text.push_back ("Group " + std::to_string (g + 1) + " " + value.suffix);
            const char* name = text.back().c_str();
            // The trailing space is part of the expected group id; the expected group name adds "
            // Parameters" after it, so it holds two spaces.
            const juce::String subgroupId = "Group " + juce::String (g + 1) + " ";
            // Index 23 + 7g + v puts the last value of group 9 at 23 + 63 + 6 = 92, the 93rd
            // parameter.
            rows.push_back ({ 23 + 7 * g + v, id, name, value.label, value.minimum, value.maximum, value.defaultValue, 1,
                              Kind::group, juce::StringArray { "groups", subgroupId },
                              juce::StringArray { "Group Parameters", subgroupId + " Parameters" } });
        }
    return rows;
}

// A parameter that does not derive from AudioProcessorParameterWithID yields an empty id and so
// matches no row.
juce::String idOf (juce::AudioProcessorParameter* p)
{
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
    return withId != nullptr ? withId->getParameterID() : juce::String();
}

// Linear search over all parameters; a miss records a non-fatal gtest failure and returns nullptr.
juce::AudioProcessorParameter* parameterWithId (CKRV& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (idOf (p) == id)
            return p;
    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

// setValueNotifyingHost goes through the same path as host automation, so the parameter's own
// write into the engine runs.
void setNormalised (CKRV& processor, const juce::String& id, float normalised)
{
    parameterWithId (processor, id)->setValueNotifyingHost (normalised);
}
} // namespace

TEST (CKRVParametersTest, TheTreeHoldsTheNinetyThreeParametersInOrder)
{
    auto processor = makeProcessor();
    const auto& parameters = processor->getParameters();
    const auto rows = expectedParameters();
    // Fatal here so the loop never indexes past the end of parameters.
    ASSERT_EQ (parameters.size(), 93);
    ASSERT_EQ (rows.size(), 93u);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.index) + " \"" + row.name + "\"");
        auto* p = parameters[row.index];
        EXPECT_EQ (p->getParameterIndex(), row.index);
        EXPECT_EQ (idOf (p), row.id);
        // 100 characters is long enough that no expected name is shortened.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        switch (row.kind)
        {
            case Kind::floatValue: EXPECT_NE (dynamic_cast<CKRVParameter*> (p), nullptr); break;
            case Kind::boolSwitch: EXPECT_NE (dynamic_cast<CKRVBoolParameter*> (p), nullptr); break;
            case Kind::group:
            {
                auto* groupParameter = dynamic_cast<CKRVGroupParameter*> (p);
                ASSERT_NE (groupParameter, nullptr);
                // The group index follows from the position: (30 − 23) / 7 = 1.
                EXPECT_EQ (groupParameter->groupIndex, (row.index - 23) / 7);
                break;
            }
        }

        // Switches, and any parameter without a range, take the else branch and must default to
        // normalised 0.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && row.kind != Kind::boolSwitch)
        {
            const auto& range = ranged->getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, row.minimum);
            EXPECT_FLOAT_EQ (range.end, row.maximum);
            EXPECT_EQ (range.interval, 0.0f);
            EXPECT_FLOAT_EQ (range.skew, row.skew);
            EXPECT_FALSE (range.symmetricSkew);
            // The default is stored normalised; converting it back must give the plain value, e.g.
            // 0 dB for Gain in −60..6.
            EXPECT_NEAR (range.convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1e-6f);
        }
        else
        {
            EXPECT_EQ (p->getDefaultValue(), 0.0f) << "switches are off by default";
        }

        // JUCE returns the groups from the tree's top level down to the parameter's own group,
        // matching the order of the row's lists.
        const auto groups = processor->getParameterTree().getGroupsForParameter (p);
        juce::StringArray ids, names;
        for (auto* group : groups)
        {
            ids.add (group->getID());
            names.add (group->getName());
            EXPECT_EQ (group->getSeparator(), "-");
        }
        EXPECT_EQ (ids, row.groupIds);
        EXPECT_EQ (names, row.groupNames);
    }
}

TEST (CKRVParametersTest, InstrumentParametersWriteTheirOwnFieldAndReapplySettings)
{
    auto processor = makeProcessor();
    // A reference, so each check below sees the write a parameter makes.
    auto& s = processor->engine.settings;

    // Creating the parameters wrote nothing: the engine keeps its own defaults.
    EXPECT_EQ (s.delayTime, 0.25f);
    EXPECT_EQ (s.distortionDrive, 1.0f);

    struct Row
    {
        const char* name;
        const char* id;
        float normalised;
        // A pointer to member lets one loop check a different settings field for each row.
        float InstrumentSettings::* field;
        float expected;
    };
    // With skew 0.2 the plain value is p^(1/0.2) = p^5: glide at 0.5 is 0.03125 s, stored as 31.25
    // ms. Linear ranges map start + p·(end − start): gain at 0.5 is −60 + 33 = −27 dB, and delay
    // time at 0.25 is 0.25 · 8 = 2 s.
    const Row rows[] = {
        { "glide at 0.5 is 0.5^5 s", "1", 0.5f, &InstrumentSettings::glideTimeMs, 31.25f },
        { "glide at 1 is one second", "1", 1.0f, &InstrumentSettings::glideTimeMs, 1000.0f },
        { "cutoff at 0.5 is 1/32", "10", 0.5f, &InstrumentSettings::filterCutoff, 1.0f / 32.0f },
        { "gain", "2", 0.5f, &InstrumentSettings::volumeDb, -27.0f },
        { "LFO rate", "4", 1.0f, &InstrumentSettings::lfoRateHz, 20.0f },
        { "delay time in seconds", "405", 0.25f, &InstrumentSettings::delayTime, 2.0f },
        { "delay feedback", "406", 0.3f, &InstrumentSettings::delayFeedback, 0.3f },
        { "delay mix", "407", 0.7f, &InstrumentSettings::delayMix, 0.7f },
        { "chorus mod", "409", 0.2f, &InstrumentSettings::chorusMod, 0.2f },
        { "chorus frequency", "408", 0.4f, &InstrumentSettings::chorusFrequency, 0.4f },
        { "reverb width", "413", 0.6f, &InstrumentSettings::reverbWidth, 0.6f },
    };
    for (const auto& row : rows)
    {
        // The record is copied before each write so the byte comparison below can show that only
        // row.field changed.
        const auto before = s;
        setNormalised (*processor, row.id, row.normalised);
        EXPECT_NEAR (s.*(row.field), row.expected, 1e-4f) << row.name;

        // Nothing else in the record moved.
        auto expected = before;
        // Only the checked field is taken from the live record; a difference in any other byte
        // fails the row.
        expected.*(row.field) = s.*(row.field);
        EXPECT_EQ (std::memcmp (&expected, &s, sizeof (s)), 0) << row.name;
    }

    // Writing re-applies the settings: the master gain follows the gain parameter.
    setNormalised (*processor, "2", parameterWithId (*processor, "2")->getValueForText ("-6"));
    processor->engine.applyPublishedSettings(); // what the next block does first
    // −6 dB as linear gain is 10^(−6/20), about 0.501.
    EXPECT_NEAR (processor->engine.getMasterGainTarget(), std::pow (10.0f, -6.0f / 20.0f), 1e-4f);

    // Back to the parameters' own defaults, which are not the engine's.
    for (const char* id : { "405", "400" })
    {
        // The table gives both of these parameters a default of 0, while the engine started at
        // 0.25 and 1.0.
        auto* p = parameterWithId (*processor, id);
        p->setValueNotifyingHost (p->getDefaultValue());
    }
    EXPECT_EQ (s.delayTime, 0.0f);
    EXPECT_EQ (s.distortionDrive, 0.0f);
}

TEST (CKRVParametersTest, SwitchesWriteOneFromAHalfUpAndZeroBelow)
{
    auto processor = makeProcessor();
    auto& s = processor->engine.settings;
    struct Row { const char* id; int32_t InstrumentSettings::* field; };
    for (const auto& row : { Row { "200", &InstrumentSettings::distortionEnabled }, Row { "201", &InstrumentSettings::delayEnabled },
                             Row { "202", &InstrumentSettings::chorusEnabled }, Row { "203", &InstrumentSettings::reverbEnabled } })
    {
        // On, off, then on again shows the 0.5 threshold in both directions.
        setNormalised (*processor, row.id, 0.5f);
        EXPECT_EQ (s.*(row.field), 1) << row.id;
        setNormalised (*processor, row.id, 0.49f);
        EXPECT_EQ (s.*(row.field), 0) << row.id;
        setNormalised (*processor, row.id, 1.0f);
        EXPECT_EQ (s.*(row.field), 1) << row.id;
    }
}

TEST (CKRVParametersTest, GroupParametersAddressGroupsByIndexAndRecalculate)
{
    auto processor = makeProcessor();
    TempFolder folder;
    // Two groups, so the group ids "0 …" and "1 …" address real groups and "2 …" addresses none.
    proctest::buildInstrumentInMemory (processor->engine, folder, 2);
    auto& engine = processor->engine;
    // The id prefix "1 " addresses this group, the one at index 1.
    auto* second = engine.getGroup (1);
    auto* secondZone = second->getZone (0);
    // volumeGain is derived from the group's settings, so it moving shows that the zone was
    // recalculated.
    const float gainBefore = secondZone->volumeGain;

    proctest::RecordingEditor editor;
    // The editor counts the refresh requests delivered to it.
    processor->editorBridge.attach (editor);

    // "Group 2 Gain" at -20 dB writes the second group and recalculates its zones.
    setNormalised (*processor, "1 100", parameterWithId (*processor, "1 100")->getValueForText ("-20"));
    EXPECT_NEAR (second->settings.volumeDb, -20.0f, 1e-4f);
    EXPECT_LT (secondZone->volumeGain, gainBefore);

    struct Row { const char* id; float GroupSettings::* field; float normalised; float expected; };
    // Linear mapping again: tune 0.75 gives −12 + 0.75 · 24 = 6 semitones, attack 0.25 gives 0.5,
    // and release 0.75 gives 1.5.
    const Row rows[] = {
        { "1 106", &GroupSettings::pan, 1.0f, 1.0f },         { "1 107", &GroupSettings::tuneSemitones, 0.75f, 6.0f },
        { "1 101", &GroupSettings::attackScale, 0.25f, 0.5f }, { "1 102", &GroupSettings::decayScale, 1.0f, 2.0f },
        { "1 103", &GroupSettings::sustainScale, 0.0f, 0.0f },  { "1 104", &GroupSettings::releaseScale, 0.75f, 1.5f },
    };
    for (const auto& row : rows)
    {
        setNormalised (*processor, row.id, row.normalised);
        EXPECT_NEAR (second->settings.*(row.field), row.expected, 1e-5f) << row.id;
    }

    // "Group 3 Gain" on a two-group instrument changes nothing, but the editor still refreshes.
    const auto first = engine.getGroup (0)->settings;
    const auto secondBefore = second->settings;
    // Reset so that only the refresh caused by the write to a missing group is counted.
    editor.refreshes = 0;
    // Group index 2 is past the last group of this two-group instrument.
    setNormalised (*processor, "2 100", 0.1f);
    EXPECT_EQ (std::memcmp (&first, &engine.getGroup (0)->settings, sizeof (GroupSettings)), 0);
    EXPECT_EQ (std::memcmp (&secondBefore, &second->settings, sizeof (GroupSettings)), 0);
    // Refresh requests are queued; they reach the editor only when deliverPending runs.
    processor->editorBridge.deliverPending();
    EXPECT_EQ (editor.refreshes, 1);

    processor->editorBridge.detach (editor);
}

TEST (CKRVParametersTest, GroupParametersLeaveGroupsAloneWhileALoadRebuildsThem)
{
    auto processor = makeProcessor();
    TempFolder folder;
    proctest::buildInstrumentInMemory (processor->engine, folder, 1);
    const float before = processor->engine.getGroup (0)->settings.volumeDb;

    // Closing groupAccess stands for a load rebuilding the groups; a write made while it is closed
    // is dropped.
    processor->groupAccess.close();
    setNormalised (*processor, "0 100", 0.2f);
    processor->groupAccess.open();
    // Reopening does not replay the dropped write.
    EXPECT_EQ (processor->engine.getGroup (0)->settings.volumeDb, before);

    // The same value written after reopening does reach the group.
    setNormalised (*processor, "0 100", 0.2f);
    EXPECT_NE (processor->engine.getGroup (0)->settings.volumeDb, before);
}

TEST (CKRVParametersTest, NoRefreshIsRequestedWithoutAnEditorOfOurs)
{
    auto processor = makeProcessor();
    proctest::RecordingEditor editor;
    // Attached and then detached at once, so no editor of ours is present during the write.
    processor->editorBridge.attach (editor);
    processor->editorBridge.detach (editor);
    setNormalised (*processor, "3", 0.9f);
    processor->editorBridge.attach (editor);
    // A request made while no editor was attached must not reach an editor attached later.
    processor->editorBridge.deliverPending();
    EXPECT_EQ (editor.refreshes, 0);
    processor->editorBridge.detach (editor);
}
