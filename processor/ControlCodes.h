#pragma once

// The control codes: the numbers by which the host parameters (their IDs) and the player layout
// name each setting, and the one table that says, for every host parameter, which setting it
// writes, how the host shows it and where in the host's parameter tree it sits. The parameter
// tree is built from the table in its order, which is the hosts' parameter order.

#include "engine/GroupSettings.h"
#include "engine/InstrumentSettings.h"

#include <array>
#include <cstdint>

enum class ControlCode : int32_t
{
    glideTime = 1,
    gain = 2,
    pan = 3,
    lfoRate = 4,
    lfoDepth = 5,
    filterCutoff = 10,

    groupGain = 100,
    groupAttack = 101,
    groupDecay = 102,
    groupSustain = 103,
    groupRelease = 104,
    groupPan = 106,
    groupTune = 107,

    distortionEnable = 200,
    delayEnable = 201,
    chorusEnable = 202,
    reverbEnable = 203,

    distortionDrive = 400,
    distortionGain = 401,
    distortionMix = 402,
    delayTime = 405,
    delayFeedback = 406,
    delayMix = 407,
    chorusFrequency = 408,
    chorusMod = 409,
    chorusMix = 410,
    reverbSize = 411,
    reverbDamping = 412,
    reverbWidth = 413,
    reverbMix = 414,
};

constexpr int32_t toInt (ControlCode code) { return (int32_t) code; }

// The glide time and the filter cutoff spend more of their travel on small values, as host
// parameters and as panel knobs alike. A double, which the framework's slider takes; the host
// range's float is the same number rounded.
constexpr double kSkewedControlFactor = 0.2;

// Where a parameter sits in the host's tree: the instrument's group, or one effect unit's group
// inside "fxs". Group parameters sit in "groups", one sub-group per engine group.
enum class ParameterFolder : int32_t { instrument, distortion, delay, chorus, reverb };
constexpr int kNumParameterFolders = 5;

struct ParameterFolderInfo
{
    const char* id;
    const char* name;
};

// The host tree's name of a folder.
const ParameterFolderInfo& parameterFolderInfo (ParameterFolder folder);

// One host parameter of the instrument: a float field or an effect switch (an int32 flag).
struct InstrumentParameterInfo
{
    ControlCode code;
    ParameterFolder folder;
    const char* name;
    const char* label;
    float minimum, maximum, defaultValue;
    float skew;
    float InstrumentSettings::* field;         // null for a switch
    int32_t InstrumentSettings::* switchField; // null for a float
    float storedPerShown;                      // the field holds the shown value times this
};

// One host parameter of every group set: the name follows "Group N ".
struct GroupParameterInfo
{
    ControlCode code;
    const char* suffix;
    const char* label;
    float minimum, maximum, defaultValue;
    float GroupSettings::* field;
};

constexpr int kNumInstrumentParameters = 23;
constexpr int kNumGroupParameterValues = 7;

// In the hosts' order.
extern const std::array<InstrumentParameterInfo, kNumInstrumentParameters> kInstrumentParameters;
extern const std::array<GroupParameterInfo, kNumGroupParameterValues> kGroupParameters;
