#pragma once

// InstrumentSettings is the instrument-wide settings record: 592 bytes, little-endian, stored raw
// in instrument files and in the plug-in state. It holds values only; MInstrument derives gains,
// the LFO, the instrument filter and the effect settings from it (MInstrument::applySettings).
//
// Several threads write fields in place while the audio thread reads them (host parameters, the
// editor, MIDI controllers, state restores). Code that shares a field across threads reads and
// writes it whole through loadRelaxed / storeRelaxed (RelaxedAccess.h).

#include "engine/RelaxedAccess.h"
#include "engine/StoredRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// ---- Enumerations of the int32 fields ------------------------------------------------------
// The fields stay plain int32 because stored records may hold any value; these name the ones
// the engine understands.

enum class InterpolationMode : int32_t { low = 0, mid = 1, high = 2 };  // linear, cubic, optimal 4-point
enum class VelocityCurve : int32_t { normal = 0, weak = 1, strong = 2 };
enum class VoiceMode : int32_t { poly = 0, mono = 1, legato = 2 };
enum class LfoShape : int32_t { triangle = 0, sine = 1, saw = 2, square = 3, exponent = 4 };
enum class LfoTarget : int32_t { none = 0, pitch = 1, expression = 2, pan = 3 };
enum class ModSource : int32_t { none = 0, modWheel = 1, afterTouch = 2, velocity = 3 };
enum class FilterType : int32_t { none = 0, lowPass = 1, highPass = 2 };

constexpr int32_t toInt (InterpolationMode v) { return (int32_t) v; }
constexpr int32_t toInt (VelocityCurve v) { return (int32_t) v; }
constexpr int32_t toInt (VoiceMode v) { return (int32_t) v; }
constexpr int32_t toInt (LfoShape v) { return (int32_t) v; }
constexpr int32_t toInt (LfoTarget v) { return (int32_t) v; }
constexpr int32_t toInt (ModSource v) { return (int32_t) v; }
constexpr int32_t toInt (FilterType v) { return (int32_t) v; }

// ---- The record ----------------------------------------------------------------------------

struct InstrumentSettings
{
    // The four leading pairs hold an active value and the value the next instrument load makes
    // active (MInstrument::applyPendingEngineSettings); nothing else changes the active ones.
    int32_t bufferFrames;         // frames of each streaming half buffer and zone preload
    int32_t bufferFramesNext;
    int32_t use16Bit;             // flag: sample data as int16 (0: float)
    int32_t use16BitNext;
    int32_t streaming;            // flag: preload + disk streaming (0: whole samples in memory)
    int32_t streamingNext;
    int32_t voiceCount;           // voices in the pool, at least 1
    int32_t voiceCountNext;

    int32_t interpolation;        // InterpolationMode
    int32_t velocityCurve;        // VelocityCurve
    int32_t voiceMode;            // VoiceMode
    float glideTimeMs;            // Mono and Legato glide
    float volumeDb;               // master volume
    float pan;                    // master pan -1..1; the Pan LFO target overwrites it per sample
    int32_t lfoShape;             // LfoShape
    int32_t lfoTarget;            // LfoTarget
    int32_t modSource;            // ModSource: which MIDI input writes lfoDepth
    float lfoRateHz;
    float lfoDepth;               // 0..1
    float effectDepth;            // 0..1, controller 91; no sound processing reads it
    int32_t velocityFloorDb;      // voice gain at velocity-curve value 0
    int32_t velocityCeilingDb;    // span: gain at curve value 1 is floor + |ceiling + floor| dB
    int32_t reserved88;           // stored and copied, never read
    int32_t filterType;           // FilterType of the instrument filter on output pair 0
    float filterCutoff;           // 0..1 -> 20 + 19980 x value Hz, whole hertz
    uint32_t instrumentColour;    // ARGB of the player panel and the loading overlay
    int32_t clipOutput;           // flag: clip every output channel to [-1, 1]
    int32_t distortionEnabled;
    float distortionDrive;
    float distortionGain;
    float distortionMix;
    int32_t fixedVelocity;        // 1..127 replaces the played velocity; anything else: played
    int32_t cabinetEnabled;
    int32_t delaySyncRight;       // tempo-sync division 0..13 (0 = delayTime)
    int32_t delayEnabled;
    float delayTime;              // seconds
    int32_t delaySyncLeft;
    float delayFeedback;
    float delayMix;
    int32_t chorusEnabled;
    float chorusFrequency;        // Hz
    float chorusMod;
    float chorusMix;
    int32_t reverbEnabled;
    float reverbSize;
    float reverbDamping;
    float reverbWidth;
    float reverbMix;              // wet level; dry = 1 - wet
    uint8_t reserved[400];        // written with the record, never read
};

constexpr size_t kInstrumentSettingsBytes = 592;

