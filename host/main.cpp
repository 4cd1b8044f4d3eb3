// tessaly_host: a console host for the built plug-in files.
//
//   tessaly_host info <plugin>
//   tessaly_host render <plugin> <out.wav> [--notes LIST | --midi FILE] [--seconds S] [--rate R]
//                [--block N] [--program INDEX | --program-name NAME] [--state FILE] [--realtime] [--stereo]
//   tessaly_host programs <plugin> [--program INDEX | --program-name NAME]
//   tessaly_host save-state <plugin> <out.state> [--program INDEX | --program-name NAME]
//   tessaly_host roundtrip <plugin> [--program INDEX | --program-name NAME] [--save FILE]
//   tessaly_host snapshot <plugin> <out.png> [--program INDEX | --program-name NAME] [--settle-ms N]
//
// <plugin> is a .vst3 bundle or a VST2 shared object. LIST is "note@start+length[vVEL][cCH],...".
// programs lists the instruments the plug-in offers (once its first instrument has loaded) and
// switches to one; save-state writes the plug-in's state after an optional switch; roundtrip
// saves the state of one instance, restores it into a new instance and compares the two;
// snapshot opens the editor in a window once the instrument has loaded, lets it settle (500 ms
// unless told) and writes what the window shows as PNG (it needs a display, e.g. xvfb-run -a).

#include "host/EditorSnapshot.h"
#include "host/PluginHost.h"
#include "host/PluginSession.h"

#include <iostream>

