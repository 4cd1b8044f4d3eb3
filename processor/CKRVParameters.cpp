/*
 * Builds the host parameters and forwards each host change into the engine. Each parameter keeps a
 * pointer into the engine's settings (or, for groups, a member pointer and a group index);
 * valueChanged stores the new value with a relaxed store, lets the engine re-derive what depends
 * on it and refreshes the editor. addParameterTree turns the tables into a tree: the instrument
 * folder, every later folder nested under "fxs", and ten group sets.
 */
#include "processor/CKRVParameters.h"

#include "engine/MGroup.h"
#include "processor/CKRV.h"

namespace
{
juce::NormalisableRange<float> rangeFor (float minimum, float maximum, float skew)
{
    // An interval of 0 makes the range continuous; the final false keeps the skew one-sided, so a
    // skew of 1 stays linear.
    return juce::NormalisableRange<float> (minimum, maximum, 0.0f, skew, false);
}

// Every ID carries version hint 1.
juce::ParameterID idFor (const juce::String& text) { return juce::ParameterID { text, 1 }; }
// The ID is the control code's decimal number, for example "405".
juce::ParameterID idFor (ControlCode code) { return idFor (juce::String (toInt (code))); }
} // namespace

// ---- CKRVParameter -----------------------------------------------------------------------------

CKRVParameter::CKRVParameter (CKRV& p, const InstrumentParameterInfo& info)
    : juce::AudioParameterFloat (idFor (info.code), info.name, rangeFor (info.minimum, info.maximum, info.skew),
                                 info.defaultValue, juce::AudioParameterFloatAttributes().withLabel (info.label)),
      target (&(p.engine.settings.*info.field)),
      processor (p),
      storedPerShown (info.storedPerShown)
{
}

CKRVParameter::~CKRVParameter() = default;

void CKRVParameter::valueChanged (float newValue)
{
    // The host's value is scaled into the engine's unit; with storedPerShown 100, a shown 0.5 is
    // stored as 50.
    storeRelaxed (*target, newValue * storedPerShown);
    processor.engine.applySettings();
    processor.editorBridge.refresh();
}

// ---- CKRVBoolParameter -------------------------------------------------------------------------

CKRVBoolParameter::CKRVBoolParameter (CKRV& p, const InstrumentParameterInfo& info)
    : juce::AudioParameterBool (idFor (info.code), info.name, info.defaultValue >= 0.5f),
      target (&(p.engine.settings.*info.switchField)),
      processor (p)
{
}

CKRVBoolParameter::~CKRVBoolParameter() = default;

void CKRVBoolParameter::valueChanged (bool on)
{
    storeRelaxed (*target, on ? 1 : 0);
    processor.engine.applySettings();
    processor.editorBridge.refresh();
}

// ---- CKRVGroupParameter ------------------------------------------------------------------------

CKRVGroupParameter::CKRVGroupParameter (CKRV& p, const GroupParameterInfo& info, const juce::String& name, int index)
    : juce::AudioParameterFloat (idFor (juce::String (index) + " " + juce::String (toInt (info.code))), name,
                                 rangeFor (info.minimum, info.maximum, 1.0f), info.defaultValue,
                                 juce::AudioParameterFloatAttributes().withLabel (info.label)),
      processor (p),
      groupIndex (index),
      field (info.field)
{
}

CKRVGroupParameter::~CKRVGroupParameter() = default;

void CKRVGroupParameter::valueChanged (float newValue)
{
    auto& engine = processor.engine;

    // A load deletes and rebuilds the groups; a change that arrives meanwhile is dropped (the
    // load replaces every group record anyway).
    const GroupAccessGate::Scope access (processor.groupAccess);
    // When the gate is closed, nothing is stored. An index past the loaded groups gives no group,
    // and the change is dropped too; the editor still refreshes.
    if (access.isEntered())
        if (auto* group = engine.getGroup (groupIndex))
        {
            storeRelaxed (group->settings.*field, newValue);
            // The group re-derives its values from the field just written.
            group->recalculate();
        }
    processor.editorBridge.refresh();
}

// ---- The tree ----------------------------------------------------------------------------------

void addParameterTree (CKRV& processor)
{
    using Group = juce::AudioProcessorParameterGroup;

    // The table keeps each folder's rows together and lists the folders in this order, so the
    // tree keeps the table's order.
    std::array<std::unique_ptr<Group>, kNumParameterFolders> folders;
    for (size_t f = 0; f < folders.size(); ++f)
    {
        const auto& folder = parameterFolderInfo ((ParameterFolder) f);
        folders[f] = std::make_unique<Group> (folder.id, folder.name, "-");
    }
    for (const auto& info : kInstrumentParameters)
    {
        std::unique_ptr<juce::RangedAudioParameter> parameter;
        // A row with a switch field becomes an on/off parameter; every other row becomes a float.
        if (info.switchField != nullptr)
            parameter = std::make_unique<CKRVBoolParameter> (processor, info);
        else
            parameter = std::make_unique<CKRVParameter> (processor, info);
        // info.folder indexes the array, so each row's folder must be below kNumParameterFolders.
        folders[(size_t) info.folder]->addChild (std::move (parameter));
    }
    auto effects = std::make_unique<Group> ("fxs", "Effect Parameters", "-");
    // Every folder after the instrument folder moves under "fxs", keeping the table's order.
    for (size_t f = (size_t) ParameterFolder::instrument + 1; f < folders.size(); ++f)
        effects->addChild (std::move (folders[f]));
    // The host sees three top-level groups, in this order: instrument, fxs, groups.
    processor.addParameterGroup (std::move (folders[(size_t) ParameterFolder::instrument]));
    processor.addParameterGroup (std::move (effects));

    auto groups = std::make_unique<Group> ("groups", "Group Parameters", "-");
    for (int g = 0; g < CKRV::kNumGroupParameterSets; ++g)
    {
        // The prefix ends in a blank, so the names read "Group 1 Gain" and "Group 1  Parameters".
        const auto prefix = "Group " + juce::String (g + 1) + " ";
        // The group's ID is the prefix itself, trailing blank included ("Group 1 ").
        auto group = std::make_unique<Group> (prefix, prefix + " Parameters", "-");
        // Each set gets every row of kGroupParameters; g is zero-based, so the first set's IDs
        // start with "0 ".
        for (const auto& info : kGroupParameters)
            group->addChild (std::make_unique<CKRVGroupParameter> (processor, info, prefix + info.suffix, g));
        groups->addChild (std::move (group));
    }
    processor.addParameterGroup (std::move (groups));
}
