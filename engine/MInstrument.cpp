#include "engine/MInstrument.h"

#include "engine/DefaultPlayerLayout.h"
#include "engine/EngineMath.h"
#include "engine/MGroup.h"
#include "engine/MVoice.h"
#include "engine/MZone.h"
#include "engine/StreamingThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
// Process-wide duties of the first live engine (tables, random seed). Guarded by its own mutex
// because engines are constructed and destroyed on message threads of several hosts' instances.
std::mutex& liveEngineMutex()
{
    static std::mutex m;
    return m;
}
int liveEngineCount = 0;

// The engine whose pass the calling thread is inside, if any (see waitForEnginePasses).
thread_local const MInstrument* enginePassOnThisThread = nullptr;
// The engine the calling thread is rendering, if any: its DSP objects belong to this thread.
thread_local const MInstrument* renderOnThisThread = nullptr;
} // namespace

// ---- Passes and pauses ---------------------------------------------------------------------

MInstrument::EnginePass::EnginePass (MInstrument& e) : engine (e)
{
    if (! engine.passGate.tryEnter())
        return; // paused
    // Inside, then look: paired with setSuspended's "raise, then wait" (both sequentially
    // consistent), either this pass sees the suspension or the suspension sees this pass.
    if (engine.suspended.load())
    {
        engine.passGate.leave();
        return;
    }
    isEntered = true;
    previousOnThisThread = enginePassOnThisThread;
    enginePassOnThisThread = &engine;
}

MInstrument::EnginePass::~EnginePass()
{
    if (! isEntered)
        return;
    enginePassOnThisThread = previousOnThisThread;
    engine.passGate.leave();
}

void MInstrument::waitForEnginePasses() const
{
    if (enginePassOnThisThread == this)
        return;
    passGate.waitUntilEmpty();
}

MInstrument::ScopedRenderPause::ScopedRenderPause (MInstrument& e) : engine (e)
{
    engine.passGate.shut();
    engine.waitForEnginePasses();
}

MInstrument::ScopedRenderPause::~ScopedRenderPause()
{
    engine.passGate.open();
}

// ---- Construction --------------------------------------------------------------------------

MInstrument::MInstrument()
{
    {
        const std::lock_guard<std::mutex> lock (liveEngineMutex());
        if (liveEngineCount++ == 0)
        {
            fillEngineTables();
            seedEngineRand ((uint32_t) timeSeconds());
        }
    }

    std::memset (&settings, 0, sizeof (settings));
    noteStart.settings = &settings;
    settings.bufferFrames = settings.bufferFramesNext = 44100;
    settings.use16Bit = settings.use16BitNext = 1;
    settings.streaming = settings.streamingNext = 1;
    settings.voiceCount = settings.voiceCountNext = 32;
    setDefaultSettings();


    std::fill (std::begin (lastVelocity), std::end (lastVelocity), (uint8_t) 127);
    std::fill (std::begin (noteOnTimeMs), std::end (noteOnTimeMs), 0.0);
    std::fill (std::begin (controllerValues), std::end (controllerValues), (uint8_t) 0);

    rebuildVoicePool();
    newInstrument();

    // Last, so that the streaming thread never serves a half-built engine.
    addThreadClient (this);
    startStreamThread();
}

MInstrument::~MInstrument()
{
    setSuspended (true);
    // Leaving the list waits for a service pass in progress; no later pass can reach this engine.
    removeThreadClient (this);
    stopStreamThread();
    resetInstrument();
    deleteVoices();

    const std::lock_guard<std::mutex> lock (liveEngineMutex());
    --liveEngineCount;
}

void MInstrument::setDelegate (TVQDelegate* newDelegate) { delegate.store (newDelegate); }
TVQDelegate* MInstrument::getDelegate() const { return delegate.load(); }

// ---- Settings ------------------------------------------------------------------------------

void MInstrument::setDefaultSettings()
{
    // Other threads may write single fields meanwhile (host parameters).
    InstrumentSettings defaults;
    copyRecordRelaxed (defaults, settings);
    writeDefaultSettingsFields (defaults);
    copyRecordRelaxed (settings, defaults);

    name = "Untitled";
    author = "Quarrowsoft";
    imageData.reset();
    imageSize = 0;
    layoutXml.assign (kDefaultPlayerLayout, kDefaultPlayerLayoutBytes);
}

void MInstrument::applyPendingEngineSettings()
{
    // An empty pool or zero-length stream buffers cannot play; a damaged file asking for them
    // gets the smallest working value instead.
    settings.bufferFrames = std::max (1, settings.bufferFramesNext);
    settings.use16Bit = settings.use16BitNext;
    settings.streaming = settings.streamingNext;
    settings.voiceCount = std::max (1, settings.voiceCountNext);
}

