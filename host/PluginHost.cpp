/*
 * Implements the headless host: it loads a plug-in through a format manager built on first use,
 * separates the plug-in's own parameters from those its format wrapper adds, reports what it
 * publishes, and renders MIDI through it. Note lists and MIDI files both become a sequence stamped
 * in seconds. renderBlocks turns those stamps into sample offsets block by block and hands each
 * block to a consumer, which is either render's single buffer or a WAV writer from
 * createWavWriter. Pending messages are dispatched between blocks through the framework's
 * single-step loop, so no block waits for the message queue. A HostEnvironment must be alive
 * before any of this runs.
 */
#include "host/PluginHost.h"

#if ! JUCE_WINDOWS
 #include <X11/Xlib.h>
#endif

// The framework's own step of its message loop (declared in its message manager, defined for
// Linux and Windows): dispatches one pending message and, asked to return when none is pending,
// returns false instead of waiting. Its public loop sleeps a millisecond whenever nothing is
// pending, which would cost a headless render a millisecond per block.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace host
{
namespace
{
#if ! JUCE_WINDOWS
// Xlib ignores the handler's return value; because the handler just returns, an X error no longer
// ends the process.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
#endif

// Built on the first call and kept for the program's lifetime; the flag makes sure the default
// formats are added only once.
juce::AudioPluginFormatManager& formatManager()
{
    static juce::AudioPluginFormatManager manager;
    static bool ready = false;
    if (! ready)
    {
        manager.addDefaultFormats();
        ready = true;
    }
    return manager;
}

bool isWrapperParameter (juce::AudioProcessor& processor, juce::AudioProcessorParameter* parameter)
{
    // The bypass parameter counts as the wrapper's own whenever the plug-in reports one.
    if (parameter == processor.getBypassParameter())
        return true;

    // The VST3 client adds hidden parameters for MIDI controllers and one for program changes.
    const auto name = parameter->getName (128);
    if (name.startsWith ("MIDI CC ") || name == "Program")
        return true;

    // A hosted parameter without an ID is also treated as added by the wrapper.
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        if (hosted->getParameterID().isEmpty())
            return true;

    return false;
}
} // namespace

#if JUCE_WINDOWS
void installQuietXErrorHandlers() {}
#else
void installQuietXErrorHandlers() { XSetErrorHandler (ignoreXError); }
#endif

HostEnvironment::HostEnvironment()
{
    // The handler is installed before the framework starts, so any X call made during start-up
    // already meets it.
    installQuietXErrorHandlers();
    juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

HostEnvironment::~HostEnvironment() = default;

LoadResult loadPlugin (const juce::String& path, double sampleRate, int blockSize)
{
    LoadResult result;
    auto& manager = formatManager();

    // Formats are tried in the manager's order. The first that creates an instance wins, and only
    // the first description a format finds for the file is tried. A later format is tried only
    // when an earlier one rejects the path, finds nothing or fails to create an instance.
    for (auto* format : manager.getFormats())
    {
        if (! format->fileMightContainThisPluginType (path))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, path);
        if (found.isEmpty())
            continue;

        result.description = *found[0];
        juce::String error;
        result.instance = manager.createPluginInstance (result.description, sampleRate, blockSize, error);
        if (result.instance != nullptr)
            return result;
        // Keeps the error of the latest failed creation; a later success still returns early.
        result.error = error;
    }

    // The generic message is used only when no format got as far as trying to create an instance.
    if (result.error.isEmpty())
        result.error = "no plug-in found in " + path;
    return result;
}

std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioProcessor& processor)
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* parameter : processor.getParameters())
        if (! isWrapperParameter (processor, parameter))
            own.push_back (parameter);
    return own;
}

