#include "engine/MVoice.h"

#include "engine/EngineMath.h"
#include "engine/InstrumentSettings.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MZone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The attack aims at 1/0.63 and stops at 1; the release aims at -0.37/0.63 and stops at 0. Both
// therefore reach their end in just under one time constant (ln(1/0.37)), so the set times are
// the times to full level and to silence.
constexpr float kAttackAim = 1.5873016f;
constexpr float kReleaseAimBelowZero = 0.5873016f;
// One-pole coefficient of 1 ms at 44.1 kHz, used at every rate: a fast release from full level
// lasts 44 samples.
constexpr float kFastReleaseCoef = 0.02242f;
// Per-sample step of the gain slew: the single-precision 0.01 widened to double.
constexpr double kGainSlewStep = (double) 0.01f;
// Positions at or beyond this read the sample's last frame; keeps the conversion to a frame
// index defined for any position, including damaged (huge or non-finite) ones.
constexpr double kLargestIndexedPosition = 4.0e18;

constexpr float kInt16Scale = 1.0f / 32768.0f;

inline float sampleToFloat (int16_t s) noexcept { return (float) s * kInt16Scale; }
inline float sampleToFloat (float s) noexcept { return s; }

inline float interpolateByMode (int mode, float f, float xm1, float x0, float x1, float x2) noexcept
{
    switch (mode)
    {
        case 2: return interpolateOptimal (f, xm1, x0, x1, x2);
        case 1: return interpolateCubic (f, xm1, x0, x1, x2);
        case 0: return interpolateLinear (f, xm1, x0, x1, x2);
        default: return 0.0f;
    }
}

inline void slewGain (double& gain, double target) noexcept
{
    if (std::fabs (gain - target) < kGainSlewStep)
        gain = target;
    else
        gain += gain < target ? kGainSlewStep : -kGainSlewStep;
}

// NaN and negative positions read frame 0, huge ones the last frame.
inline double indexablePosition (double p) noexcept
{
    if (! (p >= 0.0))
        return 0.0;
    return p < kLargestIndexedPosition ? p : kLargestIndexedPosition;
}
} // namespace

MVoice::MVoice() = default;

MVoice::~MVoice() = default;

// ---- Starting -----------------------------------------------------------------------------