static_assert (sizeof (InstrumentSettings) == kInstrumentSettingsBytes);
static_assert (std::is_trivially_copyable_v<InstrumentSettings>);
static_assert (std::is_standard_layout_v<InstrumentSettings>);
static_assert (offsetof (InstrumentSettings, bufferFrames) == 0);
static_assert (offsetof (InstrumentSettings, bufferFramesNext) == 4);
static_assert (offsetof (InstrumentSettings, use16Bit) == 8);
static_assert (offsetof (InstrumentSettings, use16BitNext) == 12);
static_assert (offsetof (InstrumentSettings, streaming) == 16);
static_assert (offsetof (InstrumentSettings, streamingNext) == 20);
static_assert (offsetof (InstrumentSettings, voiceCount) == 24);
static_assert (offsetof (InstrumentSettings, voiceCountNext) == 28);
static_assert (offsetof (InstrumentSettings, interpolation) == 32);
static_assert (offsetof (InstrumentSettings, velocityCurve) == 36);
static_assert (offsetof (InstrumentSettings, voiceMode) == 40);
static_assert (offsetof (InstrumentSettings, glideTimeMs) == 44);
static_assert (offsetof (InstrumentSettings, volumeDb) == 48);
static_assert (offsetof (InstrumentSettings, pan) == 52);
static_assert (offsetof (InstrumentSettings, lfoShape) == 56);
static_assert (offsetof (InstrumentSettings, lfoTarget) == 60);
static_assert (offsetof (InstrumentSettings, modSource) == 64);
static_assert (offsetof (InstrumentSettings, lfoRateHz) == 68);
static_assert (offsetof (InstrumentSettings, lfoDepth) == 72);
static_assert (offsetof (InstrumentSettings, effectDepth) == 76);
static_assert (offsetof (InstrumentSettings, velocityFloorDb) == 80);
static_assert (offsetof (InstrumentSettings, velocityCeilingDb) == 84);
static_assert (offsetof (InstrumentSettings, reserved88) == 88);
static_assert (offsetof (InstrumentSettings, filterType) == 92);
static_assert (offsetof (InstrumentSettings, filterCutoff) == 96);
static_assert (offsetof (InstrumentSettings, instrumentColour) == 100);
static_assert (offsetof (InstrumentSettings, clipOutput) == 104);
static_assert (offsetof (InstrumentSettings, distortionEnabled) == 108);
static_assert (offsetof (InstrumentSettings, distortionDrive) == 112);
static_assert (offsetof (InstrumentSettings, distortionGain) == 116);
static_assert (offsetof (InstrumentSettings, distortionMix) == 120);
static_assert (offsetof (InstrumentSettings, fixedVelocity) == 124);
static_assert (offsetof (InstrumentSettings, cabinetEnabled) == 128);
static_assert (offsetof (InstrumentSettings, delaySyncRight) == 132);
static_assert (offsetof (InstrumentSettings, delayEnabled) == 136);
static_assert (offsetof (InstrumentSettings, delayTime) == 140);
static_assert (offsetof (InstrumentSettings, delaySyncLeft) == 144);
static_assert (offsetof (InstrumentSettings, delayFeedback) == 148);
static_assert (offsetof (InstrumentSettings, delayMix) == 152);
static_assert (offsetof (InstrumentSettings, chorusEnabled) == 156);
static_assert (offsetof (InstrumentSettings, chorusFrequency) == 160);
static_assert (offsetof (InstrumentSettings, chorusMod) == 164);
static_assert (offsetof (InstrumentSettings, chorusMix) == 168);
static_assert (offsetof (InstrumentSettings, reverbEnabled) == 172);
static_assert (offsetof (InstrumentSettings, reverbSize) == 176);
static_assert (offsetof (InstrumentSettings, reverbDamping) == 180);
static_assert (offsetof (InstrumentSettings, reverbWidth) == 184);
static_assert (offsetof (InstrumentSettings, reverbMix) == 188);
static_assert (offsetof (InstrumentSettings, reserved) == 192);

// Read and written by readStoredRecord / writeStoredRecord (StoredRecord.h), nothing else.

// The settings fields a new instrument starts with; every other field keeps its value (after the
// engine's construction: the stream and voice pairs, everything else zero).
inline void writeDefaultSettingsFields (InstrumentSettings& s) noexcept
{
    s.interpolation = toInt (InterpolationMode::high);
    s.velocityCurve = toInt (VelocityCurve::normal);
    s.volumeDb = 0.0f;
    s.pan = 0.0f;
    s.lfoShape = toInt (LfoShape::triangle);
    s.lfoTarget = toInt (LfoTarget::pitch);
    s.modSource = toInt (ModSource::modWheel);
    s.lfoRateHz = 3.0f;
    s.lfoDepth = 0.0f;
    s.effectDepth = 0.0f;
    s.velocityFloorDb = -48;
    s.velocityCeilingDb = 0;
    s.clipOutput = 1;
    s.distortionDrive = 1.0f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.5f;
    s.delayTime = 0.25f;
    s.delayFeedback = 0.01f;
    s.delayMix = 0.5f;
    s.chorusFrequency = 0.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    s.reverbSize = 0.6f;
    s.reverbDamping = 1.0f;
    s.reverbWidth = 0.7f;
    s.reverbMix = 0.5f;
}