juce::String describe (const LoadResult& loaded)
{
    // Dereferences the instance, so callers must pass only a successful load.
    auto& plugin = *loaded.instance;
    const auto& d = loaded.description;
    juce::String text;
    text << "name: " << d.name << "\n"
         << "vendor: " << d.manufacturerName << "\n"
         << "version: " << d.version << "\n"
         << "format: " << d.pluginFormatName << "\n"
         << "category: " << d.category << "\n"
         << "instrument: " << (d.isInstrument ? "yes" : "no") << "\n"
         << "uid: " << juce::String::toHexString (d.uniqueId) << "\n"
         << "accepts midi: " << (plugin.acceptsMidi() ? "yes" : "no") << "\n"
         << "produces midi: " << (plugin.producesMidi() ? "yes" : "no") << "\n"
         << "editor: " << (plugin.hasEditor() ? "yes" : "no") << "\n";

    text << "input buses: " << plugin.getBusCount (true) << "\n";
    text << "output buses: " << plugin.getBusCount (false) << "\n";
    for (int i = 0; i < plugin.getBusCount (false); ++i)
    {
        auto* bus = plugin.getBus (false, i);
        text << "  bus " << i << ": \"" << bus->getName() << "\" channels " << bus->getNumberOfChannels()
             << (bus->isEnabled() ? " enabled" : " disabled") << "\n";
    }

    text << "programs: " << plugin.getNumPrograms() << "\n";
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        text << "  program " << i << ": " << plugin.getProgramName (i) << "\n";

    const auto parameters = ownParameters (plugin);
    // Shows the plug-in's own parameter count beside the full list's size. The indices printed
    // below are positions in the full list, so they can skip numbers taken by wrapper parameters.
    text << "parameters: " << (int) parameters.size() << " (all: " << plugin.getParameters().size() << ")\n";
    for (auto* p : parameters)
    {
        juce::String id;
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            id = hosted->getParameterID();
        text << "  param " << p->getParameterIndex() << " id \"" << id << "\" name \"" << p->getName (128)
             << "\" label \"" << p->getLabel() << "\" default " << p->getDefaultValue() << " value "
             << p->getValue() << " text \"" << p->getCurrentValueAsText() << "\"\n";
    }
    return text;
}

bool parseNoteList (const juce::String& text, std::vector<NoteSpec>& notes, juce::String& error)
{
    // Empty or blank items are skipped, so an empty text succeeds without adding notes. Notes are
    // appended to the caller's vector, and items parsed before a failing one stay in it.
    for (auto item : juce::StringArray::fromTokens (text, ",", ""))
    {
        item = item.trim();
        if (item.isEmpty())
            continue;

        NoteSpec spec;
        auto rest = item;
        const int at = rest.indexOfChar ('@');
        const int plus = rest.indexOfChar ('+');
        // The note number must come before '@' and be non-empty, and the first '+' must follow the
        // first '@'.
        if (at <= 0 || plus <= at)
        {
            error = "bad note item \"" + item + "\" (expected note@start+length[vVEL][cCH])";
            return false;
        }
        spec.note = rest.substring (0, at).getIntValue();
        spec.startSeconds = rest.substring (at + 1, plus).getDoubleValue();
        auto tail = rest.substring (plus + 1);
        const int v = tail.indexOfChar ('v');
        const int c = tail.indexOfChar ('c');
        int lengthEnd = tail.length();
        if (v >= 0) lengthEnd = juce::jmin (lengthEnd, v);
        if (c >= 0) lengthEnd = juce::jmin (lengthEnd, c);
        spec.lengthSeconds = tail.substring (0, lengthEnd).getDoubleValue();
        if (v >= 0)
            spec.velocity = tail.substring (v + 1).getIntValue();
        if (c >= 0)
            spec.channel = tail.substring (c + 1).getIntValue();

        if (spec.note < 0 || spec.note > 127 || spec.velocity < 1 || spec.velocity > 127 || spec.channel < 1
            || spec.channel > 16 || spec.startSeconds < 0 || spec.lengthSeconds <= 0)
        {
            error = "note item out of range: \"" + item + "\"";
            return false;
        }
        notes.push_back (spec);
    }
    return true;
}

