/*
 * Maps panel control codes onto engine settings through small constant tables, one per widget
 * kind. Each row names a settings field by member pointer, with its scale, its default position
 * and what must run after a write. Every public function searches the tables with findCode in a
 * fixed order. On a match it reads or stores the field with loadRelaxed or storeRelaxed, and a
 * write then calls applySettings once on the instrument or recalculate on each group, as the row's
 * After says. The same number means different things per table: code 1 is the glide knob but the
 * interpolation box, and 200 is a controller knob, a delay-sync box or the distortion switch.
 */
#include "editor/ControlMapping.h"

#include "engine/MGroup.h"
#include "engine/MInstrument.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// Marks a code with no double-click value; getDefaultControlValue hands it back as is.
constexpr double kNoDefault = -1.0;

// Scales of the decibel knobs.
constexpr float kVolumeMinDb = -30.0f, kVolumeMaxDb = 6.0f;
// Both velocity scales end at 0 dB, so position 1 is 0 dB and position 0 is the minimum given
// here.
constexpr float kVelocityFloorMinDb = -60.0f, kVelocityCeilingMinDb = -30.0f;

// A NaN or infinite engine value reads as position 0, so no knob is handed a non-finite position.
double finiteOrZero (double position) { return std::isfinite (position) ? position : 0.0; }

