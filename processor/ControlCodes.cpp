/*
 * Builds the instrument and group parameter tables from small constexpr helpers that fill
 * InstrumentParameterInfo in member order. It also holds the folder names, indexed by
 * ParameterFolder and tied to kNumParameterFolders by a static_assert.
 */
#include "processor/ControlCodes.h"

#include <iterator>

namespace
{
using IS = InstrumentSettings;
using GS = GroupSettings;
using F = ParameterFolder;
using C = ControlCode;

constexpr InstrumentParameterInfo value (C code, F folder, const char* name, const char* label, float minimum,
                                         float maximum, float defaultValue, float IS::* field, float skew = 1.0f,
                                         float storedPerShown = 1.0f)
{
    // The brace order must follow the struct's members: code, folder, name, label, range, default,
    // skew, float field, switch field, storedPerShown. A float parameter leaves switchField null.
    return { code, folder, name, label, minimum, maximum, defaultValue, skew, field, nullptr, storedPerShown };
}

constexpr InstrumentParameterInfo onOff (C code, F folder, const char* name, int32_t IS::* field)
{
    // A switch spans 0 to 1, is off by default, is linear and leaves the float field null.
    return { code, folder, name, "", 0.0f, 1.0f, 0.0f, 1.0f, nullptr, field, 1.0f };
}

// An effect unit's value: linear from 0 to maximum, 0 by default.
constexpr InstrumentParameterInfo effect (C code, F folder, const char* name, float IS::* field, float maximum = 1.0f,
                                          const char* label = "")
{
    // For example, Delay Time passes 8 and "s", giving a range of 0 to 8 seconds with a default of
    // 0.
    return value (code, folder, name, label, 0.0f, maximum, 0.0f, field);
}

const ParameterFolderInfo kFolders[] = {
    { "instrument", "Instrument Parameters" }, { "dist", "Distortion Parameters" }, { "delay", "Delay Parameters" },
    { "chorus", "Chorus Parameters" },         { "reverb", "Reverb Parameters" },
};
// Index by the enum's value, so the entries must stay in the order instrument, distortion, delay,
// chorus, reverb.
static_assert (std::size (kFolders) == kNumParameterFolders);
} // namespace

// There is no range check here; the folder must be one of the five enumerators.
const ParameterFolderInfo& parameterFolderInfo (ParameterFolder folder) { return kFolders[(size_t) folder]; }

// The list gives 23 entries: 6 instrument, then 4 for each of the distortion, delay and chorus
// effects, then 5 for reverb. Moving one changes the host's parameter order.
const std::array<InstrumentParameterInfo, kNumInstrumentParameters> kInstrumentParameters = { {
    value (C::gain, F::instrument, "Gain", "dB", -60.0f, 6.0f, 0.0f, &IS::volumeDb),
    value (C::pan, F::instrument, "Pan", "", -1.0f, 1.0f, 0.0f, &IS::pan),
    // Shown in seconds; the engine keeps milliseconds.
    value (C::glideTime, F::instrument, "Glide Time", "s", 0.0f, 1.0f, 0.0f, &IS::glideTimeMs,
           (float) kSkewedControlFactor, 1000.0f),
    value (C::filterCutoff, F::instrument, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, &IS::filterCutoff,
           (float) kSkewedControlFactor),
    value (C::lfoRate, F::instrument, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, &IS::lfoRateHz),
    value (C::lfoDepth, F::instrument, "LFO Depth", "", 0.0f, 1.0f, 1.0f, &IS::lfoDepth),

    onOff (C::distortionEnable, F::distortion, "Distortion Enable", &IS::distortionEnabled),
    effect (C::distortionDrive, F::distortion, "Distortion Drive", &IS::distortionDrive),
    effect (C::distortionGain, F::distortion, "Distortion Gain", &IS::distortionGain),
    effect (C::distortionMix, F::distortion, "Distortion Mix", &IS::distortionMix),

    onOff (C::delayEnable, F::delay, "Delay Enable", &IS::delayEnabled),
    effect (C::delayTime, F::delay, "Delay Time", &IS::delayTime, 8.0f, "s"),
    effect (C::delayFeedback, F::delay, "Delay Feedback", &IS::delayFeedback),
    effect (C::delayMix, F::delay, "Delay Mix", &IS::delayMix),

    onOff (C::chorusEnable, F::chorus, "Chorus Enable", &IS::chorusEnabled),
    effect (C::chorusMod, F::chorus, "Chorus Mod", &IS::chorusMod),
    effect (C::chorusFrequency, F::chorus, "Chorus Frequency", &IS::chorusFrequency),
    effect (C::chorusMix, F::chorus, "Chorus Mix", &IS::chorusMix),

    onOff (C::reverbEnable, F::reverb, "Reverb Enable", &IS::reverbEnabled),
    effect (C::reverbSize, F::reverb, "Reverb Size", &IS::reverbSize),
    effect (C::reverbDamping, F::reverb, "Reverb Damping", &IS::reverbDamping),
    effect (C::reverbWidth, F::reverb, "Reverb Width", &IS::reverbWidth),
    effect (C::reverbMix, F::reverb, "Reverb Mix", &IS::reverbMix),
} };

// The attack, decay, sustain and release entries are multipliers from 0 to 2, with 1 by default.
// Gain and pan use the same ranges as the instrument's.
const std::array<GroupParameterInfo, kNumGroupParameterValues> kGroupParameters = { {
    { C::groupGain, "Gain", "dB", -60.0f, 6.0f, 0.0f, &GS::volumeDb },
    { C::groupPan, "Pan", "", -1.0f, 1.0f, 0.0f, &GS::pan },
    { C::groupTune, "Tune", "semitone", -12.0f, 12.0f, 0.0f, &GS::tuneSemitones },
    { C::groupAttack, "Attack", "", 0.0f, 2.0f, 1.0f, &GS::attackScale },
    { C::groupDecay, "Decay", "", 0.0f, 2.0f, 1.0f, &GS::decayScale },
    { C::groupSustain, "Sustain", "", 0.0f, 2.0f, 1.0f, &GS::sustainScale },
    { C::groupRelease, "Release", "", 0.0f, 2.0f, 1.0f, &GS::releaseScale },
} };