void MInstrument::updatePanGains (float panValue)
{
    // A damaged or hostile master pan outside -1 ... 1 (infinities included) would scale the
    // far side without bound: it is held at the end it lies beyond, and a NaN is the centre.
    const PanGains gains = balancePanGains (std::isnan (panValue) ? 0.0f : std::clamp (panValue, -1.0f, 1.0f));
    panGainLeft = gains.left;
    panGainRight = gains.right;
}

void MInstrument::applySettings()
{
    // Release, so that the audio thread that sees the new count also sees the fields written
    // before it.
    settingsGeneration.fetch_add (1, std::memory_order_release);
    if (renderOnThisThread == this)
        applyPublishedSettings();

    if (TVQDelegate* d = delegate.load())
        d->settingsApplied();
}

void MInstrument::applyPublishedSettings()
{
    const float newBpm = hostBpm.load (std::memory_order_relaxed);
    const int newDenominator = hostTimeSigDenominator.load (std::memory_order_relaxed);
    const bool tempoMoved = std::fabs ((double) bpm - (double) newBpm) > 0.1 || newDenominator != timeSigDenominator;
    if (tempoMoved)
    {
        bpm = newBpm;
        timeSigDenominator = newDenominator;
        effects.setTempo (bpm, timeSigDenominator);
    }

    // The count is taken before the fields are read: a change published meanwhile is derived
    // again at the next block.
    const uint32_t generation = settingsGeneration.load (std::memory_order_acquire);
    if (generation != derivedSettingsGeneration)
    {
        derivedSettingsGeneration = generation;
        deriveFromSettings();
    }
    else if (tempoMoved && loadRelaxed (settings.delayEnabled) != 0)
    {
        effects.applyParameters (effectParametersFrom (settings));
    }
}

void MInstrument::deriveFromSettings()
{
    // Below -120 dB the master gain is exactly 0; a damaged volume (NaN, infinite) mutes rather
    // than sending non-finite samples to the host.
    float gainTarget = exactDecibelsToGain (loadRelaxed (settings.volumeDb));
    if (! (gainTarget >= 1.0e-6f && std::isfinite (gainTarget)))
        gainTarget = 0.0f;
    masterGainTarget = gainTarget;

    updatePanGains (loadRelaxed (settings.pan));

    lfo.setRate (loadRelaxed (settings.lfoRateHz));
    const int32_t lfoShape = loadRelaxed (settings.lfoShape);
    if (lfoShape != derivedLfoShape)
    {
        lfo.fillTable (lfoShape);
        derivedLfoShape = lfoShape;
    }

    const int32_t filterType = loadRelaxed (settings.filterType);
    if (filterType > 0)
    {
        const float cutoffHz = std::trunc (loadRelaxed (settings.filterCutoff) * 19980.0f + 20.0f);
        float coefficients[5];
        computeBiquadCoefficients (coefficients, (BiquadType) (filterType - 1), (double) cutoffHz,
                                   (double) getSampleRate(), 1.0, 0.0);
        for (BiquadSection* section : { &filterLeft, &filterRight })
        {
            section->b0 = coefficients[0];
            section->b1 = coefficients[1];
            section->b2 = coefficients[2];
            section->a1 = coefficients[3];
            section->a2 = coefficients[4];
        }
    }

    effects.applyParameters (effectParametersFrom (settings));
}

MEffectsRack::Parameters MInstrument::effectParametersFrom (const InstrumentSettings& s)
{
    // Every field may be written in place by another thread meanwhile; each is read whole, once.
    MEffectsRack::Parameters p;
    p.distortionOn = loadRelaxed (s.distortionEnabled) != 0;
    p.cabinetOn = loadRelaxed (s.cabinetEnabled) != 0;
    p.delayOn = loadRelaxed (s.delayEnabled) != 0;
    p.chorusOn = loadRelaxed (s.chorusEnabled) != 0;
    p.reverbOn = loadRelaxed (s.reverbEnabled) != 0;
    p.distortionDrive = loadRelaxed (s.distortionDrive);
    p.distortionGain = loadRelaxed (s.distortionGain);
    p.distortionMix = loadRelaxed (s.distortionMix);
    p.delayTime = loadRelaxed (s.delayTime);
    p.delaySyncLeft = loadRelaxed (s.delaySyncLeft);
    p.delaySyncRight = loadRelaxed (s.delaySyncRight);
    p.delayFeedback = loadRelaxed (s.delayFeedback);
    p.delayMix = loadRelaxed (s.delayMix);
    p.chorusFrequency = loadRelaxed (s.chorusFrequency);
    p.chorusMod = loadRelaxed (s.chorusMod);
    p.chorusMix = loadRelaxed (s.chorusMix);
    p.reverbSize = loadRelaxed (s.reverbSize);
    p.reverbDamping = loadRelaxed (s.reverbDamping);
    p.reverbWidth = loadRelaxed (s.reverbWidth);
    p.reverbMix = loadRelaxed (s.reverbMix);
    return p;
}

