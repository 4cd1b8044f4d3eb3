#include "processor/CKRV.h"

#include "engine/MGroup.h"
#include "engine/platform/Platform.h"
#include "processor/CKRVParameters.h"
#include "processor/PluginSettings.h"

namespace
{
// Note-off, note-on, controller and pitch bend move the editor's widgets; nothing else does.
bool isMirroredToEditor (uint8_t status)
{
    const auto type = status & 0xF0;
    return type == 0x80 || type == 0x90 || type == 0xB0 || type == 0xE0;
}

void raiseToAtLeast (std::atomic<float>& level, float value)
{
    if (value > level.load (std::memory_order_relaxed))
        level.store (value, std::memory_order_relaxed);
}
} // namespace

juce::AudioProcessor::BusesProperties CKRV::sixteenStereoOutputs()
{
    BusesProperties buses;
    for (int i = 1; i <= kNumOutputBuses; ++i)
        buses = buses.withOutput ("Output " + juce::String (i), juce::AudioChannelSet::stereo(), true);
    return buses;
}

CKRV::CKRV() : juce::AudioProcessor (sixteenStereoOutputs())
{
    settingsFile = PluginSettings::open();
    dialogs = makeFrameworkDialogs();
    clearOutputLevels();
    enableFlushToZero();

    library.setFolder (PluginSettings::chooseInstrumentFolder (
        settingsFile->getValue (PluginSettings::instrumentFolderKey()), getPluginFilePath()));

    pluginName = "Tessaly";
    lookAndFeel = acquireProcessLookAndFeel();
    engine.setDelegate (this);

    // The scan queues the first load before the parameters exist; the parameters never read the
    // engine when they are created, so that is harmless.
    scanInstrumentFolder (getInstrumentFolder());
    addParameterTree (*this);
}

CKRV::~CKRV()
{
    // Drop the queued jobs while the running one cannot finish yet (nothing queued may start
    // against a processor being destroyed). A running job may be waiting for the message thread,
    // which is busy here: release it, so that waiting for the load thread cannot hang, and let a
    // load still reading stop early.
    shuttingDown = true;
    engine.abandonLoads();
    loadPool.dropQueuedJobs (0);
    messageThreadHandOff.cancelAll();
    loadPool.dropQueuedJobs (-1);

    dialogs.reset();
    settingsFile->saveIfNeeded();
    settingsFile.reset();
    engine.setDelegate (nullptr);
}

const juce::String CKRV::getName() const { return pluginName; }

void CKRV::prepareToPlay (double sampleRate, int)
{
    const std::lock_guard<std::mutex> guard (sampleRateLock);
    hostSampleRate = (float) sampleRate;
    if (! loadRunning)
        engine.setSampleRate (hostSampleRate);
    // Also when a load takes the rate later, or the rate is the one the engine already has.
    engine.requestPlaybackRestart();
}

void CKRV::releaseResources() {}

void CKRV::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const ScopedFlushToZero flushToZero;

    // A visible editor shows the host's notes, controllers and bends on its widgets; nothing is
    // mirrored while the host renders offline.
    const bool mirror = ! isNonRealtime() && editorBridge.wantsMidiMirror();

    for (const auto metadata : midiMessages)
    {
        if (metadata.numBytes > 3 || metadata.numBytes < 1)
            continue; // system exclusive and other long messages are not for the engine

        // Short messages leave the missing data bytes at zero.
        uint8_t bytes[3] = { 0, 0, 0 };
        std::memcpy (bytes, metadata.data, (size_t) metadata.numBytes);
        if (mirror && isMirroredToEditor (bytes[0]))
            editorBridge.mirrorMidi (bytes, metadata.numBytes);
        engine.enqueueMidiBytes (bytes, metadata.samplePosition);
    }
    midiMessages.clear();

    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
        {
            // What the host leaves out stays at the framework's defaults of 120 bpm in 4/4.
            const auto signature = position->getTimeSignature();
            engine.setTempo ((float) position->getBpm().orFallback (120.0), signature.hasValue() ? signature->denominator : 4);
        }

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    engine.setOfflineRendering (isNonRealtime());
    engine.render (const_cast<float**> (buffer.getArrayOfWritePointers()), numChannels, numSamples);

    if (! isNonRealtime())
        recordOutputLevels (buffer);
}

void CKRV::recordOutputLevels (const juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    float evenPeak = 0.0f, oddPeak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float peak = buffer.getMagnitude (channel, 0, numSamples);
        if (channel < 32)
            raiseToAtLeast (outputLevels[(size_t) channel], peak);
        float& side = (channel % 2 == 0) ? evenPeak : oddPeak;
        side = juce::jmax (side, peak);
    }
    raiseToAtLeast (outputLevels[32], evenPeak);
    raiseToAtLeast (outputLevels[33], oddPeak);
}

double CKRV::getTailLengthSeconds() const { return 0.0; }
bool CKRV::acceptsMidi() const { return true; }
bool CKRV::producesMidi() const { return false; }

void CKRV::reset()
{
    engine.releaseVoices (false, false);
    engine.requestPlaybackRestart();
}

bool CKRV::hasEditor() const { return true; }

bool CKRV::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

float CKRV::getOutputLevel (int index) const
{
    if (index < 0 || index >= kNumOutputLevels)
        return 0.0f;
    return outputLevels[(size_t) index].load (std::memory_order_relaxed);
}

void CKRV::clearOutputLevels()
{
    for (auto& level : outputLevels)
        level.store (0.0f, std::memory_order_relaxed);
}

juce::String CKRV::getPluginFilePath()
{
    juce::File module (juce::String::fromUTF8 (currentModulePath().c_str()));
    if (module == juce::File())
        return {};

    // Inside a VST3 bundle (KRVWin.vst3/Contents/<arch>/KRVWin.so) the plug-in file is the bundle.
    for (auto folder = module.getParentDirectory(); folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
        if (folder.hasFileExtension ("vst3") && folder.isDirectory())
            return folder.getFullPathName();

    return module.getFullPathName();
}

// The factory function both plug-in clients call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    raiseOpenFileLimit (2048);
    return new CKRV();
}