juce::MidiMessageSequence sequenceFromNotes (const std::vector<NoteSpec>& notes)
{
    juce::MidiMessageSequence sequence;
    for (const auto& n : notes)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity), n.startSeconds);
        sequence.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), n.startSeconds + n.lengthSeconds);
    }
    // Note-offs are added at start plus length, so the events must be sorted by time.
    // updateMatchedPairs then links each note-on to its note-off.
    sequence.sort();
    sequence.updateMatchedPairs();
    return sequence;
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot open " + file.getFullPathName();
        return false;
    }

    juce::MidiFile midi;
    if (! midi.readFrom (stream))
    {
        error = "not a MIDI file: " + file.getFullPathName();
        return false;
    }

    // Converts using the file's tempo events, so every timestamp is in seconds, as renderBlocks
    // expects.
    midi.convertTimestampTicksToSeconds();
    // The caller's sequence is cleared only after a successful read, so it is left untouched on
    // failure.
    sequence.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        sequence.addSequence (*midi.getTrack (t), 0.0);
    sequence.sort();
    return true;
}

static int channelCount (juce::AudioProcessor& plugin)
{
    // processBlock uses one buffer for both input and output, so the buffer needs the larger of
    // the two channel counts.
    return juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
}

// Dispatches the messages that are pending on the calling (message) thread, waiting for none.
static void dispatchPendingMessages()
{
    // Bounded, so that a plug-in that keeps posting cannot hold the render up for good.
    constexpr int kMaxMessagesPerCall = 1000;
    // The loop has no body because each condition call dispatches one message. It stops when
    // nothing is pending or after 1000 messages.
    for (int i = 0; i < kMaxMessagesPerCall && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

void renderBlocks (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence,
                   const RenderOptions& options, const BlockConsumer& consume)
{
    const int channels = channelCount (plugin);
    const int outputs = plugin.getTotalNumOutputChannels();
    // Example: 2 s at 48000 Hz gives 96000 samples. With 512-sample blocks that is 187 full blocks
    // and a final block of 256.
    const auto total = (int64_t) std::ceil (options.seconds * options.sampleRate);

    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi;
    plugin.setNonRealtime (options.offline);

    // Persists across blocks and relies on the sequence being sorted by time. Events at or after
    // the last sample are never delivered.
    int eventIndex = 0;
    for (int64_t start = 0; start < total; start += options.blockSize)
    {
        const int length = (int) juce::jmin<int64_t> (options.blockSize, total - start);
        midi.clear();
        while (eventIndex < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (eventIndex)->message;
            // Timestamps in seconds are rounded to the nearest sample. An event that falls before
            // the block's start, such as one with a negative time, is placed at offset 0.
            const auto position = (int64_t) std::llround (message.getTimeStamp() * options.sampleRate);
            if (position >= start + length)
                break;
            midi.addEvent (message, (int) juce::jmax<int64_t> (0, position - start));
            ++eventIndex;
        }

        // Keeps the existing allocation when the last block is shorter. Clearing gives the plug-in
        // silent input on every block.
        block.setSize (channels, length, false, false, true);
        block.clear();
        plugin.processBlock (block, midi);

        // Passes only the first outputs channels. Extra input-only channels never reach the
        // consumer.
        if (! consume (block.getArrayOfReadPointers(), outputs, length))
            return;

        // Dispatching after each block lets work the plug-in posts to the message thread advance
        // in step with the audio.
        dispatchPendingMessages();
    }
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence,
                                 const RenderOptions& options)
{
    const int total = (int) std::ceil (options.seconds * options.sampleRate);
    juce::AudioBuffer<float> output (plugin.getTotalNumOutputChannels(), total);
    output.clear();
    int written = 0;
    // Blocks are copied in order at a running offset. The lambda always returns true, so the
    // render runs to the full length.
    renderBlocks (plugin, sequence, options, [&] (const float* const* channels, int numChannels, int numSamples)
    {
        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, written, channels[c], numSamples);
        written += numSamples;
        return true;
    });
    return output;
}

bool waitUntil (const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! pred())
    {
        // After the deadline the predicate is checked once more, so a condition that became true
        // during the last dispatch still counts.
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return pred();
        // Runs the message loop for at most 5 ms before the predicate is checked again.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double sampleRate, int numChannels,
                                                          juce::String& error)
{
    // The existing file is deleted first so that the new stream starts empty and the file holds
    // only this WAV.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return nullptr;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer";
        return nullptr;
    }
    // Ownership passes only on success. If the writer is null, the unique_ptr still holds the
    // stream and destroys it on return.
    stream.release(); // the writer owns the stream now
    return writer;
}

} // namespace host