void MInstrument::setTempo (float newBpm, int newTimeSigDenominator)
{
    hostBpm.store (newBpm, std::memory_order_relaxed);
    hostTimeSigDenominator.store (newTimeSigDenominator, std::memory_order_relaxed);
}

void MInstrument::setSampleRate (float rate)
{
    // Far outside this range the reverb's buffers get no or negative sizes.
    if (! (rate >= kMinSampleRate && rate <= kMaxSampleRate))
        return;

    storeRelaxed (noteStart.sampleRate, rate);
    effects.prepare ((double) rate);
    lfo.setSampleRate (rate);

    for (MGroup* group : groups)
    {
        group->setSampleRate (rate);
        if (! isSuspended())
            group->recalculate();
    }

    // The LFO increment, the filter design and the effect settings depend on the rate.
    applySettings();
    requestPlaybackRestart();
}

void MInstrument::requestPlaybackRestart() { playbackRestartRequested.store (true); }

void MInstrument::restartPlayback() noexcept
{
    effects.clearState();
    BiquadSection::clearHistory (filterLeft);
    BiquadSection::clearHistory (filterRight);
    lfo.phase = 0;
    noteStart.lfoOutput = 0.0f;
    masterGain = masterGainTarget;
    noteStart.pitchRatio = pitchRatioTarget.load (std::memory_order_relaxed);
    noteStart.pitchChanging = false;
}

float MInstrument::getSampleRate() const { return loadRelaxed (noteStart.sampleRate); }

void MInstrument::setSuspended (bool shouldBeSuspended)
{
    suspended.store (shouldBeSuspended);
    if (shouldBeSuspended)
        waitForEnginePasses();
}

bool MInstrument::isSuspended() const { return suspended.load(); }

// ---- Instrument and groups -----------------------------------------------------------------

void MInstrument::resetInstrument()
{
    deleteAllGroups();
    closeEmbeddedInstrumentFile();
    imageData.reset();
    imageSize = 0;
    info.clear();
}

void MInstrument::deleteAllGroups()
{
    ScopedRenderPause pause (*this);

    currentGroup.store (nullptr);
    deactivateAllGroups();
    stopAllVoicesForZoneDeletion();
    for (MGroup* group : groups)
        delete group;
    groups.clear();
    activeGroups.resize (0);
}

void MInstrument::newInstrument()
{
    resetInstrument();
    activateGroup (createGroup ("Default Group"));
    currentGroup.store (groups.empty() ? nullptr : groups.front());
    setDefaultSettings();
    applySettings();
}

MGroup* MInstrument::createGroup (const std::string& groupName)
{
    ScopedRenderPause pause (*this);

    auto* group = new MGroup();
    group->name = groupName;
    groups.push_back (group);
    activeGroups.resize ((int) groups.size());
    currentGroup.store (group);
    return group;
}

int MInstrument::indexOfGroup (const MGroup* group) const
{
    if (group == nullptr)
        return -1;
    // From the end: a load activates the group it has just appended.
    const int count = std::min ((int) groups.size(), activeGroups.size());
    for (int i = count - 1; i >= 0; --i)
        if (groups[(size_t) i] == group)
            return i;
    return -1;
}

void MInstrument::notifyGroupActivationChanged()
{
    if (TVQDelegate* d = delegate.load())
        d->groupActivationChanged();
}

void MInstrument::activateGroupAt (int index)
{
    if (activeGroups.activate (index, groups[(size_t) index]->settings.active))
        notifyGroupActivationChanged();
}

void MInstrument::deactivateGroupAt (int index)
{
    if (activeGroups.deactivate (index, groups[(size_t) index]->settings.active))
        notifyGroupActivationChanged();
}

void MInstrument::activateGroup (MGroup* group)
{
    const int index = indexOfGroup (group);
    if (index >= 0)
        activateGroupAt (index);
}

void MInstrument::deactivateGroup (MGroup* group)
{
    const int index = indexOfGroup (group);
    if (index >= 0)
        deactivateGroupAt (index);
}