bool MVoice::start (MZone* newZone, uint8_t newNote, uint8_t velocity, uint8_t newChannel)
{
    if (newZone == nullptr || newZone->engine == nullptr)
        return false;

    if (stealPending)
    {
        pendingZone = newZone;
        pendingNote = newNote;
        pendingVelocity = velocity;
        pendingChannel = newChannel;
        return false;
    }

    lastFrameLeft = lastFrameRight = 0.0f;

    MInstrument* owner = newZone->engine;
    const InstrumentSettings& s = owner->settings;
    const bool wasActive = loadRelaxed (active);
    const float engineRate = owner->getSampleRate();

    if (! wasActive)
    {
        zone = newZone;
        engine = owner;
        mono = newZone->mono;
        streaming = loadRelaxed (s.streaming) != 0;
        halfFrames = loadRelaxed (s.bufferFrames);
        use16Bit = loadRelaxed (s.use16Bit) != 0;
        interpolation = loadRelaxed (s.interpolation);
        takeZoneMemory();

        const ZoneSettings& z = newZone->settings;
        position = (double) z.startFrame;
        envelope = 0.0f;
        storeRelaxed (fastReleasing, false);
        increment = 1.0;
        storeRelaxed (releasing, false);
        attacking = true;
        note = startNote = newNote;
        glideRatio = 1.0f;

        const float rateRatio = (float) newZone->getFileSampleRate() / engineRate;

        // The span is the absolute value of the sum of ceiling and floor (not their difference):
        // with the defaults (-48, 0) the curve's 0 gives -48 dB and its 1 gives 0 dB.
        const float curve = velocityCurveValue (loadRelaxed (s.velocityCurve), velocity);
        const int64_t floorDb = loadRelaxed (s.velocityFloorDb);
        const int64_t span = std::llabs ((int64_t) loadRelaxed (s.velocityCeilingDb) + floorDb);
        velocityGain = decibelsToGain (curve * (float) span + (float) floorDb);

        // The gains start at their targets: no fade-in.
        const float volume = loadRelaxed (newZone->volumeGain);
        gainLeft = (double) (loadRelaxed (newZone->panLeft) * volume * velocityGain);
        gainRight = (double) (loadRelaxed (newZone->panRight) * volume * velocityGain);

        const float groupTune = newZone->group != nullptr ? loadRelaxed (newZone->group->settings.tuneSemitones) : 0.0f;
        float semitones = (groupTune * 100.0f + z.fineTuneCents) / 100.0f;
        if (z.fixedPitch == 0)
            semitones += (float) ((int64_t) newNote - (int64_t) z.rootKey);
        baseIncrement = (double) (semitonesToRatio (semitones) * rateRatio);

        // Ignoring velocity moves the gains to the full level at the slew rate.
        if (z.ignoreVelocity != 0)
            velocityGain = 1.0f;
    }

    const int32_t voiceMode = loadRelaxed (s.voiceMode);
    const bool glides = voiceMode == toInt (VoiceMode::mono) || voiceMode == toInt (VoiceMode::legato);
    glideTimeMs = glides ? loadRelaxed (s.glideTimeMs) : 0.0f;

    if (wasActive)
    {
        // Legato retune: same zone, position, envelope and gains; the pitch glides to the new key.
        glideTarget = semitonesToRatio ((float) ((int) newNote - (int) startNote));
        note = newNote;
    }
    else
    {
        glideRatio = semitonesToRatio ((float) (owner->getLastNote() - (int) newNote));
        glideTarget = 1.0f;
    }

    if (glideTimeMs > 0.0f)
        glideStep = (glideTarget - glideRatio) / (glideTimeMs * engineRate / 1000.0f);
    else
        glideRatio = glideTarget;

    if (! glides)
        glideRatio = glideTarget = 1.0f;

    updatePitch();

    channel = newChannel;
    storeRelaxed (active, true);
    storeRelaxed (releasing, false);
    sustained = false;
    return true;
}

void MVoice::takeZoneMemory() noexcept
{
    int16Frames = zone->getInt16Data();
    floatFrames = int16Frames == nullptr ? zone->getFloatData() : nullptr;
    memoryFrames = (int16Frames != nullptr || floatFrames != nullptr) ? zone->getMemoryFrames() : 0;
    memoryChannels = zone->getNumChannels() == 2 ? 2 : 1;
}

// ---- Rendering ----------------------------------------------------------------------------

bool MVoice::render (float& left, float& right)
{
    if (! loadRelaxed (active))
        return false;

    float l = 0.0f, r = 0.0f;
    getInterpolatedFrame (position, l, r);

    // May kill the voice; a kill may start a waiting note on it, which then contributes silence
    // (its envelope starts from 0) and carries on from here.
    stepEnvelope();
    if (! loadRelaxed (active))
        return false;

    l *= envelope;
    r *= envelope;

    const MZone* z = zone;
    const float volume = loadRelaxed (z->volumeGain);
    slewGain (gainLeft, (double) (volume * loadRelaxed (z->panLeft) * velocityGain));
    slewGain (gainRight, (double) (volume * loadRelaxed (z->panRight) * velocityGain));
    left = (float) ((double) l * gainLeft);
    right = (float) ((double) r * gainRight);

    // A detune from the pitch LFO is removed once more after the depth has gone to 0.
    bool pitchMoves = engine->isPitchChanging() || loadRelaxed (engine->settings.lfoDepth) > 0.0f || lfoDetuneApplied;
    if (glideTimeMs > 0.0f)
    {
        if (std::fabs (glideStep) > std::fabs (glideTarget - glideRatio))
            glideRatio = glideTarget;
        else
            glideRatio += glideStep;
        pitchMoves = true;
    }
    if (pitchMoves)
        updatePitch();

    const ZoneSettings& zs = z->settings;
    double p = position + increment;
    if (loadRelaxed (zs.loopMode) == toInt (LoopMode::loop))
    {
        const double loopEnd = (double) loadRelaxed (zs.loopEndFrame);
        if (p - loopEnd >= 0.0)
            p = (double) loadRelaxed (zs.loopStartFrame) + (p - loopEnd);
    }
    position = p;

    // Written so that a non-finite position (damaged tuning) also ends the note.
    if (! (position < (double) loadRelaxed (zs.endFrame)))
        kill();

    return loadRelaxed (active);
}

