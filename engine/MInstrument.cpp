#include "engine/MInstrument.h"

#include "engine/DefaultPlayerLayout.h"
#include "engine/EngineMath.h"
#include "engine/MDSVoice.h"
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
// Room for a few blocks of dense MIDI and a full controller reset before the queue grows.
constexpr size_t kInitialMidiCapacity = 1024;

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
} // namespace

// ---- Passes and pauses ---------------------------------------------------------------------

MInstrument::EnginePass::EnginePass (MInstrument& e) : engine (e)
{
    // Announce first, then look: paired with the pause's "raise, then look" (both sequentially
    // consistent), either this pass sees the pause or the pause sees this pass and waits.
    engine.passesInProgress.fetch_add (1);
    if (engine.suspended.load() || engine.pauseCount.load() > 0)
    {
        engine.passesInProgress.fetch_sub (1);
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
    engine.passesInProgress.fetch_sub (1);
}

void MInstrument::waitForEnginePasses() const
{
    if (enginePassOnThisThread == this)
        return;
    while (passesInProgress.load() != 0)
        std::this_thread::yield();
}

MInstrument::ScopedRenderPause::ScopedRenderPause (MInstrument& e) : engine (e)
{
    engine.pauseCount.fetch_add (1);
    engine.waitForEnginePasses();
}

MInstrument::ScopedRenderPause::~ScopedRenderPause()
{
    engine.pauseCount.fetch_sub (1);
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
    settings.bufferFrames = settings.bufferFramesNext = 44100;
    settings.use16Bit = settings.use16BitNext = 1;
    settings.streaming = settings.streamingNext = 1;
    settings.voiceCount = settings.voiceCountNext = 32;
    setDefaultSettings();

    queueMutex = createMutex();
    midiQueue.reserve (kInitialMidiCapacity);
    midiWorkList.reserve (kInitialMidiCapacity);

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
    closeHandle (queueMutex);
    queueMutex = nullptr;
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
    writeDefaultSettingsFields (settings);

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
    // Balance law: the far side falls linearly to 0, the near side stays at 1 (centre 1, 1).
    // A damaged or hostile value outside -1 ... 1 (infinities included) would scale the far side
    // without bound: it is held at the end it lies beyond.
    if (std::isnan (panValue))
        panValue = 0.0f;
    panValue = std::clamp (panValue, -1.0f, 1.0f);
    if (panValue > 0.0f)
    {
        panGainLeft.store (std::fabs (1.0f - panValue), std::memory_order_relaxed);
        panGainRight.store (1.0f, std::memory_order_relaxed);
    }
    else
    {
        panGainLeft.store (1.0f, std::memory_order_relaxed);
        panGainRight.store (std::fabs (panValue + 1.0f), std::memory_order_relaxed);
    }
}

void MInstrument::applySettings()
{
    // Below -120 dB the master gain is exactly 0; a damaged volume (NaN, infinite) mutes rather
    // than sending non-finite samples to the host.
    float gainTarget = std::pow (10.0f, loadRelaxed (settings.volumeDb) / 20.0f);
    if (! (gainTarget >= 1.0e-6f && std::isfinite (gainTarget)))
        gainTarget = 0.0f;
    masterGainTarget.store (gainTarget, std::memory_order_relaxed);

    updatePanGains (loadRelaxed (settings.pan));

    lfo.setRate (loadRelaxed (settings.lfoRateHz));
    lfo.fillTable (loadRelaxed (settings.lfoShape));

    const int32_t filterType = loadRelaxed (settings.filterType);
    if (filterType > 0)
    {
        const float cutoffHz = std::trunc (loadRelaxed (settings.filterCutoff) * 19980.0f + 20.0f);
        float coefficients[5];
        computeBiquadCoefficients (coefficients, (BiquadType) (filterType - 1), (double) cutoffHz,
                                   (double) getSampleRate(), 1.0, 0.0);
        for (BiquadSection* section : { &filterLeft, &filterRight })
        {
            storeRelaxed (section->b0, coefficients[0]);
            storeRelaxed (section->b1, coefficients[1]);
            storeRelaxed (section->b2, coefficients[2]);
            storeRelaxed (section->a1, coefficients[3]);
            storeRelaxed (section->a2, coefficients[4]);
        }
    }

    effects.applySettings (settings);

    if (TVQDelegate* d = delegate.load())
        d->settingsApplied();
}

void MInstrument::setTempo (float newBpm, int newTimeSigDenominator)
{
    if (! (std::fabs ((double) bpm - (double) newBpm) > 0.1 || newTimeSigDenominator != timeSigDenominator))
        return;

    bpm = newBpm;
    timeSigDenominator = newTimeSigDenominator;
    effects.setTempo (bpm, timeSigDenominator);
    if (loadRelaxed (settings.delayEnabled) != 0)
        effects.applySettings (settings);
}

void MInstrument::setSampleRate (float rate)
{
    if (! (rate > 0.0f && std::isfinite (rate)))
        return;

    storeRelaxed (sampleRate, rate);
    effects.prepare ((double) rate);
    effects.setTempo (bpm, timeSigDenominator);
    lfo.setSampleRate (rate);

    if (! isSuspended())
        for (MGroup* group : groups)
            group->recalculate();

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
    lfo.output = 0.0f;
    masterGain = masterGainTarget.load (std::memory_order_relaxed);
    pitchRatio = pitchRatioTarget.load (std::memory_order_relaxed);
    pitchChanging = false;
}

float MInstrument::getSampleRate() const { return loadRelaxed (sampleRate); }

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
    for (MGroup* group : groups)
    {
        group->deleteAllZones();
        delete group;
    }
    groups.clear();
    resizeActiveGroupStorage (0);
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
    resizeActiveGroupStorage ((int) groups.size());
    currentGroup.store (group);
    return group;
}

