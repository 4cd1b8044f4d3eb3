#pragma once

// Programs and saved states of a hosted plug-in of this project, for the test host and the
// plug-in tests: switching programs and waiting for the instrument to load, saving a state
// from one instance and restoring it into another.
//
// Waiting relies on what the plug-in's state shows: while a requested instrument is still
// loading, the plug-in returns the requested path alone (the path and its zero byte); once it
// has loaded, the path is followed by the settings and group records. The framework's hosting
// hands the plug-in's own chunk over wrapped (a VST3 state as XML with the component's state in
// base64, a VST2 state as a bank file), so the chunk is unwrapped first.

#include "host/PluginHost.h"

#include <cstring>

namespace host
{
// The plug-in's own chunk inside a state that the framework's hosting returned.
inline juce::MemoryBlock pluginChunkOfState (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const uint8_t*> (state.getData());
    const size_t size = state.getSize();

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) size))
    {
        juce::MemoryBlock component;
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
        return component;
    }

    // A VST2 bank or program file holding an opaque chunk: "CcnK", size, "FBCh" or "FPCh", then
    // fixed fields (28 bytes of name for a program, 128 reserved bytes for a bank), the chunk
    // size (big-endian) and the chunk.
    constexpr size_t kChunkSizeOffset = 156;
    if (size >= kChunkSizeOffset + 4 && std::memcmp (bytes, "CcnK", 4) == 0
        && (std::memcmp (bytes + 8, "FBCh", 4) == 0 || std::memcmp (bytes + 8, "FPCh", 4) == 0))
    {
        const size_t chunkSizeOffset = std::memcmp (bytes + 8, "FBCh", 4) == 0 ? kChunkSizeOffset : 28 + 28;
        const uint32_t chunkSize = juce::ByteOrder::bigEndianInt (bytes + chunkSizeOffset);
        const size_t start = chunkSizeOffset + 4;
        if (start <= size)
            return juce::MemoryBlock (bytes + start, juce::jmin ((size_t) chunkSize, size - start));
        return {};
    }

    return state;
}

// The instrument path at the start of a plug-in chunk (up to its first zero byte).
inline juce::String instrumentPathOfChunk (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto* zero = state.isEmpty() ? nullptr : static_cast<const char*> (std::memchr (bytes, 0, state.getSize()));
    if (zero == nullptr)
        return {};
    return juce::String::fromUTF8 (bytes, (int) (zero - bytes));
}

inline juce::String instrumentPathOfState (const juce::MemoryBlock& state)
{
    return instrumentPathOfChunk (pluginChunkOfState (state));
}

// Whether the state is a complete one: a path, the settings record and the group counts.
inline bool isCompleteState (const juce::MemoryBlock& state)
{
    const auto chunk = pluginChunkOfState (state);
    const auto path = instrumentPathOfChunk (chunk);
    return (size_t) path.getNumBytesAsUTF8() + 1 + 600 <= chunk.getSize();
}

inline juce::MemoryBlock saveState (juce::AudioProcessor& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

// Waits (running messages, rendering nothing) until the plug-in's state is complete again,
// that is, until no chosen instrument is still loading. A restore's state is complete from the
// start (saves return the restored chunk while its instrument loads), and so is that of a
// choice that brings back the instrument of a restore that did not load: for those this
// returns at once, and only waitForSound shows the end of the load.
inline bool waitForInstrument (juce::AudioPluginInstance& plugin, int timeoutMs = 20000)
{
    return waitUntil ([&] { return isCompleteState (saveState (plugin)); }, timeoutMs);
}

// Switches to the program and waits for its instrument to load (see waitForInstrument).
inline bool switchProgram (juce::AudioPluginInstance& plugin, int index, int timeoutMs = 20000)
{
    if (! juce::isPositiveAndBelow (index, plugin.getNumPrograms()))
        return false;
    plugin.setCurrentProgram (index);
    return waitForInstrument (plugin, timeoutMs);
}

// Plays a probe note every few blocks until the plug-in sounds (or the time is up), then lets
// the note ring out. Returns whether it sounded. Any instrument that answers the probe note
// ends the wait, so a caller waiting for an instrument still loading makes sure that the one
// playing before it is silent at that note. The plug-in applies a restore's settings before its
// instrument first sounds, so once it sounds, it sounds as restored.
inline bool waitForSound (juce::AudioPluginInstance& plugin, const RenderOptions& options, int probeNote = 60,
                          int timeoutMs = 20000)
{
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    bool sounded = false;
    for (int blockIndex = 0; ! sounded && juce::Time::getMillisecondCounterHiRes() < deadline; ++blockIndex)
    {
        midi.clear();
        if (blockIndex % 8 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, probeNote, (juce::uint8) 100), 0);
        if (blockIndex % 8 == 4)
            midi.addEvent (juce::MidiMessage::noteOff (1, probeNote), 0);
        block.clear();
        plugin.processBlock (block, midi);
        for (int c = 0; c < block.getNumChannels(); ++c)
            sounded = sounded || block.getMagnitude (c, 0, block.getNumSamples()) > 0.0f;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // Release the probe and let it fade before anything else is rendered.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, probeNote), 0);
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    for (int i = 0; i < 64; ++i)
    {
        block.clear();
        plugin.processBlock (block, midi);
        midi.clear();
    }
    return sounded;
}

// Restores a state and waits for its instrument to sound (see waitForSound): the instrument
// loads in the background and the plug-in's state returns the restored one meanwhile, so the
// end of the load shows only in the audio.
inline bool restoreStateAndWaitForSound (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state,
                                         const RenderOptions& options, int probeNote = 60, int timeoutMs = 20000)
{
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    return waitForSound (plugin, options, probeNote, timeoutMs);
}
} // namespace host
