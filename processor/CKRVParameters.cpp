#include "processor/CKRVParameters.h"

#include "engine/MGroup.h"
#include "processor/CKRV.h"

#include <cstdlib>

namespace
{
constexpr int kGlideTimeCode = 1;
constexpr int kFilterCutoffCode = 10;
constexpr float kSkewedRangeFactor = 0.2f;

juce::NormalisableRange<float> rangeFor (float minimum, float maximum, float skew)
{
    return juce::NormalisableRange<float> (minimum, maximum, 0.0f, skew, false);
}

juce::ParameterID idFor (const juce::String& text) { return juce::ParameterID { text, 1 }; }
} // namespace

// ---- CKRVParameter -----------------------------------------------------------------------------

CKRVParameter::CKRVParameter (CKRV& p, int c, const juce::String& name, const juce::String& label, float minimum,
                              float maximum, float defaultValue, float* t)
    : juce::AudioParameterFloat (idFor (juce::String (c)), name,
                                 rangeFor (minimum, maximum,
                                           (c == kGlideTimeCode || c == kFilterCutoffCode) ? kSkewedRangeFactor : 1.0f),
                                 defaultValue, juce::AudioParameterFloatAttributes().withLabel (label)),
      target (t),
      processor (p),
      code (c)
{
}

CKRVParameter::~CKRVParameter() = default;

void CKRVParameter::valueChanged (float newValue)
{
    if (target != nullptr)
    {
        // The glide time is shown in seconds; the engine keeps milliseconds.
        storeRelaxed (*target, code == kGlideTimeCode ? newValue * 1000.0f : newValue);
        processor.engine.applySettings();
    }
    processor.editorBridge.refresh();
}

// ---- CKRVBoolParameter -------------------------------------------------------------------------

CKRVBoolParameter::CKRVBoolParameter (CKRV& p, int code, const juce::String& name, bool defaultValue, int32_t* t)
    : juce::AudioParameterBool (idFor (juce::String (code)), name, defaultValue), target (t), processor (p)
{
}

CKRVBoolParameter::~CKRVBoolParameter() = default;

void CKRVBoolParameter::valueChanged (bool on)
{
    if (target != nullptr)
    {
        storeRelaxed (*target, on ? 1 : 0);
        processor.engine.applySettings();
    }
    processor.editorBridge.refresh();
}

// ---- CKRVGroupParameter ------------------------------------------------------------------------

CKRVGroupParameter::CKRVGroupParameter (CKRV& p, int code, const juce::String& name, const juce::String& label,
                                        float minimum, float maximum, float defaultValue, int index)
    : juce::AudioParameterFloat (idFor (juce::String (index) + " " + juce::String (code)), name,
                                 rangeFor (minimum, maximum, 1.0f), defaultValue,
                                 juce::AudioParameterFloatAttributes().withLabel (label)),
      processor (p),
      groupIndex (index)
{
}

CKRVGroupParameter::~CKRVGroupParameter() = default;

void CKRVGroupParameter::valueChanged (float newValue)
{
    // The code is the ID's last blank-separated token, read as atoi reads it; the group comes
    // from groupIndex. Parsed in place: this may run on the audio thread.
    const auto& id = getParameterID();
    const auto lastToken = id.getCharPointer() + (id.lastIndexOfChar (' ') + 1);
    if (! lastToken.isEmpty())
    {
        const int code = std::atoi (lastToken.getAddress());
        auto& engine = processor.engine;

        // A load deletes and rebuilds the groups; a change that arrives meanwhile is dropped
        // (the load replaces every group record anyway).
        const GroupAccessGate::Scope access (processor.groupAccess);
        if (access.isEntered() && code >= 100 && groupIndex >= 0 && groupIndex < engine.getNumGroups())
        {
            if (auto* group = engine.getGroup (groupIndex))
            {
                auto& s = group->settings;
                switch (code)
                {
                    case 100: storeRelaxed (s.volumeDb, newValue); break;
                    case 101: storeRelaxed (s.attackScale, newValue); break;
                    case 102: storeRelaxed (s.decayScale, newValue); break;
                    case 103: storeRelaxed (s.sustainScale, newValue); break;
                    case 104: storeRelaxed (s.releaseScale, newValue); break;
                    case 106: storeRelaxed (s.pan, newValue); break;
                    case 107: storeRelaxed (s.tuneSemitones, newValue); break;
                    default: break;
                }
                group->recalculate();
            }
        }
    }
    processor.editorBridge.refresh();
}

// ---- The tree ----------------------------------------------------------------------------------