void MInstrument::resizeActiveGroupStorage (int groupCount)
{
    if (groupCount <= 0)
    {
        activationStamps.reset();
        activationStampCapacity = 0;
        activationStampCount = 0;
        activeScratch = {};
        activeScratchStamps = {};
        return;
    }

    // Grown geometrically: a load creates its groups one by one, and copying every stamp for
    // each of them made large instruments load in quadratic time.
    const auto count = (size_t) groupCount;
    if (count > activationStampCapacity)
    {
        const size_t capacity = std::max (count, 2 * activationStampCapacity);
        auto stamps = std::make_unique<std::atomic<uint64_t>[]> (capacity);
        for (size_t i = 0; i < (size_t) activationStampCount; ++i)
            stamps[i].store (activationStamps[i].load());
        activationStamps = std::move (stamps);
        activationStampCapacity = capacity;
        activeScratch.resize (capacity, nullptr);
        activeScratchStamps.resize (capacity, 0);
    }

    // Slots that come into use hold no stamp of a group deleted before.
    for (size_t i = (size_t) std::max (activationStampCount, 0); i < count; ++i)
        activationStamps[i].store (0);
    activationStampCount = groupCount;
}

int MInstrument::indexOfGroup (const MGroup* group) const
{
    if (group == nullptr)
        return -1;
    // From the end: a load activates the group it has just appended.
    const int count = std::min ((int) groups.size(), activationStampCount);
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
    std::atomic<uint64_t>& stamp = activationStamps[(size_t) index];
    if (stamp.load() != 0)
        return;

    uint64_t expected = 0;
    if (! stamp.compare_exchange_strong (expected, nextActivationStamp.fetch_add (1)))
        return; // another thread activated it meanwhile

    syncActiveFlag (index);
    notifyGroupActivationChanged();
}

void MInstrument::deactivateGroupAt (int index)
{
    if (activationStamps[(size_t) index].exchange (0) == 0)
        return;

    syncActiveFlag (index);
    notifyGroupActivationChanged();
}

void MInstrument::syncActiveFlag (int index)
{
    // Another thread may change the membership between our look and our write; whoever writes a
    // value the stamp no longer agrees with sees that on the second look and writes again, so
    // the last write always matches the list.
    const std::atomic<uint64_t>& stamp = activationStamps[(size_t) index];
    std::atomic_ref<int32_t> flag (groups[(size_t) index]->settings.active);
    for (;;)
    {
        const bool isActive = stamp.load() != 0;
        flag.store (isActive ? 1 : 0); // sequentially consistent, like the stamp operations
        if ((stamp.load() != 0) == isActive)
            return;
    }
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
    const int count = std::min ((int) groups.size(), activationStampCount);
    for (int i = 0; i < count; ++i)
        if (activationStamps[(size_t) i].exchange (0) != 0)
            syncActiveFlag (i);
}

