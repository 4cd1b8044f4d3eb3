#pragma once

// GroupSettings is the per-group settings record: 580 bytes, little-endian, stored raw in
// instrument files and in the plug-in state, and the first member of MGroup. It holds values
// only; MGroup and its zones derive coefficients from it (MGroup::recalculate).
//
// Host parameters, the editor, MIDI controllers and state restores write fields in place while
// the audio thread reads them; each field is an aligned 32-bit value, read and written whole.

#include "engine/StoredRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// When a group joins the active list (the fields stay int32: stored records may hold anything).
enum class GroupActivation : int32_t { always = 0, channel = 1, note = 2, controller = 3, program = 4, manual = 5 };

// Which zones of a key/velocity cell a note plays.
enum class ZoneSelection : int32_t { stack = 0, roundRobin = 1, randomRobin = 2, totalRandom = 3 };

constexpr int32_t toInt (GroupActivation v) { return (int32_t) v; }
constexpr int32_t toInt (ZoneSelection v) { return (int32_t) v; }

struct GroupSettings
{
    int32_t activationMode;          // GroupActivation
    int32_t activationChannel;       // MIDI channel 0-15 (mode channel); also tags the voices started
    int32_t activationNote;          // key-switch note (mode note)
    int32_t activationController;    // controller number (mode controller)
    int32_t activationControllerLow; // lowest controller value that activates
    int32_t activationControllerHigh;
    int32_t activationProgram;       // program number (mode program)
    int32_t zoneSelection;           // ZoneSelection
    float attackScale;               // multiplies every zone's attack time
    float decayScale;                // multiplies every zone's decay time
    float sustainScale;              // adds (sustainScale - 1) x 30 dB to every zone's sustain
    float releaseScale;              // multiplies every zone's release time
    int32_t keyLow;                  // keys the group answers, inclusive
    int32_t keyHigh;
    int32_t velocityHigh;            // velocities the group answers, inclusive; high stored first
    int32_t velocityLow;
    int32_t releaseTrigger;          // flag: zones start at note-off instead of note-on
    float releaseTriggerDecayMs;     // release-trigger velocity falls to 0 over this hold time; 0 = never
    float volumeDb;                  // added to every zone's volume; <= -30 silences the group
    int32_t disabled;                // flag: deactivated at every MIDI event
    int32_t outputBus;               // stereo output pair 0-15
    float pan;                       // -1..1, added to every zone's pan
    int32_t active;                  // flag mirroring membership of the engine's active list
    float tuneSemitones;             // added to every zone's pitch when a voice starts
    uint8_t reserved[484];           // no reader; written back unchanged

    // The defaults of a new group: all zero except these.
    static GroupSettings makeDefault() noexcept
    {
        GroupSettings s;
        std::memset (&s, 0, sizeof (s));
        s.activationController = 1;
        s.attackScale = s.decayScale = s.sustainScale = s.releaseScale = 1.0f;
        s.keyHigh = 127;
        s.velocityHigh = 127;
        return s;
    }
};

constexpr size_t kGroupSettingsBytes = 580;

static_assert (sizeof (GroupSettings) == kGroupSettingsBytes);
static_assert (std::is_trivially_copyable_v<GroupSettings>);
static_assert (std::is_standard_layout_v<GroupSettings>);
static_assert (offsetof (GroupSettings, activationMode) == 0);
static_assert (offsetof (GroupSettings, activationChannel) == 4);
static_assert (offsetof (GroupSettings, activationNote) == 8);
static_assert (offsetof (GroupSettings, activationController) == 12);
static_assert (offsetof (GroupSettings, activationControllerLow) == 16);
static_assert (offsetof (GroupSettings, activationControllerHigh) == 20);
static_assert (offsetof (GroupSettings, activationProgram) == 24);
static_assert (offsetof (GroupSettings, zoneSelection) == 28);
static_assert (offsetof (GroupSettings, attackScale) == 32);
static_assert (offsetof (GroupSettings, decayScale) == 36);
static_assert (offsetof (GroupSettings, sustainScale) == 40);
static_assert (offsetof (GroupSettings, releaseScale) == 44);
static_assert (offsetof (GroupSettings, keyLow) == 48);
static_assert (offsetof (GroupSettings, keyHigh) == 52);
static_assert (offsetof (GroupSettings, velocityHigh) == 56);
static_assert (offsetof (GroupSettings, velocityLow) == 60);
static_assert (offsetof (GroupSettings, releaseTrigger) == 64);
static_assert (offsetof (GroupSettings, releaseTriggerDecayMs) == 68);
static_assert (offsetof (GroupSettings, volumeDb) == 72);
static_assert (offsetof (GroupSettings, disabled) == 76);
static_assert (offsetof (GroupSettings, outputBus) == 80);
static_assert (offsetof (GroupSettings, pan) == 84);
static_assert (offsetof (GroupSettings, active) == 88);
static_assert (offsetof (GroupSettings, tuneSemitones) == 92);
static_assert (offsetof (GroupSettings, reserved) == 96);

// Read and written by readStoredRecord / writeStoredRecord (StoredRecord.h).