void addParameterTree (CKRV& processor)
{
    auto& s = processor.engine.settings;
    using Group = juce::AudioProcessorParameterGroup;

    auto instrument = std::make_unique<Group> ("instrument", "Instrument Parameters", "-");
    instrument->addChild (std::make_unique<CKRVParameter> (processor, 2, "Gain", "dB", -60.0f, 6.0f, 0.0f, &s.volumeDb));
    instrument->addChild (std::make_unique<CKRVParameter> (processor, 3, "Pan", "", -1.0f, 1.0f, 0.0f, &s.pan));
    instrument->addChild (std::make_unique<CKRVParameter> (processor, 1, "Glide Time", "s", 0.0f, 1.0f, 0.0f, &s.glideTimeMs));
    instrument->addChild (std::make_unique<CKRVParameter> (processor, 10, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f,
                                                           &s.filterCutoff));
    instrument->addChild (std::make_unique<CKRVParameter> (processor, 4, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, &s.lfoRateHz));
    instrument->addChild (std::make_unique<CKRVParameter> (processor, 5, "LFO Depth", "", 0.0f, 1.0f, 1.0f, &s.lfoDepth));
    processor.addParameterGroup (std::move (instrument));

    struct EffectValue
    {
        int code;
        const char* name;
        float maximum;
        const char* label;
        float* target;
    };
    struct EffectUnit
    {
        const char* id;
        const char* name;
        int switchCode;
        const char* switchName;
        int32_t* switchTarget;
        std::vector<EffectValue> values;
    };
    const EffectUnit units[] = {
        { "dist", "Distortion Parameters", 200, "Distortion Enable", &s.distortionEnabled,
          { { 400, "Distortion Drive", 1.0f, "", &s.distortionDrive },
            { 401, "Distortion Gain", 1.0f, "", &s.distortionGain },
            { 402, "Distortion Mix", 1.0f, "", &s.distortionMix } } },
        { "delay", "Delay Parameters", 201, "Delay Enable", &s.delayEnabled,
          { { 405, "Delay Time", 8.0f, "s", &s.delayTime },
            { 406, "Delay Feedback", 1.0f, "", &s.delayFeedback },
            { 407, "Delay Mix", 1.0f, "", &s.delayMix } } },
        { "chorus", "Chorus Parameters", 202, "Chorus Enable", &s.chorusEnabled,
          { { 409, "Chorus Mod", 1.0f, "", &s.chorusMod },
            { 408, "Chorus Frequency", 1.0f, "", &s.chorusFrequency },
            { 410, "Chorus Mix", 1.0f, "", &s.chorusMix } } },
        { "reverb", "Reverb Parameters", 203, "Reverb Enable", &s.reverbEnabled,
          { { 411, "Reverb Size", 1.0f, "", &s.reverbSize },
            { 412, "Reverb Damping", 1.0f, "", &s.reverbDamping },
            { 413, "Reverb Width", 1.0f, "", &s.reverbWidth },
            { 414, "Reverb Mix", 1.0f, "", &s.reverbMix } } },
    };

    auto effects = std::make_unique<Group> ("fxs", "Effect Parameters", "-");
    for (const auto& unit : units)
    {
        auto group = std::make_unique<Group> (unit.id, unit.name, "-");
        group->addChild (std::make_unique<CKRVBoolParameter> (processor, unit.switchCode, unit.switchName, false,
                                                              unit.switchTarget));
        for (const auto& value : unit.values)
            group->addChild (std::make_unique<CKRVParameter> (processor, value.code, value.name, value.label, 0.0f,
                                                              value.maximum, 0.0f, value.target));
        effects->addChild (std::move (group));
    }
    processor.addParameterGroup (std::move (effects));

    struct GroupValue
    {
        int code;
        const char* suffix;
        const char* label;
        float minimum, maximum, defaultValue;
    };
    const GroupValue groupValues[] = {
        { 100, "Gain", "dB", -60.0f, 6.0f, 0.0f },       { 106, "Pan", "", -1.0f, 1.0f, 0.0f },
        { 107, "Tune", "semitone", -12.0f, 12.0f, 0.0f }, { 101, "Attack", "", 0.0f, 2.0f, 1.0f },
        { 102, "Decay", "", 0.0f, 2.0f, 1.0f },          { 103, "Sustain", "", 0.0f, 2.0f, 1.0f },
        { 104, "Release", "", 0.0f, 2.0f, 1.0f },
    };

    auto groups = std::make_unique<Group> ("groups", "Group Parameters", "-");
    for (int g = 0; g < CKRV::kNumGroupParameterSets; ++g)
    {
        // The prefix ends in a blank, so the names read "Group 1 Gain" and "Group 1  Parameters".
        const auto prefix = "Group " + juce::String (g + 1) + " ";
        auto group = std::make_unique<Group> (prefix, prefix + " Parameters", "-");
        for (const auto& value : groupValues)
            group->addChild (std::make_unique<CKRVGroupParameter> (processor, value.code, prefix + value.suffix, value.label,
                                                                   value.minimum, value.maximum, value.defaultValue, g));
        groups->addChild (std::move (group));
    }
    processor.addParameterGroup (std::move (groups));
}