void MInstrument::deactivateAllGroups()
{
    const int count = std::min ((int) groups.size(), activeGroups.size());
    for (int i = 0; i < count; ++i)
        activeGroups.deactivate (i, groups[(size_t) i]->settings.active);
}

bool MInstrument::isGroupActive (const MGroup* group) const { return activeGroups.isActive (indexOfGroup (group)); }

int MInstrument::getNumActiveGroups() const { return activeGroups.countActive(); }

std::vector<MGroup*> MInstrument::getActiveGroups() const { return activeGroups.activeInOrder (groups); }

MGroup* MInstrument::getGroup (int index) const
{
    return index >= 0 && index < (int) groups.size() ? groups[(size_t) index] : nullptr;
}

int MInstrument::getNumGroups() const { return (int) groups.size(); }

MGroup* MInstrument::getCurrentGroup() const { return currentGroup.load(); }

void MInstrument::setCurrentGroup (int index) { currentGroup.store (getGroup (index)); }

int MInstrument::getCurrentGroupIndex() const
{
    const MGroup* current = currentGroup.load();
    if (current == nullptr)
        return -1;
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i] == current)
            return (int) i;
    return -1;
}

// ---- Voice pool ----------------------------------------------------------------------------

void MInstrument::rebuildVoicePool()
{
    ScopedRenderPause pause (*this);

    settings.voiceCount = std::max (1, settings.voiceCount);
    voicePool.rebuild (settings.voiceCount, settings.streaming != 0, settings);
}

void MInstrument::deleteVoices()
{
    ScopedRenderPause pause (*this);
    voicePool.clear();
}

void MInstrument::killAllVoices() { voicePool.killAll(); }

void MInstrument::stopAllVoicesForZoneDeletion() { voicePool.stopAllForZoneDeletion(); }

ZoneFormat MInstrument::zoneFormat() const
{
    ZoneFormat format;
    format.streaming = loadRelaxed (settings.streaming) != 0;
    format.use16Bit = loadRelaxed (settings.use16Bit) != 0;
    format.preloadFrames = std::max (loadRelaxed (settings.bufferFrames), 1);
    format.sampleRate = getSampleRate();
    return format;
}

void MInstrument::releaseActiveVoices (bool onlySustained, bool fast)
{
    voicePool.releaseActive (onlySustained, fast);
}

void MInstrument::releaseVoices (bool onlySustained, bool fast)
{
    // A pass, so that a load that suspends the engine meanwhile waits until the walk is over.
    EnginePass pass (*this);
    if (pass.entered())
        releaseActiveVoices (onlySustained, fast);
}

int MInstrument::getNumVoices() const { return voicePool.size(); }

MVoice* MInstrument::getVoice (int index) const { return voicePool.at (index); }

// ---- Pitch and modulation ------------------------------------------------------------------

void MInstrument::setPitchBendPosition (float position)
{
    if (! std::isfinite (position))
        position = 0.0f;
    bendPosition.store (position, std::memory_order_relaxed);
    pitchRatioTarget.store (semitonesToRatio ((float) loadRelaxed (bendRange) * position),
                            std::memory_order_relaxed);
}

float MInstrument::getPitchBendPosition() const { return bendPosition.load (std::memory_order_relaxed); }
int MInstrument::getEngineVersion() const { return kEngineVersion; }

// ---- Rendering -----------------------------------------------------------------------------

void MInstrument::render (float** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numSamples < 1)
        return;

    bool everyChannelPresent = true;
    for (int c = 0; c < numChannels; ++c)
    {
        if (channels[c] != nullptr)
            std::fill (channels[c], channels[c] + numSamples, 0.0f);
        else
            everyChannelPresent = false;
    }

    // Voices that fall back to the main pair write channels 0 and 1.
    if (numChannels < 2 || ! everyChannelPresent)
        return;

    EnginePass pass (*this);
    if (! pass.entered())
        return;

    const MInstrument* const previousRender = renderOnThisThread;
    renderOnThisThread = this;
    applyPublishedSettings();

    if (playbackRestartRequested.exchange (false))
        restartPlayback();

    // Offline, each run starts once the fills its voices asked for are in, so a bounce does not
    // depend on how far the disk got, also when a block is longer than the halves (a voice then
    // crosses several in one block, never more than one in a run of halves that are not
    // shorter than a run).
    const bool offline = offlineRendering.load (std::memory_order_relaxed);
    const auto offlineDeadline = offline ? std::chrono::steady_clock::now() + std::chrono::milliseconds (kOfflineStreamWaitMs)
                                         : std::chrono::steady_clock::time_point();

    // Voices render the samples between MIDI events in one go each (a run). Nothing a voice
    // renders is read by the engine-wide values, the MIDI dispatch or the effects before the
    // run ends, so this gives what stepping everything sample by sample gives, with the same
    // order of additions into every output sample.
    int start = 0;
    while (start < numSamples)
    {
        if (offline)
            waitForStreamRefills (offlineDeadline);
        processMidiAt (start, start == numSamples - 1);
        const int end = std::min (nextMidiSample (start, numSamples), start + kMaxRunSamples);
        renderRun (channels, numChannels, start, end - start);
        start = end;
    }

    // A non-finite input or a design that was unstable before it was replaced would otherwise
    // leave the filter history non-finite, and the main pair silent or NaN, for good.
    BiquadSection::clearHistoryIfNotFinite (filterLeft);
    BiquadSection::clearHistoryIfNotFinite (filterRight);
    renderOnThisThread = previousRender;
}

