#pragma once

// PluginStateBlock is the processor's state chunk as the host stores it: the instrument path,
// the instrument-wide settings record, the group count, the current group index and one group
// record per group. It has no header and no version; numbers are little-endian and nothing is
// padded. This file holds the chunk's one writer and one reader, and the copies that move
// restored fields into records the audio thread is reading.
//
//   offset 0      path field: UTF-8 path and one zero byte, L = 1 to 4096 bytes
//   offset L      PluginStateHeader (600 bytes): InstrumentSettings, groupCount, currentGroupIndex
//   offset L+600  groupCount GroupSettings records of 580 bytes each

#include "engine/GroupSettings.h"
#include "engine/InstrumentSettings.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct PluginStateHeader
{
    InstrumentSettings settings;
    int32_t groupCount;
    int32_t currentGroupIndex;    // -1: no current group
};

constexpr size_t kPluginStateHeaderBytes = 600;

static_assert (sizeof (PluginStateHeader) == kPluginStateHeaderBytes);
static_assert (std::is_trivially_copyable_v<PluginStateHeader>);
static_assert (std::is_standard_layout_v<PluginStateHeader>);
static_assert (offsetof (PluginStateHeader, settings) == 0);
static_assert (offsetof (PluginStateHeader, groupCount) == 592);
static_assert (offsetof (PluginStateHeader, currentGroupIndex) == 596);

namespace PluginStateBlock
{
// The path field holds at most this many bytes, its zero included.
constexpr size_t kMaxPathFieldBytes = 4096;

// ---- Writing ---------------------------------------------------------------------------------

// Appends the path field: the path's UTF-8 text cut before a character that would not fit in
// 4095 bytes, then one zero byte. An empty path gives the zero byte alone.
void appendPathField (juce::MemoryBlock& destination, const juce::String& instrumentPath);

// Appends the whole chunk.
void append (juce::MemoryBlock& destination, const juce::String& instrumentPath, const InstrumentSettings& settings,
             int32_t currentGroupIndex, const std::vector<GroupSettings>& groups);

// ---- Reading ---------------------------------------------------------------------------------

struct Split
{
    juce::String instrumentPath;   // decoded leniently: damaged UTF-8 never asserts or over-reads
    juce::MemoryBlock rest;        // everything after the path's zero byte
};

// The path runs to the chunk's first zero byte; the rest follows it. A chunk without any zero
// byte is all path and its rest is the whole chunk. Null or empty data gives an empty path.
Split split (const void* data, size_t sizeInBytes);

// The header at the start of the rest; false (out untouched) when the rest is shorter.
bool readHeader (const juce::MemoryBlock& rest, PluginStateHeader& out);

// Whether the rest holds every one of groupCount group records (false for a negative count).
bool holdsGroupRecords (const juce::MemoryBlock& rest, int32_t groupCount);

// Group record i of the rest; false (out untouched) when the rest does not hold all of it.
bool readGroupRecord (const juce::MemoryBlock& rest, int index, GroupSettings& out);
} // namespace PluginStateBlock

// ---- Moving records between the chunk and live engine records --------------------------------
// Live records are read by the audio thread and written in place by other threads, so these
// copy field by field with whole relaxed loads and stores.

// The fields a restore applies: interpolation through lfoDepth, the velocity floor and ceiling,
// the filter type and cutoff, and distortionEnabled through reverbMix. Buffer size, sample format,
// streaming, voice count, effect depth, colour, clipping and the reserved bytes stay as they are.
// A saved float that is not finite leaves its field unchanged.
void applyRestoredSettingsFields (const InstrumentSettings& saved, InstrumentSettings& target);

// The whole group record, reserved bytes included, except the active flag: that flag mirrors the
// engine's active list, which only the engine changes (MInstrument::activateGroup sets it). A
// saved float that is not finite leaves its field unchanged. Integer fields go in as saved: the
// engine reads every one of them defensively (a bus beyond 15 plays on pair 0, a controller
// beyond 127 never matches).
void applyRestoredGroupRecord (const GroupSettings& saved, GroupSettings& target);

// Copies of live records for saving, each field read whole.
InstrumentSettings snapshotSettings (const InstrumentSettings& live);
GroupSettings snapshotGroupSettings (const GroupSettings& live);
