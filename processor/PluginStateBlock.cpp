/*
 * Writes and reads the host state chunk, and moves fields between saved and live engine records
 * using member-pointer tables that name each 32-bit field. append lays down the path field, the
 * settings record, the two counts and the group records, in that order. Reading goes through
 * split, then readHeader, then holdsGroupRecords or readGroupRecord, with every offset measured
 * from the start of the rest that split returns. Restores copy only chosen fields and skip
 * non-finite floats; snapshots copy every field.
 */
#include "processor/PluginStateBlock.h"

#include "engine/LittleEndian.h"
#include "processor/Utf8Text.h"

#include <cmath>
#include <cstring>

namespace
{
using IS = InstrumentSettings;
using GS = GroupSettings;

// Every 32-bit field of each record, by type; the reserved bytes are handled apart.
constexpr int32_t IS::* kSettingsIntFields[] = {
    &IS::bufferFrames, &IS::bufferFramesNext, &IS::use16Bit, &IS::use16BitNext, &IS::streaming,
    &IS::streamingNext, &IS::voiceCount, &IS::voiceCountNext, &IS::interpolation, &IS::velocityCurve,
    &IS::voiceMode, &IS::lfoShape, &IS::lfoTarget, &IS::modSource, &IS::velocityFloorDb,
    &IS::velocityCeilingDb, &IS::reserved88, &IS::filterType, &IS::clipOutput, &IS::distortionEnabled,
    &IS::fixedVelocity, &IS::cabinetEnabled, &IS::delaySyncRight, &IS::delayEnabled, &IS::delaySyncLeft,
    &IS::chorusEnabled, &IS::reverbEnabled,
};
// Floats need a table of their own because a member pointer's type names the member's type, so one
// array cannot hold both kinds.
constexpr float IS::* kSettingsFloatFields[] = {
    &IS::glideTimeMs, &IS::volumeDb, &IS::pan, &IS::lfoRateHz, &IS::lfoDepth, &IS::effectDepth,
    &IS::filterCutoff, &IS::distortionDrive, &IS::distortionGain, &IS::distortionMix, &IS::delayTime,
    &IS::delayFeedback, &IS::delayMix, &IS::chorusFrequency, &IS::chorusMod, &IS::chorusMix,
    &IS::reverbSize, &IS::reverbDamping, &IS::reverbWidth, &IS::reverbMix,
};

// The fields a restore applies (byte offsets 32-75, 80, 84, 92, 96 and 108-191).
constexpr int32_t IS::* kRestoredIntFields[] = {
    &IS::interpolation, &IS::velocityCurve, &IS::voiceMode, &IS::lfoShape, &IS::lfoTarget, &IS::modSource,
    &IS::velocityFloorDb, &IS::velocityCeilingDb, &IS::filterType, &IS::distortionEnabled,
    &IS::fixedVelocity, &IS::cabinetEnabled, &IS::delaySyncRight, &IS::delayEnabled, &IS::delaySyncLeft,
    &IS::chorusEnabled, &IS::reverbEnabled,
};
// Unlike the full tables, these leave out effectDepth. The integer table also leaves out the
// buffer, format, streaming and voice-count fields, reserved88 and clipOutput.
constexpr float IS::* kRestoredFloatFields[] = {
    &IS::glideTimeMs, &IS::volumeDb, &IS::pan, &IS::lfoRateHz, &IS::lfoDepth, &IS::filterCutoff,
    &IS::distortionDrive, &IS::distortionGain, &IS::distortionMix, &IS::delayTime, &IS::delayFeedback,
    &IS::delayMix, &IS::chorusFrequency, &IS::chorusMod, &IS::chorusMix, &IS::reverbSize,
    &IS::reverbDamping, &IS::reverbWidth, &IS::reverbMix,
};

constexpr int32_t GS::* kGroupIntFields[] = {
    &GS::activationMode, &GS::activationChannel, &GS::activationNote, &GS::activationController,
    &GS::activationControllerLow, &GS::activationControllerHigh, &GS::activationProgram, &GS::zoneSelection,
    &GS::keyLow, &GS::keyHigh, &GS::velocityHigh, &GS::velocityLow, &GS::releaseTrigger, &GS::disabled,
    &GS::outputBus, &GS::active,
};
constexpr float GS::* kGroupFloatFields[] = {
    &GS::attackScale, &GS::decayScale, &GS::sustainScale, &GS::releaseScale, &GS::releaseTriggerDecayMs,
    &GS::volumeDb, &GS::pan, &GS::tuneSemitones,
};

// Together the lists name every byte before the reserved part of each record.
static_assert ((std::size (kSettingsIntFields) + std::size (kSettingsFloatFields) + 1) * 4
               == offsetof (IS, reserved));
// The settings check above counts one field beyond its tables (instrumentColour, copied apart in
// snapshotSettings). Here the two group tables alone must span every byte before reserved, so a
// field added without a table entry fails to compile.
static_assert ((std::size (kGroupIntFields) + std::size (kGroupFloatFields)) * 4 == offsetof (GS, reserved));

template <typename Record, typename Fields>
void copyFields (const Fields& fields, const Record& from, Record& to)
{
    // Fields move one at a time, so a reader of the target may see some fields updated and others
    // not yet.
    for (auto field : fields)
        storeRelaxed (to.*field, loadRelaxed (from.*field));
}

template <typename Record, typename Fields>
void copyFiniteFields (const Fields& fields, const Record& from, Record& to)
{
    for (auto field : fields)
    {
        const float value = loadRelaxed (from.*field);
        // NaN or an infinity leaves the target's field at its current value, so a damaged chunk
        // cannot push such a float into the engine.
        if (std::isfinite (value))
            storeRelaxed (to.*field, value);
    }
}

const uint8_t* bytesOf (const juce::MemoryBlock& block) { return static_cast<const uint8_t*> (block.getData()); }
} // namespace