bool MInstrument::isGroupActive (const MGroup* group) const
{
    const int index = indexOfGroup (group);
    return index >= 0 && activationStamps[(size_t) index].load() != 0;
}

int MInstrument::getNumActiveGroups() const
{
    int n = 0;
    const int count = std::min ((int) groups.size(), activationStampCount);
    for (int i = 0; i < count; ++i)
        if (activationStamps[(size_t) i].load() != 0)
            ++n;
    return n;
}

int MInstrument::collectActiveGroups()
{
    // Insertion sort by activation stamp: the list is short and nearly always already in order.
    int n = 0;
    const int count = std::min ((int) groups.size(), activationStampCount);
    for (int i = 0; i < count; ++i)
    {
        const uint64_t stamp = activationStamps[(size_t) i].load (std::memory_order_relaxed);
        if (stamp == 0)
            continue;

        int j = n++;
        while (j > 0 && activeScratchStamps[(size_t) j - 1] > stamp)
        {
            activeScratchStamps[(size_t) j] = activeScratchStamps[(size_t) j - 1];
            activeScratch[(size_t) j] = activeScratch[(size_t) j - 1];
            --j;
        }
        activeScratchStamps[(size_t) j] = stamp;
        activeScratch[(size_t) j] = groups[(size_t) i];
    }
    return n;
}

std::vector<MGroup*> MInstrument::getActiveGroups() const
{
    std::vector<std::pair<uint64_t, MGroup*>> stamped;
    const int count = std::min ((int) groups.size(), activationStampCount);
    for (int i = 0; i < count; ++i)
        if (const uint64_t stamp = activationStamps[(size_t) i].load(); stamp != 0)
            stamped.emplace_back (stamp, groups[(size_t) i]);
    std::sort (stamped.begin(), stamped.end());

    std::vector<MGroup*> result;
    result.reserve (stamped.size());
    for (const auto& entry : stamped)
        result.push_back (entry.second);
    return result;
}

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

    deleteVoices();

    settings.voiceCount = std::max (1, settings.voiceCount);
    const int count = settings.voiceCount;
    voices.reserve ((size_t) count);
    if (settings.streaming != 0)
        streamVoices.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        if (settings.streaming != 0)
        {
            auto* voice = new MDSVoice();
            voice->allocateHalfBuffers (settings);
            voices.push_back (voice);
            streamVoices.push_back (voice);
        }
        else
        {
            voices.push_back (new MVoice());
        }
    }
}

void MInstrument::deleteVoices()
{
    ScopedRenderPause pause (*this);

    for (MVoice* voice : voices)
    {
        voice->kill();
        delete voice;
    }
    voices.clear();
    streamVoices.clear();
}

void MInstrument::killAllVoices()
{
    for (MVoice* voice : voices)
        if (voice->isActive())
            voice->kill();

    // Zones are deleted after this: no pending refill may read them later.
    for (MDSVoice* voice : streamVoices)
        voice->dropStream();
}

void MInstrument::releaseActiveVoices (bool onlySustained, bool fast)
{
    for (MVoice* voice : voices)
    {
        if (! voice->isActive() || (onlySustained && ! voice->isSustained()))
            continue;
        if (fast)
            voice->fastRelease();
        else
            voice->release();
    }
}

void MInstrument::releaseVoices (bool onlySustained, bool fast)
{
    // A pass, so that a load that suspends the engine meanwhile waits until the walk is over.
    EnginePass pass (*this);
    if (pass.entered())
        releaseActiveVoices (onlySustained, fast);
}

int MInstrument::getNumVoices() const { return (int) voices.size(); }

MVoice* MInstrument::getVoice (int index) const
{
    return index >= 0 && index < (int) voices.size() ? voices[(size_t) index] : nullptr;
}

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