void MInstrument::renderRun (float** channels, int numChannels, int start, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Pitch-bend ratio and master gain move linearly, 0.01 per sample.
        const float ratioTarget = pitchRatioTarget.load (std::memory_order_relaxed);
        float& pitchRatio = noteStart.pitchRatio;
        noteStart.pitchChanging = true;
        if (pitchRatio == ratioTarget)
            noteStart.pitchChanging = false;
        else if (std::fabs (pitchRatio - ratioTarget) < 0.01f)
            pitchRatio = ratioTarget;
        else
            pitchRatio += pitchRatio < ratioTarget ? 0.01f : -0.01f;

        const float gainTarget = masterGainTarget;
        if (std::fabs (masterGain - gainTarget) < 0.01f)
            masterGain = gainTarget;
        else
            masterGain += masterGain < gainTarget ? 0.01f : -0.01f;

        const float lfoValue = lfo.nextValue();
        noteStart.lfoOutput = lfoValue;

        // One read of the depth and target per sample, shared by every voice.
        const int32_t lfoTarget = loadRelaxed (settings.lfoTarget);
        const float lfoDepth = loadRelaxed (settings.lfoDepth);
        if (lfoTarget == toInt (LfoTarget::expression))
        {
            masterGain = std::fabs (lfoValue * lfoDepth * 0.5f + 0.5f);
        }
        else if (lfoTarget == toInt (LfoTarget::pan))
        {
            const float panValue = lfoValue * lfoDepth;
            storeRelaxed (settings.pan, panValue);
            updatePanGains (panValue);
        }

        float lfoFactor = 1.0f;
        uint8_t lfoDetunes = 0;
        if (lfoTarget == toInt (LfoTarget::pitch))
        {
            const PitchLfoFactor lfo = pitchLfoFactor (lfoValue, lfoDepth);
            lfoFactor = lfo.ratio;
            lfoDetunes = lfo.detunes ? 1 : 0;
        }

        runValues.pitchRatio[i] = pitchRatio;
        runValues.pitchMoves[i] = noteStart.pitchChanging || lfoDepth > 0.0f ? 1 : 0;
        runValues.lfoPitchFactor[i] = lfoFactor;
        runValues.lfoDetunes[i] = lfoDetunes;
        runValues.masterGain[i] = masterGain;
        runValues.panGainLeft[i] = panGainLeft;
        runValues.panGainRight[i] = panGainRight;
    }

    // Voices address pairs 0-15 only.
    float* runChannels[2 * kMaxOutputPairs];
    const int addressed = std::min (numChannels, 2 * kMaxOutputPairs);
    for (int c = 0; c < addressed; ++c)
        runChannels[c] = channels[c] + start;

    const VoiceRunInputs run = runValues.inputs (numSamples, runChannels, numChannels);
    for (MVoice* voice : voicePool.all())
        voice->renderRun (run);

    // Pair 0 through the instrument filter and the effects, each over the whole run: each
    // stage's state depends only on its own input, so this equals stepping them sample by sample.
    float* mainLeft = channels[0] + start;
    float* mainRight = channels[1] + start;
    if (loadRelaxed (settings.filterType) > 0)
        for (int i = 0; i < numSamples; ++i)
        {
            mainLeft[i] = BiquadSection::processSample (filterLeft, mainLeft[i]);
            mainRight[i] = BiquadSection::processSample (filterRight, mainRight[i]);
        }
    effects.processStereoBlock (mainLeft, mainRight, numSamples);

    if (loadRelaxed (settings.clipOutput) != 0)
        for (int c = 0; c < 2 * (numChannels / 2); ++c)
        {
            float* samples = channels[c] + start;
            for (int i = 0; i < numSamples; ++i)
                samples[i] = std::clamp (samples[i], -1.0f, 1.0f);
        }
}