// int32 fields take the value truncated toward zero; out-of-range values are held at the ends.
int32_t truncatedToInt (double value)
{
    // Casting a double outside the int32 range is undefined behaviour, so both ends are caught
    // before the cast; for example 3e9 stores 2147483647.
    if (value >= (double) std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value <= (double) std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return (int32_t) value;
}

// How one float field of a settings record maps to a position and back.
enum class Scale
{
    identity,        // v, x
    magnitude,       // v, |x|
    glideMs,         // v / 1000, |x x 1000|
    milliseconds,    // v / 1000, x x 1000
    volumeDb,        // the -30 to +6 dB scale
    pan,             // (v + 1) / 2, (x - 0.5) x 2
    lfoRate,         // v / 20, |x + 0.001| x 20
    envelopeScale,   // v / 2, 2x
    tune,            // (v + 12) / 24, (x - 0.5) x 24
};

// Engine value to knob position. For volume, 0 dB gives (0 - 6) / 36 + 1 = 0.8333, which is why
// the volume rows use 1 - 6 / 36 as their default.
double toPosition (Scale scale, double v)
{
    switch (scale)
    {
        case Scale::identity:
        case Scale::magnitude: return v;
        case Scale::glideMs:
        case Scale::milliseconds: return v / 1000.0;
        case Scale::volumeDb: return ControlMapping::decibelsToNormalised ((float) v, kVolumeMinDb, kVolumeMaxDb);
        case Scale::pan: return (v + 1.0) * 0.5;
        case Scale::lfoRate: return v / 20.0;
        case Scale::envelopeScale: return v * 0.5;
        case Scale::tune: return (v + 12.0) / 24.0;
    }
    // Reached only for a Scale value outside the enumerators.
    return 0.0;
}

// Knob position to engine value, the inverse of toPosition except where an absolute value is
// taken: a negative glide or magnitude position writes a positive value, and position 0 on the LFO
// rate writes 0.02 Hz, which reads back as 0.001.
double fromPosition (Scale scale, double x)
{
    switch (scale)
    {
        case Scale::identity: return x;
        case Scale::magnitude: return std::abs (x);
        case Scale::glideMs: return std::abs (x * 1000.0);
        case Scale::milliseconds: return x * 1000.0;
        case Scale::volumeDb: return ControlMapping::normalisedToDecibels ((float) x, kVolumeMinDb, kVolumeMaxDb);
        case Scale::pan: return (x - 0.5) * 2.0;
        case Scale::lfoRate: return std::abs (x + 0.001) * 20.0;
        case Scale::envelopeScale: return 2.0 * x;
        case Scale::tune: return (x - 0.5) * 24.0;
    }
    return 0.0;
}

// What a write needs next: nothing, one applySettings on the instrument, or recalculate on every
// group written.
enum class After { nothing, applySettings, recalculate };

// A float field of a settings record (InstrumentSettings or GroupSettings) behind a knob code.
template <typename Record>
struct FloatCode
{
    int code;
    // Pointer to the float member holding the value, so one row type serves any field of its
    // record.
    float Record::*field;
    Scale scale;
    After after;
    // A position, not an engine value.
    double defaultPosition;
};

// Instrument knobs. Defaults are positions, so glide's 0.5 means 500 ms and pan's 0.5 means
// centre.
constexpr FloatCode<InstrumentSettings> kInstrumentFloatCodes[] = {
    { 1, &InstrumentSettings::glideTimeMs, Scale::glideMs, After::nothing, 0.5 },
    { 2, &InstrumentSettings::volumeDb, Scale::volumeDb, After::applySettings, 1.0 - 6.0 / 36.0 },
    { 3, &InstrumentSettings::pan, Scale::pan, After::applySettings, 0.5 },
    { 4, &InstrumentSettings::lfoRateHz, Scale::lfoRate, After::applySettings, 0.0 },
    { 5, &InstrumentSettings::lfoDepth, Scale::magnitude, After::nothing, 0.0 },
    { 6, &InstrumentSettings::effectDepth, Scale::magnitude, After::nothing, 0.0 },
    { 10, &InstrumentSettings::filterCutoff, Scale::identity, After::applySettings, 1.0 },
    { 400, &InstrumentSettings::distortionDrive, Scale::identity, After::applySettings, 0.5 },
    { 401, &InstrumentSettings::distortionGain, Scale::identity, After::applySettings, 0.5 },
    { 402, &InstrumentSettings::distortionMix, Scale::identity, After::applySettings, 0.5 },
    { 405, &InstrumentSettings::delayTime, Scale::identity, After::applySettings, 0.25 },
    { 406, &InstrumentSettings::delayFeedback, Scale::identity, After::applySettings, 0.3 },
    { 407, &InstrumentSettings::delayMix, Scale::identity, After::applySettings, 0.5 },
    { 408, &InstrumentSettings::chorusFrequency, Scale::identity, After::applySettings, 0.5 },
    { 409, &InstrumentSettings::chorusMod, Scale::identity, After::applySettings, 0.5 },
    { 410, &InstrumentSettings::chorusMix, Scale::identity, After::applySettings, 0.5 },
    { 411, &InstrumentSettings::reverbSize, Scale::identity, After::applySettings, 0.5 },
    { 412, &InstrumentSettings::reverbDamping, Scale::identity, After::applySettings, 0.5 },
    { 413, &InstrumentSettings::reverbWidth, Scale::identity, After::applySettings, 0.5 },
    { 414, &InstrumentSettings::reverbMix, Scale::identity, After::applySettings, 0.5 },
};

// The integer instrument codes: a decibel scale or velocity over 127, truncated when written.
struct InstrumentIntCode
{
    int code;
    // Integer member, read as a float for the scale and written back truncated toward zero.
    int32_t InstrumentSettings::*field;
    float minDb;   // 0: the value is a velocity, position = v / 127
    After after;
    double defaultPosition;
};

// The velocity floor spans -60 to 0 dB and defaults to -60 dB. The ceiling spans -30 to 0 dB and
// defaults to 0 dB.
constexpr InstrumentIntCode kInstrumentIntCodes[] = {
    { 7, &InstrumentSettings::velocityFloorDb, kVelocityFloorMinDb, After::applySettings, 0.0 },
    { 8, &InstrumentSettings::velocityCeilingDb, kVelocityCeilingMinDb, After::applySettings, 1.0 },
    { 11, &InstrumentSettings::fixedVelocity, 0.0f, After::nothing, kNoDefault },
};

// Group knobs write every group passed in. An envelope scale at 0.5 writes a factor of 1, and tune
// at 0.5 writes 0 semitones.
constexpr FloatCode<GroupSettings> kGroupFloatCodes[] = {
    { 100, &GroupSettings::volumeDb, Scale::volumeDb, After::recalculate, 1.0 - 6.0 / 36.0 },
    { 101, &GroupSettings::attackScale, Scale::envelopeScale, After::recalculate, 0.5 },
    { 102, &GroupSettings::decayScale, Scale::envelopeScale, After::recalculate, 0.5 },
    { 103, &GroupSettings::sustainScale, Scale::envelopeScale, After::recalculate, 0.5 },
    { 104, &GroupSettings::releaseScale, Scale::envelopeScale, After::recalculate, 0.5 },
    { 105, &GroupSettings::releaseTriggerDecayMs, Scale::milliseconds, After::recalculate, 0.0 },
    { 106, &GroupSettings::pan, Scale::pan, After::recalculate, 0.5 },
    // A new tune sounds from the next note; nothing needs recalculating.
    { 107, &GroupSettings::tuneSemitones, Scale::tune, After::nothing, 0.5 },
};

constexpr double kPitchBendDefault = 0.5;
// 327 is 200 plus 127, the highest MIDI controller number; 400 closes the controller range where
// the effect knob codes begin.
constexpr int kLastMidiControllerCode = 327, kEndOfControllerCodes = 400;

// Linear search for the first row with the code. A miss returns a null of the row's pointer type,
// so callers can test the result inside an if.
template <typename Table>
auto* findCode (const Table& table, int code)
{
    for (const auto& row : table)
        if (row.code == code)
            return &row;
    return static_cast<decltype (&table[0])> (nullptr);
}

// ---- Combo boxes and switches -------------------------------------------------------------------

struct InstrumentComboCode
{
    int code;
    int32_t InstrumentSettings::*field;
    // Only the LFO shape, filter type and delay sync rows run applySettings after a write.
    After after;
};

constexpr InstrumentComboCode kInstrumentComboCodes[] = {
    { 1, &InstrumentSettings::interpolation, After::nothing },
    { 2, &InstrumentSettings::velocityCurve, After::nothing },
    { 3, &InstrumentSettings::voiceMode, After::nothing },
    { 4, &InstrumentSettings::lfoShape, After::applySettings },
    { 5, &InstrumentSettings::lfoTarget, After::nothing },
    { 6, &InstrumentSettings::modSource, After::nothing },
    { 7, &InstrumentSettings::filterType, After::applySettings },
    { 200, &InstrumentSettings::delaySyncLeft, After::applySettings },
    { 201, &InstrumentSettings::delaySyncRight, After::applySettings },
};

struct GroupComboCode
{
    int code;
    int32_t GroupSettings::*field;
    // Highest index stored; setComboIndex caps larger indexes at this value, so output bus 20 is
    // stored as 15.
    int maximum;
};

constexpr GroupComboCode kGroupComboCodes[] = {
    { 100, &GroupSettings::activationMode, std::numeric_limits<int>::max() },
    { 101, &GroupSettings::zoneSelection, std::numeric_limits<int>::max() },
    { 102, &GroupSettings::outputBus, 15 },   // sixteen output pairs
};

struct SwitchCode
{
    int code;
    // The field holds 1 for on and 0 for off.
    int32_t InstrumentSettings::*field;
};

constexpr SwitchCode kEffectSwitchCodes[] = {
    { 200, &InstrumentSettings::distortionEnabled },
    { 201, &InstrumentSettings::delayEnabled },
    { 202, &InstrumentSettings::chorusEnabled },
    { 203, &InstrumentSettings::reverbEnabled },
    { 204, &InstrumentSettings::cabinetEnabled },
};
} // namespace