void MVoice::stepEnvelope()
{
    if (loadRelaxed (releasing))
    {
        const float zoneRelease = loadRelaxed (zone->releaseCoef);
        if (zoneRelease == 0.0f)
            envelope = 0.0f;
        const float coef = (stealPending || loadRelaxed (fastReleasing)) ? kFastReleaseCoef : zoneRelease;
        envelope -= (envelope + kReleaseAimBelowZero) * coef;
        if (envelope <= 0.0f)
            kill();
    }
    else if (attacking)
    {
        envelope += (kAttackAim - envelope) * loadRelaxed (zone->attackCoef);
        if (envelope > 1.0f)
        {
            envelope = 1.0f;
            attacking = false;
        }
    }
    else
    {
        const float decay = loadRelaxed (zone->decayCoef);
        if (decay != 0.0f)
            envelope += (loadRelaxed (zone->sustainLevel) - envelope) * decay;
    }
}

void MVoice::updatePitch()
{
    float ratio = engine->getPitchRatio() * glideRatio;
    lfoDetuneApplied = false;
    if (loadRelaxed (engine->settings.lfoTarget) == toInt (LfoTarget::pitch))
    {
        const float semitones = engine->getLfoModulation();
        ratio *= semitonesToRatio (semitones);
        lfoDetuneApplied = semitones != 0.0f;
    }
    increment = (double) ((float) baseIncrement * ratio);
}

// ---- Frames -------------------------------------------------------------------------------

template <typename Sample, int Channels>
void MVoice::interpolateFromMemory (const Sample* frames, uint64_t b, float frac, float& left, float& right) const noexcept
{
    const Sample* p = frames + (b - 1) * Channels;
    left = interpolateByMode (interpolation, frac, sampleToFloat (p[0]), sampleToFloat (p[Channels]),
                              sampleToFloat (p[2 * Channels]), sampleToFloat (p[3 * Channels]));
    if constexpr (Channels == 2)
        right = interpolateByMode (interpolation, frac, sampleToFloat (p[1]), sampleToFloat (p[3]),
                                   sampleToFloat (p[5]), sampleToFloat (p[7]));
    else
        right = left;
}

void MVoice::interpolateThroughGetFrame (uint64_t b, float frac, float& left, float& right)
{
    float xm1L = 0.0f, xm1R = 0.0f, x0L, x0R, x1L, x1R, x2L, x2R;
    if (b >= 1)
        getFrame (b - 1, xm1L, xm1R, false);
    getFrame (b, x0L, x0R, false);
    getFrame (b + 1, x1L, x1R, false);
    getFrame (b + 2, x2L, x2R, false);

    left = interpolateByMode (interpolation, frac, xm1L, x0L, x1L, x2L);
    right = mono ? left : interpolateByMode (interpolation, frac, xm1R, x0R, x1R, x2R);
}