namespace PluginStateBlock
{
void appendPathField (juce::MemoryBlock& destination, const juce::String& instrumentPath)
{
    char field[kMaxPathFieldBytes];
    // The framework cuts before a character that would not fit and counts the zero it writes.
    const size_t used = instrumentPath.copyToUTF8 (field, kMaxPathFieldBytes);
    // Appending exactly used bytes keeps the terminating zero in the chunk; split relies on that
    // zero to find where the path ends.
    destination.append (field, used);
}

void append (juce::MemoryBlock& destination, const juce::String& instrumentPath, const InstrumentSettings& settings,
             int32_t currentGroupIndex, const std::vector<GroupSettings>& groups)
{
    appendPathField (destination, instrumentPath);

    uint8_t record[kInstrumentSettingsBytes];
    // Together with the two counts after it, this fixed-size record makes up the 600-byte header
    // that readHeader reads back.
    writeStoredRecord (settings, record);
    destination.append (record, sizeof (record));

    uint8_t number[4];
    // The count is the vector's size narrowed to 32 bits, written before the index to match the
    // header's field order.
    le::writeI32 (number, (int32_t) groups.size());
    destination.append (number, 4);
    le::writeI32 (number, currentGroupIndex);
    destination.append (number, 4);

    uint8_t groupRecord[kGroupSettingsBytes];
    for (const auto& group : groups)
    {
        writeStoredRecord (group, groupRecord);
        destination.append (groupRecord, sizeof (groupRecord));
    }
}

Split split (const void* data, size_t sizeInBytes)
{
    Split result;
    if (data == nullptr || sizeInBytes == 0)
        return result;

    const auto* bytes = static_cast<const uint8_t*> (data);
    // Trace: "ab", a zero, then three bytes give a two-byte path and a three-byte rest. A zero as
    // the last byte gives an empty rest, which readHeader then rejects.
    const auto* zero = static_cast<const uint8_t*> (std::memchr (bytes, 0, sizeInBytes));
    if (zero == nullptr)
    {
        result.instrumentPath = fromUtf8Bytes (bytes, sizeInBytes);
        result.rest.append (bytes, sizeInBytes);
        return result;
    }

    const size_t pathBytes = (size_t) (zero - bytes);
    result.instrumentPath = fromUtf8Bytes (bytes, pathBytes);
    // The append is skipped when the zero is the final byte, since nothing follows it.
    if (pathBytes + 1 < sizeInBytes)
        result.rest.append (zero + 1, sizeInBytes - pathBytes - 1);
    return result;
}

bool readHeader (const juce::MemoryBlock& rest, PluginStateHeader& out)
{
    if (rest.getSize() < kPluginStateHeaderBytes)
        return false;
    const uint8_t* bytes = bytesOf (rest);
    // Only reached with at least 600 bytes, so the settings record and both counts lie wholly
    // inside the rest.
    readStoredRecord (bytes, rest.getSize(), out.settings);
    out.groupCount = le::readI32 (bytes + offsetof (PluginStateHeader, groupCount));
    out.currentGroupIndex = le::readI32 (bytes + offsetof (PluginStateHeader, currentGroupIndex));
    return true;
}

bool holdsGroupRecords (const juce::MemoryBlock& rest, int32_t groupCount)
{
    if (groupCount < 0)
        return false;
    // 64-bit arithmetic keeps large counts from overflowing. Two groups need 600 + 2 × 580 = 1760
    // bytes, and even a count near 2^31 gives a product well within range.
    const uint64_t needed = kPluginStateHeaderBytes + (uint64_t) kGroupSettingsBytes * (uint64_t) groupCount;
    return (uint64_t) rest.getSize() >= needed;
}

bool readGroupRecord (const juce::MemoryBlock& rest, int index, GroupSettings& out)
{
    if (index < 0)
        return false;
    // Index 1 starts at 600 + 580 = 1180 and must end by byte 1760. The length from start to the
    // end of the rest goes with the pointer.
    const uint64_t start = kPluginStateHeaderBytes + (uint64_t) kGroupSettingsBytes * (uint64_t) index;
    if (start + kGroupSettingsBytes > (uint64_t) rest.getSize())
        return false;
    return readStoredRecord (bytesOf (rest) + start, rest.getSize() - (size_t) start, out);
}
} // namespace PluginStateBlock

