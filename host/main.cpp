// tessaly_host: a console host for the built plug-in files.
//
//   tessaly_host info <plugin>
//   tessaly_host render <plugin> <out.wav> [--notes LIST | --midi FILE] [--seconds S] [--rate R]
//                [--block N] [--program INDEX | --program-name NAME] [--realtime]
//
// <plugin> is a .vst3 bundle or a VST2 shared object. LIST is "note@start+length[vVEL][cCH],...".

#include "host/PluginHost.h"

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "tessaly_host: " << message << std::endl;
    return 1;
}

juce::String optionValue (const juce::StringArray& args, const juce::String& name)
{
    const int i = args.indexOf (name);
    return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : juce::String();
}

int selectProgram (juce::AudioPluginInstance& plugin, const juce::StringArray& args, const host::RenderOptions& options)
{
    int program = -1;
    if (args.contains ("--program"))
        program = optionValue (args, "--program").getIntValue();
    else if (args.contains ("--program-name"))
    {
        const auto wanted = optionValue (args, "--program-name");
        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            if (plugin.getProgramName (i) == wanted)
                program = i;
        if (program < 0)
            return fail ("no program named \"" + wanted + "\"") , -2;
    }

    if (program < 0)
        return -1;
    if (program >= plugin.getNumPrograms())
        return fail ("program index out of range"), -2;

    plugin.setCurrentProgram (program);
    // The instrument loads in the background; let it finish before the notes start.
    host::runUntil (plugin, options, [&] { return plugin.getCurrentProgram() == program; }, 10000);
    return program;
}

int runInfo (const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail ("usage: info <plugin>");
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
    if (options.sampleRate <= 0 || options.blockSize <= 0 || options.seconds <= 0)
        return fail ("rate, block and seconds must be positive");

    juce::MidiMessageSequence sequence;
    juce::String error;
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

    auto loaded = host::loadPlugin (args[1], options.sampleRate, options.blockSize);
    if (loaded.instance == nullptr)
        return fail (loaded.error);
    auto& plugin = *loaded.instance;
    plugin.enableAllBuses();
    plugin.prepareToPlay (options.sampleRate, options.blockSize);

    if (selectProgram (plugin, args, options) == -2)
        return 1;

    const auto audio = host::render (plugin, sequence, options);
    plugin.releaseResources();

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
    if (! host::writeWav (out, audio, options.sampleRate, error))
        return fail (error);

    float peak = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = juce::jmax (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));
    std::cout << "wrote " << out.getFullPathName() << ": " << audio.getNumChannels() << " channels, "
              << audio.getNumSamples() << " frames, peak " << peak << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty())
        return fail ("usage: tessaly_host info|render ...");

    host::HostEnvironment environment;
    if (args[0] == "info")
        return runInfo (args);
    if (args[0] == "render")
        return runRender (args);
    return fail ("unknown command " + args[0]);
}