void MVoice::getInterpolatedFrame (double atPosition, float& left, float& right)
{
    const double p = indexablePosition (atPosition);
    const auto b = (uint64_t) p;
    const double frac = p - (double) b;

    if (frac == 0.0)
    {
        getFrame (b, left, right, false);
        return;
    }

    // Inside the sample all four neighbours exist: read them straight from memory.
    if (b >= 1 && b + 2 < memoryFrames)
    {
        if (int16Frames != nullptr)
        {
            if (memoryChannels == 2)
                interpolateFromMemory<int16_t, 2> (int16Frames, b, (float) frac, left, right);
            else
                interpolateFromMemory<int16_t, 1> (int16Frames, b, (float) frac, left, right);
        }
        else
        {
            if (memoryChannels == 2)
                interpolateFromMemory<float, 2> (floatFrames, b, (float) frac, left, right);
            else
                interpolateFromMemory<float, 1> (floatFrames, b, (float) frac, left, right);
        }
        if (mono)
            right = left;
        return;
    }

    interpolateThroughGetFrame (b, (float) frac, left, right);
}

void MVoice::getStreamedInterpolatedFrame (double atPosition, float& left, float& right)
{
    const double p = indexablePosition (atPosition);
    const auto whole = (uint64_t) p;
    const double frac = p - (double) whole;
    const uint64_t half = halfFrames > 0 ? (uint64_t) halfFrames : 1;
    const uint64_t b = whole % half;

    if (frac == 0.0)
    {
        getFrame (b, left, right, false);
        return;
    }

    // Neighbours before the half come from the carried frame; neighbours past its end only
    // from the start of the other half (never past the end of the half being read).
    float xm1L = lastFrameLeft, xm1R = lastFrameRight, x0L, x0R, x1L, x1R, x2L, x2R;
    if (b >= 1)
        getFrame (b - 1, xm1L, xm1R, false);
    getFrame (b, x0L, x0R, false);
    if (b + 1 < half)
        getFrame (b + 1, x1L, x1R, false);
    else
        getFrame (0, x1L, x1R, true);
    if (b + 2 < half)
        getFrame (b + 2, x2L, x2R, false);
    else
        getFrame (std::min<uint64_t> (b + 2 - half, half - 1), x2L, x2R, true);

    left = interpolateByMode (interpolation, (float) frac, xm1L, x0L, x1L, x2L);
    right = mono ? left : interpolateByMode (interpolation, (float) frac, xm1R, x0R, x1R, x2R);
}

void MVoice::getFrame (uint64_t index, float& left, float& right, bool)
{
    zone->getFrame (index, left, right);
}

// ---- Release, kill, steal -----------------------------------------------------------------

void MVoice::release()
{
    if (loadRelaxed (active))
        storeRelaxed (releasing, true);
}

void MVoice::fastRelease()
{
    if (loadRelaxed (active))
    {
        storeRelaxed (fastReleasing, true);
        storeRelaxed (releasing, true);
    }
}

void MVoice::kill()
{
    storeRelaxed (active, false);
    storeRelaxed (fastReleasing, false);
    if (stealPending)
    {
        stealPending = false;
        if (pendingZone != nullptr)
            start (pendingZone, pendingNote, pendingVelocity, pendingChannel);
    }
}

void MVoice::steal()
{
    if (! loadRelaxed (active))
        return;

    if (stealPending)
    {
        kill();
        return;
    }
    stealPending = true;
    release();
}

void MVoice::clearPendingNote()
{
    stealPending = false;
    pendingZone = nullptr;
}

// ---- Accessors ----------------------------------------------------------------------------

MZone* MVoice::getZone() const { return zone; }
bool MVoice::isActive() const { return loadRelaxed (active); }
bool MVoice::isReleasing() const { return loadRelaxed (releasing); }
uint8_t MVoice::getNote() const { return note; }
uint8_t MVoice::getChannel() const { return channel; }
double MVoice::getStartTime() const { return startTime; }
void MVoice::setStartTime (double ms) { startTime = ms; }
bool MVoice::isSustained() const { return sustained; }
void MVoice::setSustained (bool shouldBeSustained) { sustained = shouldBeSustained; }

bool MVoice::matchesPendingNote (uint8_t key, uint8_t channel1to16) const
{
    return stealPending && key == pendingNote && (channel1to16 == pendingChannel || pendingChannel == 0);
}