void applyRestoredSettingsFields (const InstrumentSettings& saved, InstrumentSettings& target)
{
    copyFields (kRestoredIntFields, saved, target);
    copyFiniteFields (kRestoredFloatFields, saved, target);
}

void applyRestoredGroupRecord (const GroupSettings& saved, GroupSettings& target)
{
    // Copies every group integer except active; comparing member pointers picks that one out.
    for (auto field : kGroupIntFields)
        if (field != &GS::active)
            storeRelaxed (target.*field, loadRelaxed (saved.*field));
    copyFiniteFields (kGroupFloatFields, saved, target);
    // Reserved bytes are copied raw, with no finiteness or field check.
    std::memcpy (target.reserved, saved.reserved, sizeof (target.reserved));
}

InstrumentSettings snapshotSettings (const InstrumentSettings& live)
{
    // Starts from a default record and overwrites every listed field, the colour and the reserved
    // bytes, so no byte before the reserved part keeps its default.
    InstrumentSettings copy;
    copyFields (kSettingsIntFields, live, copy);
    copyFields (kSettingsFloatFields, live, copy);
    storeRelaxed (copy.instrumentColour, loadRelaxed (live.instrumentColour));
    std::memcpy (copy.reserved, live.reserved, sizeof (copy.reserved));
    return copy;
}

GroupSettings snapshotGroupSettings (const GroupSettings& live)
{
    GroupSettings copy;
    copyFields (kGroupIntFields, live, copy);
    copyFields (kGroupFloatFields, live, copy);
    std::memcpy (copy.reserved, live.reserved, sizeof (copy.reserved));
    return copy;
}