float MInstrument::stepFilter (BiquadSection& section, float x)
{
    BiquadSection s;
    s.b0 = loadRelaxed (section.b0);
    s.b1 = loadRelaxed (section.b1);
    s.b2 = loadRelaxed (section.b2);
    s.a1 = loadRelaxed (section.a1);
    s.a2 = loadRelaxed (section.a2);
    s.y1 = section.y1;
    s.y2 = section.y2;
    s.x1 = section.x1;
    s.x2 = section.x2;

    const float y = BiquadSection::processSample (s, x);

    section.y1 = s.y1;
    section.y2 = s.y2;
    section.x1 = s.x1;
    section.x2 = s.x2;
    return y;
}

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

    if (playbackRestartRequested.exchange (false))
        restartPlayback();

    // Voices render the samples between MIDI events in one go each (a run). Nothing a voice
    // renders is read by the engine-wide values, the MIDI dispatch or the effects before the
    // run ends, so this gives what stepping everything sample by sample gives, with the same
    // order of additions into every output sample.
    int start = 0;
    while (start < numSamples)
    {
        processMidiAt (start, start == numSamples - 1);
        const int end = std::min (nextMidiSample (start, numSamples), start + kMaxRunSamples);
        renderRun (channels, numChannels, start, end - start);
        start = end;
    }

    // A non-finite input or a design that was unstable before it was replaced would otherwise
    // leave the filter history non-finite, and the main pair silent or NaN, for good.
    BiquadSection::clearHistoryIfNotFinite (filterLeft);
    BiquadSection::clearHistoryIfNotFinite (filterRight);
}

void MInstrument::renderRun (float** channels, int numChannels, int start, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Pitch-bend ratio and master gain move linearly, 0.01 per sample.
        const float ratioTarget = pitchRatioTarget.load (std::memory_order_relaxed);
        pitchChanging = true;
        if (pitchRatio == ratioTarget)
            pitchChanging = false;
        else if (std::fabs (pitchRatio - ratioTarget) < 0.01f)
            pitchRatio = ratioTarget;
        else
            pitchRatio += pitchRatio < ratioTarget ? 0.01f : -0.01f;

        const float gainTarget = masterGainTarget.load (std::memory_order_relaxed);
        if (std::fabs (masterGain - gainTarget) < 0.01f)
            masterGain = gainTarget;
        else
            masterGain += masterGain < gainTarget ? 0.01f : -0.01f;

        const float lfoValue = lfo.nextValue();
        lfo.output = lfoValue;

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
            const float semitones = lfoValue * lfoDepth;
            lfoFactor = semitonesToRatio (semitones);
            lfoDetunes = semitones != 0.0f ? 1 : 0;
        }

        runPitchRatio[i] = pitchRatio;
        runPitchMoves[i] = pitchChanging || lfoDepth > 0.0f ? 1 : 0;
        runLfoPitchFactor[i] = lfoFactor;
        runLfoDetunes[i] = lfoDetunes;
        runMasterGain[i] = masterGain;
        runPanGainLeft[i] = panGainLeft.load (std::memory_order_relaxed);
        runPanGainRight[i] = panGainRight.load (std::memory_order_relaxed);
    }

    // Voices address pairs 0-15 only.
    float* runChannels[2 * kMaxOutputPairs];
    const int addressed = std::min (numChannels, 2 * kMaxOutputPairs);
    for (int c = 0; c < addressed; ++c)
        runChannels[c] = channels[c] + start;

    VoiceRunInputs run;
    run.numSamples = numSamples;
    run.pitchRatio = runPitchRatio;
    run.pitchMoves = runPitchMoves;
    run.lfoPitchFactor = runLfoPitchFactor;
    run.lfoDetunes = runLfoDetunes;
    run.masterGain = runMasterGain;
    run.panGainLeft = runPanGainLeft;
    run.panGainRight = runPanGainRight;
    run.channels = runChannels;
    run.numChannels = numChannels;

    for (MVoice* voice : voices)
        voice->renderRun (run);

    const int numPairs = numChannels / 2;
    for (int i = start; i < start + numSamples; ++i)
    {
        const bool clip = loadRelaxed (settings.clipOutput) != 0;
        for (int j = 0; j < numPairs; ++j)
        {
            float& left = channels[2 * j][i];
            float& right = channels[2 * j + 1][i];

            if (j == 0)
            {
                if (loadRelaxed (settings.filterType) > 0)
                {
                    left = stepFilter (filterLeft, left);
                    right = stepFilter (filterRight, right);
                }
                effects.processStereoSample (left, right);
            }

            if (clip)
            {
                left = std::clamp (left, -1.0f, 1.0f);
                right = std::clamp (right, -1.0f, 1.0f);
            }
        }
    }
}
