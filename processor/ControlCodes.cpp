#include "processor/ControlCodes.h"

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
    return { code, folder, name, label, minimum, maximum, defaultValue, skew, field, nullptr, storedPerShown };
}

constexpr InstrumentParameterInfo onOff (C code, F folder, const char* name, int32_t IS::* field)
{
    return { code, folder, name, "", 0.0f, 1.0f, 0.0f, 1.0f, nullptr, field, 1.0f };
}

const ParameterFolderInfo kFolders[] = {
    { "instrument", "Instrument Parameters" }, { "dist", "Distortion Parameters" }, { "delay", "Delay Parameters" },
    { "chorus", "Chorus Parameters" },         { "reverb", "Reverb Parameters" },
};
} // namespace

const ParameterFolderInfo& parameterFolderInfo (ParameterFolder folder) { return kFolders[(size_t) folder]; }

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
    value (C::distortionDrive, F::distortion, "Distortion Drive", "", 0.0f, 1.0f, 0.0f, &IS::distortionDrive),
    value (C::distortionGain, F::distortion, "Distortion Gain", "", 0.0f, 1.0f, 0.0f, &IS::distortionGain),
    value (C::distortionMix, F::distortion, "Distortion Mix", "", 0.0f, 1.0f, 0.0f, &IS::distortionMix),

    onOff (C::delayEnable, F::delay, "Delay Enable", &IS::delayEnabled),
    value (C::delayTime, F::delay, "Delay Time", "s", 0.0f, 8.0f, 0.0f, &IS::delayTime),
    value (C::delayFeedback, F::delay, "Delay Feedback", "", 0.0f, 1.0f, 0.0f, &IS::delayFeedback),
    value (C::delayMix, F::delay, "Delay Mix", "", 0.0f, 1.0f, 0.0f, &IS::delayMix),

    onOff (C::chorusEnable, F::chorus, "Chorus Enable", &IS::chorusEnabled),
    value (C::chorusMod, F::chorus, "Chorus Mod", "", 0.0f, 1.0f, 0.0f, &IS::chorusMod),
    value (C::chorusFrequency, F::chorus, "Chorus Frequency", "", 0.0f, 1.0f, 0.0f, &IS::chorusFrequency),
    value (C::chorusMix, F::chorus, "Chorus Mix", "", 0.0f, 1.0f, 0.0f, &IS::chorusMix),

    onOff (C::reverbEnable, F::reverb, "Reverb Enable", &IS::reverbEnabled),
    value (C::reverbSize, F::reverb, "Reverb Size", "", 0.0f, 1.0f, 0.0f, &IS::reverbSize),
    value (C::reverbDamping, F::reverb, "Reverb Damping", "", 0.0f, 1.0f, 0.0f, &IS::reverbDamping),
    value (C::reverbWidth, F::reverb, "Reverb Width", "", 0.0f, 1.0f, 0.0f, &IS::reverbWidth),
    value (C::reverbMix, F::reverb, "Reverb Mix", "", 0.0f, 1.0f, 0.0f, &IS::reverbMix),
} };

const std::array<GroupParameterInfo, kNumGroupParameterValues> kGroupParameters = { {
    { C::groupGain, "Gain", "dB", -60.0f, 6.0f, 0.0f, &GS::volumeDb },
    { C::groupPan, "Pan", "", -1.0f, 1.0f, 0.0f, &GS::pan },
    { C::groupTune, "Tune", "semitone", -12.0f, 12.0f, 0.0f, &GS::tuneSemitones },
    { C::groupAttack, "Attack", "", 0.0f, 2.0f, 1.0f, &GS::attackScale },
    { C::groupDecay, "Decay", "", 0.0f, 2.0f, 1.0f, &GS::decayScale },
    { C::groupSustain, "Sustain", "", 0.0f, 2.0f, 1.0f, &GS::sustainScale },
    { C::groupRelease, "Release", "", 0.0f, 2.0f, 1.0f, &GS::releaseScale },
} };
