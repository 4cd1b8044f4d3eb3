#pragma once

// The headless host's machinery, shared by the tessaly_host program and the plug-in tests:
// loading a VST3 bundle or VST2 shared object through the framework's hosting code, describing
// what it publishes, and rendering timed MIDI through it into multichannel audio.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace host
{
// Makes X errors harmless: a host without a display must not be ended by the X library when
// the framework or the plug-in touches X.
void installQuietXErrorHandlers();

// Framework set-up for a console program: message manager on the calling thread.
class HostEnvironment
{
public:
    HostEnvironment();
    ~HostEnvironment();

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

struct LoadResult
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String error;
};

// Loads the plug-in at path (a .vst3 bundle or a VST2 .so/.dll) for the given rate and block.
LoadResult loadPlugin (const juce::String& path, double sampleRate, int blockSize);

// Parameters the plug-in itself declares, without those the format wrapper adds (bypass, the
// program parameter, hidden MIDI-controller parameters).
std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioProcessor& processor);

// Human-readable report of identity, buses, programs and parameters.
juce::String describe (const LoadResult& loaded);

struct NoteSpec
{
    double startSeconds = 0;
    double lengthSeconds = 1;
    int note = 60;
    int velocity = 100;
    int channel = 1;
};

// "note@start+length[v velocity][c channel]" items separated by commas, e.g. "60@0+1v100,64@0.5+1c2".
bool parseNoteList (const juce::String& text, std::vector<NoteSpec>& notes, juce::String& error);
juce::MidiMessageSequence sequenceFromNotes (const std::vector<NoteSpec>& notes);
// Reads a standard MIDI file and converts its ticks to seconds; all tracks merged.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error);

struct RenderOptions
{
    double sampleRate = 48000;
    int blockSize = 512;
    double seconds = 2;
    bool offline = true;
};

// Receives each rendered block: the processor's output channels, numSamples valid samples each.
// Returning false ends the render.
using BlockConsumer = std::function<bool (const float* const* channels, int numChannels, int numSamples)>;

// Renders the sequence through the processor (which must be prepared for the same rate and
// block size) block by block, handing each to consume and dispatching the messages that are
// pending (without waiting for any) after each block.
void renderBlocks (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence,
                   const RenderOptions& options, const BlockConsumer& consume);

// The same into one buffer with every output channel of the processor.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence,
                                 const RenderOptions& options);

// Runs the message loop, without processing audio, until pred() holds or timeoutMs has passed;
// returns pred()'s last value. Rendering nothing meanwhile keeps a later render independent of
// how long the wait took (the plug-in's LFO and ramps advance only with the audio).
bool waitUntil (const std::function<bool()>& pred, int timeoutMs);

// A 32-bit float WAV writer on file (replaced if it exists), to which blocks are appended as
// they come; the header is completed when the writer is deleted. Null, with error set, on failure.
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double sampleRate, int numChannels,
                                                          juce::String& error);
} // namespace host
