#pragma once

// ZoneSettings is the per-zone settings record: 608 bytes, little-endian, stored raw in
// instrument files (one per zone) and the first member of MZone. It holds values only; MZone
// derives the envelope, level and pan coefficients from it (MZone::recalculate).
//
// All frame positions count sample frames of the zone's sample file from 0.

#include "engine/StoredRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// How a voice treats the end of its zone (the field stays int32: stored records may hold anything).
//   off:     plays to endFrame; note-off releases it.
//   oneShot: note-off does not release it; a release time of 0 ends it at once when released.
//   loop:    wraps from loopEndFrame to loopStartFrame for as long as the voice lives.
enum class LoopMode : int32_t { off = 0, oneShot = 1, loop = 2 };

constexpr int32_t toInt (LoopMode v) { return (int32_t) v; }

struct ZoneSettings
{
    int32_t rootKey;          // key at which the sample plays at its own pitch
    int32_t keyLow;           // keys, inclusive
    int32_t keyHigh;
    int32_t velocityHigh;     // velocities, inclusive; high stored first
    int32_t velocityLow;
    int32_t loopMode;         // LoopMode
    uint64_t startFrame;      // first frame played
    uint64_t endFrame;        // a voice stops when its position reaches this frame
    uint64_t loopStartFrame;  // first frame of the loop
    uint64_t loopEndFrame;    // end of the loop, exclusive: the position wraps on reaching it
    float volumeDb;
    float pan;                // -1 (left) .. 1 (right)
    float attackMs;
    float decayMs;
    float sustainDb;          // capped at 0 dB after the group's scale
    float releaseMs;
    float fineTuneCents;
    int32_t fixedPitch;       // flag: the played key does not change the pitch
    int32_t ignoreVelocity;   // flag: velocity gain 1
    int32_t exclusiveGroup;   // non-zero: starting this zone fast-releases the voices of the same id
    uint8_t reserved[512];    // no reader
};

constexpr size_t kZoneSettingsBytes = 608;

static_assert (sizeof (ZoneSettings) == kZoneSettingsBytes);
static_assert (std::is_trivially_copyable_v<ZoneSettings>);
static_assert (std::is_standard_layout_v<ZoneSettings>);
static_assert (offsetof (ZoneSettings, rootKey) == 0);
static_assert (offsetof (ZoneSettings, keyLow) == 4);
static_assert (offsetof (ZoneSettings, keyHigh) == 8);
static_assert (offsetof (ZoneSettings, velocityHigh) == 12);
static_assert (offsetof (ZoneSettings, velocityLow) == 16);
static_assert (offsetof (ZoneSettings, loopMode) == 20);
static_assert (offsetof (ZoneSettings, startFrame) == 24);
static_assert (offsetof (ZoneSettings, endFrame) == 32);
static_assert (offsetof (ZoneSettings, loopStartFrame) == 40);
static_assert (offsetof (ZoneSettings, loopEndFrame) == 48);
static_assert (offsetof (ZoneSettings, volumeDb) == 56);
static_assert (offsetof (ZoneSettings, pan) == 60);
static_assert (offsetof (ZoneSettings, attackMs) == 64);
static_assert (offsetof (ZoneSettings, decayMs) == 68);
static_assert (offsetof (ZoneSettings, sustainDb) == 72);
static_assert (offsetof (ZoneSettings, releaseMs) == 76);
static_assert (offsetof (ZoneSettings, fineTuneCents) == 80);
static_assert (offsetof (ZoneSettings, fixedPitch) == 84);
static_assert (offsetof (ZoneSettings, ignoreVelocity) == 88);
static_assert (offsetof (ZoneSettings, exclusiveGroup) == 92);
static_assert (offsetof (ZoneSettings, reserved) == 96);

// Read and written by readStoredRecord / writeStoredRecord (StoredRecord.h).
