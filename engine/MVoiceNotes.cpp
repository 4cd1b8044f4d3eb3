// The note half of MVoice: starting and retuning notes, the pitch they start at, release, kill,
// steal and the accessors. The render loops are in MVoice.cpp.

#include "engine/MVoice.h"
#include "engine/MVoiceKernels.h"

#include "engine/EngineMath.h"
#include "engine/InstrumentSettings.h"
#include "engine/MGroup.h"
#include "engine/MZone.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// The velocity gain's range in dB: far below hearing up to a gain of about 250.
constexpr float kVelocityDbLowest = -200.0f;
constexpr float kVelocityDbHighest = 48.0f;
} // namespace

// ---- Starting -----------------------------------------------------------------------------

bool MVoice::start (MZone* newZone, uint8_t newNote, uint8_t velocity, uint8_t newChannel,
                    const NoteStartRecord& startValues)
{
    if (newZone == nullptr)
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

    engineValues = &startValues;
    const InstrumentSettings& s = *startValues.settings;
    const bool wasActive = loadRelaxed (active);
    const float engineRate = loadRelaxed (startValues.sampleRate);

    if (! wasActive)
    {
        zone = newZone;
        mono = newZone->mono;
        streaming = loadRelaxed (s.streaming) != 0;
        halfFrames = loadRelaxed (s.bufferFrames);
        use16Bit = loadRelaxed (s.use16Bit) != 0;
        interpolation = loadRelaxed (s.interpolation);
        takeZoneLayout();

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
        // Stored records may hold any integers: the gain stays between silence and +48 dB, so
        // that it is finite and an infinite gain never meets a silent sample (a NaN).
        const float velocityDb = std::clamp (curve * (float) span + (float) floorDb, kVelocityDbLowest, kVelocityDbHighest);
        velocityGain = decibelsToGain (velocityDb);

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
        glideRatio = semitonesToRatio ((float) (startValues.lastNote - (int) newNote));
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

void MVoice::takeZoneLayout() noexcept
{
    int16Frames = zone->getInt16Data();
    floatFrames = int16Frames == nullptr ? zone->getFloatData() : nullptr;
    memoryFrames = (int16Frames != nullptr || floatFrames != nullptr) ? zone->getMemoryFrames() : 0;
    memoryChannels = zone->getNumChannels() == 2 ? 2 : 1;
    memoryInteriorEnd = memoryFrames >= 3 ? (double) (memoryFrames - 2) : 0.0;

    // Modes outside 0-2 interpolate to silence; they take the slow path, which knows that.
    memoryKernel = voicekernels::frameKernelNumber (int16Frames != nullptr, memoryChannels == 2, interpolation);
    if (memoryKernel < 0)
        memoryInteriorEnd = 0.0;

    const ZoneSettings& zs = zone->settings;
    loops = loadRelaxed (zs.loopMode) == toInt (LoopMode::loop);
    loopStartPosition = (double) loadRelaxed (zs.loopStartFrame);
    loopEndPosition = (double) loadRelaxed (zs.loopEndFrame);
    endPosition = (double) loadRelaxed (zs.endFrame);
}

void MVoice::updatePitch()
{
    // Inside a run (a waiting note starting on a voice killed there) the engine's own values
    // are those of the run's last sample; the run holds the ones of the sample being rendered.
    if (const VoiceRunInputs* run = restartRun)
    {
        const float ratio = run->pitchRatio[restartSample] * glideRatio * run->lfoPitchFactor[restartSample];
        lfoDetuneApplied = run->lfoDetunes[restartSample] != 0;
        increment = (double) ((float) baseIncrement * ratio);
        return;
    }

    float ratio = engineValues->pitchRatio * glideRatio;
    lfoDetuneApplied = false;
    if (loadRelaxed (engineValues->settings->lfoTarget) == toInt (LfoTarget::pitch))
    {
        const PitchLfoFactor lfo = pitchLfoFactor (engineValues->lfoOutput, loadRelaxed (engineValues->settings->lfoDepth));
        ratio *= lfo.ratio;
        lfoDetuneApplied = lfo.detunes;
    }
    increment = (double) ((float) baseIncrement * ratio);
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
            start (pendingZone, pendingNote, pendingVelocity, pendingChannel, *engineValues);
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