namespace
{
// Always returns 1, so callers can return it as the exit code. The "fail (...), -2" forms use it
// only to print and then yield their own value.
int fail (const juce::String& message)
{
    std::cerr << "tessaly_host: " << message << std::endl;
    return 1;
}

// Uses the first occurrence of the option. Returns an empty string when the option is absent or is
// the last argument.
juce::String optionValue (const juce::StringArray& args, const juce::String& name)
{
    const int i = args.indexOf (name);
    return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : juce::String();
}

int findProgram (juce::AudioPluginInstance& plugin, const juce::StringArray& args)
{
    // --program is checked before --program-name, so when both are given the name is ignored.
    if (args.contains ("--program"))
    {
        const int program = optionValue (args, "--program").getIntValue();
        if (! juce::isPositiveAndBelow (program, plugin.getNumPrograms()))
            return fail ("program index out of range"), -2;
        return program;
    }
    if (args.contains ("--program-name"))
    {
        const auto wanted = optionValue (args, "--program-name");
        // Exact, case-sensitive match; the first program with that name wins.
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            if (plugin.getProgramName (i) == wanted)
                return i;
        return fail ("no program named \"" + wanted + "\""), -2;
    }
    return -1;
}

// Waits for the instrument the plug-in loads when it starts, then switches to the program the
// arguments name (if any) and waits for that one. -1: none named; -2: failure (reported).
int selectProgram (juce::AudioPluginInstance& plugin, const juce::StringArray& args)
{
    // Waiting for the start-up instrument first keeps a program switch from overlapping the load
    // that is already running.
    if (! host::waitForInstrument (plugin))
        return fail ("the first instrument did not finish loading"), -2;

    const int program = findProgram (plugin, args);
    if (program < 0)
        return program;
    if (! host::switchProgram (plugin, program))
        return fail ("program " + juce::String (program) + " did not finish loading"), -2;
    return program;
}

juce::String describeState (const juce::MemoryBlock& state)
{
    return "instrument \"" + host::instrumentPathOfState (state) + "\", " + juce::String ((int) state.getSize()) + " bytes";
}

host::LoadResult loadPrepared (const juce::String& path, const host::RenderOptions& options)
{
    auto loaded = host::loadPlugin (path, options.sampleRate, options.blockSize);
    if (loaded.instance != nullptr)
    {
        // Buses are enabled before prepareToPlay, so the instance is prepared for every output
        // channel that renderBlocks sizes its buffers from.
        loaded.instance->enableAllBuses();
        loaded.instance->prepareToPlay (options.sampleRate, options.blockSize);
    }
    return loaded;
}

// loadPrepared, then selectProgram; null after a failure (reported).
std::unique_ptr<juce::AudioPluginInstance> loadWithProgram (const juce::StringArray& args, const host::RenderOptions& options)
{
    // args[1] is the plug-in path for every command that uses this.
    auto loaded = loadPrepared (args[1], options);
    if (loaded.instance == nullptr)
        return fail (loaded.error), nullptr;
    if (selectProgram (*loaded.instance, args) == -2)
        return nullptr;
    return std::move (loaded.instance);
}

int runPrograms (const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail ("usage: programs <plugin> [--program INDEX | --program-name NAME]");
    // Default options give 48000 Hz and 512-sample blocks.
    auto instance = loadWithProgram (args, {});
    if (instance == nullptr)
        return 1;
    auto& plugin = *instance;

    std::cout << "programs: " << plugin.getNumPrograms() << std::endl;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        std::cout << "  program " << i << ": " << plugin.getProgramName (i) << std::endl;
    std::cout << "current program: " << plugin.getCurrentProgram() << std::endl;
    std::cout << "state: " << describeState (host::saveState (plugin)) << std::endl;
    plugin.releaseResources();
    return 0;
}

int runSaveState (const juce::StringArray& args)
{
    if (args.size() < 3)
        return fail ("usage: save-state <plugin> <out.state> [--program INDEX | --program-name NAME]");
    auto instance = loadWithProgram (args, {});
    if (instance == nullptr)
        return 1;

    // Saved after selectProgram's waits, so the file holds a complete state rather than a bare
    // path from a load still in progress.
    const auto state = host::saveState (*instance);
    instance->releaseResources();
    // Relative paths resolve against the working directory.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
    if (! out.replaceWithData (state.getData(), state.getSize()))
        return fail ("cannot write " + out.getFullPathName());
    std::cout << "saved " << describeState (state) << " to " << out.getFullPathName() << std::endl;
    return 0;
}

int runRoundTrip (const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail ("usage: roundtrip <plugin> [--program INDEX | --program-name NAME] [--save FILE]");
    const host::RenderOptions options;

    juce::MemoryBlock saved;
    {
        auto first = loadWithProgram (args, options);
        if (first == nullptr)
            return 1;
        saved = host::saveState (*first);
        first->releaseResources();
    }
    std::cout << "saved " << describeState (saved) << std::endl;
    if (args.contains ("--save"))
        juce::File::getCurrentWorkingDirectory().getChildFile (optionValue (args, "--save")).replaceWithData (saved.getData(), saved.getSize());

    auto second = loadPrepared (args[1], options);
    if (second.instance == nullptr)
        return fail (second.error);
    // The second instance's start-up instrument must finish loading before the restore, so the two
    // loads do not overlap.
    if (! host::waitForInstrument (*second.instance))
        return fail ("the new instance's first instrument did not finish loading");
    const bool sounded = host::restoreStateAndWaitForSound (*second.instance, saved, options);
    const auto restored = host::saveState (*second.instance);
    second.instance->releaseResources();

    std::cout << "restored " << describeState (restored) << (sounded ? ", playing" : ", silent") << std::endl;
    // MemoryBlock comparison checks both size and bytes, so any difference in the restored chunk
    // fails the round trip.
    if (restored != saved)
        return fail ("the restored instance saves a different state");
    std::cout << "round trip: identical" << std::endl;
    return 0;
}

int runSnapshot (const juce::StringArray& args)
{
    if (args.size() < 3)
        return fail ("usage: snapshot <plugin> <out.png> [--program INDEX | --program-name NAME] [--settle-ms N]");
    // Defaults to 500 ms when the option is absent.
    const int settleMs = args.contains ("--settle-ms") ? optionValue (args, "--settle-ms").getIntValue() : 500;
    if (settleMs < 0)
        return fail ("--settle-ms must not be negative");
    // A non-empty reason ends the command before any plug-in is loaded.
    if (const auto why = host::whyNoDisplay(); why.isNotEmpty())
        return fail ("snapshot: " + why);

    auto instance = loadWithProgram (args, {});
    if (instance == nullptr)
        return 1;

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
    juce::String error;
    const bool written = host::snapshotEditor (*instance, out, settleMs, error);
    instance->releaseResources();
    if (! written)
        return fail ("snapshot: " + error);
    std::cout << "wrote " << out.getFullPathName() << std::endl;
    return 0;
}

int runInfo (const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail ("usage: info <plugin>");
    // Loaded without preparing it or waiting for an instrument; this only reports what the plug-in
    // publishes.
    auto loaded = host::loadPlugin (args[1], 48000, 512);
    if (loaded.instance == nullptr)
        return fail (loaded.error);
    std::cout << host::describe (loaded);
    return 0;
}

int runRender (const juce::StringArray& args)
{
    if (args.size() < 3)
        return fail ("usage: render <plugin> <out.wav> [options]");

    host::RenderOptions options;
    if (args.contains ("--rate")) options.sampleRate = optionValue (args, "--rate").getDoubleValue();
    if (args.contains ("--block")) options.blockSize = optionValue (args, "--block").getIntValue();
    if (args.contains ("--seconds")) options.seconds = optionValue (args, "--seconds").getDoubleValue();
    options.offline = ! args.contains ("--realtime");
    // Checked before the plug-in is loaded. This also keeps renderBlocks' step and buffer sizes
    // positive.
    if (options.sampleRate <= 0 || options.blockSize <= 0 || options.seconds <= 0)
        return fail ("rate, block and seconds must be positive");

    juce::MidiMessageSequence sequence;
    juce::String error;
    // --midi takes precedence, so --notes is ignored when both are given. Without either option,
    // one note 60 at 0 s lasting 1 s is played, with velocity 100 on channel 1.
    if (args.contains ("--midi"))
    {
        if (! host::readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (optionValue (args, "--midi")),
                                  sequence, error))
            return fail (error);
    }
    else
    {
        std::vector<host::NoteSpec> notes;
        if (! host::parseNoteList (args.contains ("--notes") ? optionValue (args, "--notes") : "60@0+1", notes, error))
            return fail (error);
        sequence = host::sequenceFromNotes (notes);
    }