namespace ControlMapping
{
// The top of a scale is maxDb when it is positive, else 0. The velocity scales pass 0, so their
// position 1 is 0 dB.
static float topOfScale (float maxDb) { return maxDb > 0.0f ? maxDb : 0.0f; }

float normalisedToDecibels (float x, float minDb, float maxDb)
{
    // Volume example: x = 0 gives -36 + 6 = -30 dB, and x = 0.5 gives -18 + 6 = -12 dB.
    return (x - 1.0f) * std::abs (maxDb - minDb) + topOfScale (maxDb);
}

float decibelsToNormalised (float dB, float minDb, float maxDb)
{
    // Velocity floor example: -30 dB gives -30 / 60 + 1 = 0.5.
    return (dB - topOfScale (maxDb)) / std::abs (maxDb - minDb) + 1.0f;
}

double getControlValue (const MInstrument& engine, const MGroup* group, int code)
{
    const auto& s = engine.settings;
    double position = 0.0;

    // Tables are tried in this order: instrument floats, instrument integers, pitch bend, then
    // group floats. No code appears in more than one of them.
    if (auto* row = findCode (kInstrumentFloatCodes, code))
        position = toPosition (row->scale, loadRelaxed (s.*(row->field)));
    else if (auto* intRow = findCode (kInstrumentIntCodes, code))
    {
        const auto v = (float) loadRelaxed (s.*(intRow->field));
        // A minDb of 0 marks the velocity row, so fixed velocity 127 reads 1 and 64 reads about
        // 0.504.
        position = intRow->minDb == 0.0f ? (double) v / 127.0 : decibelsToNormalised (v, intRow->minDb, 0.0f);
    }
    else if (code == kPitchBendCode)
        position = engine.getPitchBendPosition() * 0.5 + 0.5;
    else if (auto* groupRow = findCode (kGroupFloatCodes, code); groupRow != nullptr && group != nullptr)
        position = toPosition (groupRow->scale, loadRelaxed (group->settings.*(groupRow->field)));

    return finiteOrZero (position);
}

// Needs no engine or group: a group row's default is returned with no group at hand, and pitch
// bend resets to its centre, 0.5.
double getDefaultControlValue (int code)
{
    if (auto* row = findCode (kInstrumentFloatCodes, code))
        return row->defaultPosition;
    if (auto* intRow = findCode (kInstrumentIntCodes, code))
        return intRow->defaultPosition;
    if (auto* groupRow = findCode (kGroupFloatCodes, code))
        return groupRow->defaultPosition;
    if (code == kPitchBendCode)
        return kPitchBendDefault;
    return kNoDefault;
}

void setControlValue (MInstrument& engine, const std::vector<MGroup*>& groups, int code, double x)
{
    // Checked first so that neither truncatedToInt nor any store sees NaN or infinity.
    if (! std::isfinite (x))
        return;

    auto& s = engine.settings;
    // Stays nothing for pitch bend, controller and group codes, so applySettings runs only when an
    // instrument row asks for it.
    After after = After::nothing;

    if (auto* row = findCode (kInstrumentFloatCodes, code))
    {
        storeRelaxed (s.*(row->field), (float) fromPosition (row->scale, x));
        after = row->after;
    }
    else if (auto* intRow = findCode (kInstrumentIntCodes, code))
    {
        // Fixed velocity writes x times 127 truncated, so 0.5 stores 63; a velocity floor at 0.5
        // stores -30 dB.
        const double value = intRow->minDb == 0.0f ? x * 127.0 : normalisedToDecibels ((float) x, intRow->minDb, 0.0f);
        storeRelaxed (s.*(intRow->field), truncatedToInt (value));
        after = intRow->after;
    }
    else if (code == kPitchBendCode)
        engine.setPitchBendPosition ((float) ((x - 0.5) * 2.0));
    else if (code >= kFirstControllerCode && code < kEndOfControllerCodes)
    {
        if (code <= kLastMidiControllerCode)
        {
            // Clamped before rounding, so 0.5 sends 64 (63.5 rounded) and 1.2 sends 127; code 207
            // moves controller 7.
            const auto value = (int) std::lround (std::clamp (x * 127.0, 0.0, 127.0));
            engine.enqueueMidi (0xB0, 0, code - kFirstControllerCode, value, -1);
        }
    }
    else if (auto* groupRow = findCode (kGroupFloatCodes, code))
    {
        // Converted once and written to each group, and each group is recalculated right after its
        // own store; null entries are skipped.
        const auto value = (float) fromPosition (groupRow->scale, x);
        for (auto* group : groups)
        {
            if (group == nullptr)
                continue;
            storeRelaxed (group->settings.*(groupRow->field), value);
            if (groupRow->after == After::recalculate)
                group->recalculate();
        }
    }

    if (after == After::applySettings)
        engine.applySettings();
}

// The stored integer is the item index itself; no table translates it.
std::optional<int> getComboIndex (const MInstrument& engine, const MGroup* group, int code)
{
    if (auto* row = findCode (kInstrumentComboCodes, code))
        return (int) loadRelaxed (engine.settings.*(row->field));
    if (auto* groupRow = findCode (kGroupComboCodes, code); groupRow != nullptr && group != nullptr)
        return (int) loadRelaxed (group->settings.*(groupRow->field));
    return std::nullopt;
}

void setComboIndex (MInstrument& engine, const std::vector<MGroup*>& groups, int code, int index)
{
    if (auto* row = findCode (kInstrumentComboCodes, code))
    {
        // Instrument indexes are stored as given.
        storeRelaxed (engine.settings.*(row->field), index);
        if (row->after == After::applySettings)
            engine.applySettings();
    }
    else if (auto* groupRow = findCode (kGroupComboCodes, code))
    {
        // The row's maximum caps only the upper end. For the two mode rows that maximum is the
        // largest int, so their indexes are stored as given.
        const int value = std::min (index, groupRow->maximum);
        for (auto* group : groups)
            if (group != nullptr)
                storeRelaxed (group->settings.*(groupRow->field), value);
    }
}

std::optional<bool> getButtonToggle (const MInstrument& engine, const MGroup* group, int code)
{
    // Effect switches are tried before the group check, so they answer even without a group.
    for (const auto& row : kEffectSwitchCodes)
        if (row.code == code)
            return loadRelaxed (engine.settings.*(row.field)) != 0;

    if (group == nullptr)
        return std::nullopt;
    switch (code)
    {
        case kReleaseTriggerButton: return loadRelaxed (group->settings.releaseTrigger) != 0;
        case kDisabledButton: return loadRelaxed (group->settings.disabled) != 0;
        // Active is not a stored field; the engine is asked whether the group is active.
        case kActiveButton: return engine.isGroupActive (group);
        default: return std::nullopt;
    }
}

bool setEffectSwitch (MInstrument& engine, int code, bool on)
{
    for (const auto& row : kEffectSwitchCodes)
        if (row.code == code)
        {
            // Any match applies the settings, whether or not the value changed.
            storeRelaxed (engine.settings.*(row.field), on ? 1 : 0);
            engine.applySettings();
            return true;
        }
    return false;
}
} // namespace ControlMapping