    auto instance = loadWithProgram (args, options);
    if (instance == nullptr)
        return 1;
    auto& plugin = *instance;

    // The state is restored after program selection, so it overrides any program chosen. Silence
    // after the restore only produces a warning; the render still runs.
    if (args.contains ("--state"))
    {
        juce::MemoryBlock state;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (optionValue (args, "--state"));
        if (! file.loadFileAsData (state))
            return fail ("cannot read " + file.getFullPathName());
        if (! host::restoreStateAndWaitForSound (plugin, state, options))
            std::cerr << "tessaly_host: warning: the restored instrument did not sound" << std::endl;
    }

    // Written block by block, so memory stays flat however long the render.
    const bool stereo = args.contains ("--stereo");
    const int fileChannels = stereo ? 2 : plugin.getTotalNumOutputChannels();
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
    // Opened only after the plug-in has loaded, so a failed load leaves any existing output file
    // untouched.
    auto writer = host::createWavWriter (out, options.sampleRate, fileChannels, error);
    if (writer == nullptr)
        return fail (error);

    juce::AudioBuffer<float> mix (2, options.blockSize);
    float peak = 0;
    int64_t frames = 0;
    bool written = true;
    host::renderBlocks (plugin, sequence, options, [&] (const float* const* channels, int numChannels, int numSamples)
    {
        const float* const* source = channels;
        int sourceChannels = numChannels;
        if (stereo)
        {
            // Every output pair summed into one stereo pair, for listening.
            mix.clear();
            // Even channels go to the left output and odd channels to the right. With six outputs,
            // 0, 2 and 4 sum to left and 1, 3 and 5 to right. mix has blockSize samples, which
            // always covers numSamples.
            for (int c = 0; c < numChannels; ++c)
                mix.addFrom (c % 2, 0, channels[c], numSamples);
            source = mix.getArrayOfReadPointers();
            sourceChannels = 2;
        }
        // The peak is taken over the channels actually written, so it is measured after the stereo
        // sum when --stereo is given.
        for (int c = 0; c < sourceChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                peak = juce::jmax (peak, std::abs (source[c][i]));
        frames += numSamples;
        // A failed write returns false, which ends renderBlocks early.
        written = writer->writeFromFloatArrays (source, sourceChannels, numSamples);
        return written;
    });
    plugin.releaseResources();
    // The writer is reset before written is checked, so even a partial file gets its header
    // completed.
    writer.reset(); // completes the header
    if (! written)
        return fail ("write failed");

    std::cout << "wrote " << out.getFullPathName() << ": " << fileChannels << " channels, "
              << frames << " frames, peak " << peak << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    // Arguments are taken from argv[1] on, so args[0] is the command name.
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty())
        return fail ("usage: tessaly_host info|render|programs|save-state|roundtrip|snapshot ...");

    // Created after the empty-argument check, and alive until main returns, so every command runs
    // with the framework started and X errors silenced.
    host::HostEnvironment environment;
    if (args[0] == "info")
        return runInfo (args);
    if (args[0] == "render")
        return runRender (args);
    if (args[0] == "programs")
        return runPrograms (args);
    if (args[0] == "save-state")
        return runSaveState (args);
    if (args[0] == "roundtrip")
        return runRoundTrip (args);
    if (args[0] == "snapshot")
        return runSnapshot (args);
    return fail ("unknown command " + args[0]);
}
