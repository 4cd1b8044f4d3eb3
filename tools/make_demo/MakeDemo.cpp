// tessaly_make_demo <folder>
//
// Writes two demo instruments and their samples into <folder> (created if needed):
//
//   Demo Keys.tvq             samples in "Demo Samples/*.wav" beside it, streamed from disk,
//                             16-bit
//   Demo Keys Embedded.tvq    the same sounds stored inside the file as floats, held in memory
//
// Each has two groups: "Keys", a soft electric piano in two velocity layers on Output 1 (chorus
// and reverb on), and "Pad", a warm stereo pad on Output 2. Both groups are activated by hand
// (mode Manual) and stored active, so both layers play from the start and the panel's KEYS and
// PAD switches choose what plays. Every sample is synthesised with a seamless loop. Both carry
// the demo skin: a background picture and a player layout with its own knobs, fader, meters,
// switches and keyboard.

#include "engine/InstrumentFileEncoder.h"
#include "tools/make_demo/DemoSkin.h"
#include "tools/make_demo/DemoSynth.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kAuthor = "Gorvane";
constexpr const char* kSampleFolder = "Demo Samples";
constexpr int kSampleRate = 44100;

enum class Storage { wavFiles, embedded };

struct KeySpan
{
    int rootKey, keyLow, keyHigh;
};

// One root every octave; the outer zones reach the ends of an 88-key keyboard.
constexpr KeySpan kPianoSpans[] = { { 36, 21, 41 }, { 48, 42, 53 }, { 60, 54, 65 }, { 72, 66, 77 }, { 84, 78, 108 } };
constexpr KeySpan kPadSpans[] = { { 36, 24, 41 }, { 48, 42, 53 }, { 60, 54, 65 }, { 72, 66, 96 } };

struct VelocityLayer
{
    const char* name;
    float strike;
    int velocityLow, velocityHigh;
};

constexpr VelocityLayer kLayers[] = { { "soft", 0.25f, 0, 79 }, { "hard", 0.85f, 80, 127 } };

const char* const kNoteNames[] = { "c", "cs", "d", "ds", "e", "f", "fs", "g", "gs", "a", "as", "b" };

std::string noteName (int key)
{
    return std::string (kNoteNames[key % 12]) + std::to_string (key / 12 - 1);
}

fs::path fromUtf8 (const std::string& utf8)
{
    return fs::path (std::u8string (utf8.begin(), utf8.end()));
}

std::string toUtf8 (const fs::path& path)
{
    const std::u8string s = path.u8string();
    return std::string (s.begin(), s.end());
}

// One synthesised sample and the keys and velocities its zone answers.
struct DemoSample
{
    std::string stem;  // file name without extension; the stored name of an embedded sample
    DemoTone tone;
    KeySpan keys;
    int velocityLow = 0, velocityHigh = 127;
};

InstrumentFileZone makeZone (const DemoSample& sample, Storage storage)
{
    InstrumentFileZone zone;
    if (storage == Storage::embedded)
    {
        zone = makeEmbeddedFloatZone (sample.stem, sample.tone.numChannels, sample.tone.sampleRate, sample.tone.frames);
    }
    else
    {
        // Stored instruments name their samples with backslashes, relative to the instrument.
        zone.sampleName = std::string (kSampleFolder) + "\\" + sample.stem + ".wav";
    }

    ZoneSettings& s = zone.settings;
    s = ZoneSettings {};
    s.rootKey = sample.keys.rootKey;
    s.keyLow = sample.keys.keyLow;
    s.keyHigh = sample.keys.keyHigh;
    s.velocityLow = sample.velocityLow;
    s.velocityHigh = sample.velocityHigh;
    s.loopMode = toInt (LoopMode::loop);
    s.startFrame = 0;
    s.endFrame = sample.tone.frames.size() / (size_t) sample.tone.numChannels - 1;
    s.loopStartFrame = sample.tone.loopStartFrame;
    s.loopEndFrame = sample.tone.loopEndFrame;
    s.fineTuneCents = sample.tone.fineTuneCents;
    return zone;
}

InstrumentSettings demoSettings (Storage storage)
{
    InstrumentSettings s {};
    // Streamed 16-bit samples from WAV files; the embedded variant keeps floats in memory.
    s.bufferFrames = s.bufferFramesNext = 32768;
    s.use16Bit = s.use16BitNext = storage == Storage::wavFiles ? 1 : 0;
    s.streaming = s.streamingNext = storage == Storage::wavFiles ? 1 : 0;
    s.voiceCount = s.voiceCountNext = 48;

    // A new instrument's values, then the demo's own sound.
    writeDefaultSettingsFields (s);
    s.volumeDb = -3.0f;
    s.lfoShape = toInt (LfoShape::sine);
    s.lfoRateHz = 5.0f;
    s.velocityFloorDb = -30;
    s.filterCutoff = 1.0f;
    s.instrumentColour = storage == Storage::wavFiles ? 0xFF2B4C6Fu : 0xFF5A3D6Bu;
    s.chorusEnabled = 1;
    s.chorusFrequency = 0.6f;
    s.chorusMod = 0.4f;
    s.chorusMix = 0.35f;
    s.reverbEnabled = 1;
    s.reverbSize = 0.55f;
    s.reverbDamping = 0.5f;
    s.reverbWidth = 0.9f;
    s.reverbMix = 0.18f;
    return s;
}

InstrumentFileContent buildInstrument (Storage storage, const std::vector<DemoSample>& piano,
                                       const std::vector<DemoSample>& pad)
{
    InstrumentFileContent content;
    content.embedded = storage == Storage::embedded;
    content.name = storage == Storage::embedded ? "Demo Keys Embedded" : "Demo Keys";
    content.author = kAuthor;
    content.settings = demoSettings (storage);
    content.info = "A soft electric piano in two velocity layers on Output 1, with a warm pad layered on "
                   "Output 2. Synthesised by tessaly_make_demo.";
    DemoSkin skin = makeDemoSkin (content.settings.instrumentColour, content.name);
    content.image = std::move (skin.background);
    content.layout = std::move (skin.layout);

    InstrumentFileGroup keys;
    keys.name = "Keys";
    keys.settings = GroupSettings::makeDefault();
    // Manual: MIDI leaves the activation alone, so the panel's switches decide what plays.
    keys.settings.activationMode = toInt (GroupActivation::manual);
    keys.settings.active = 1;
    keys.settings.outputBus = 0;
    for (const DemoSample& sample : piano)
    {
        // Struck, then fading to a quiet sustain, as a tine does.
        InstrumentFileZone zone = makeZone (sample, storage);
        zone.settings.decayMs = 2800.0f;
        zone.settings.sustainDb = -16.0f;
        zone.settings.releaseMs = 380.0f;
        keys.zones.push_back (std::move (zone));
    }

    InstrumentFileGroup padGroup;
    padGroup.name = "Pad";
    padGroup.settings = GroupSettings::makeDefault();
    padGroup.settings.activationMode = toInt (GroupActivation::manual);
    padGroup.settings.active = 1;
    padGroup.settings.outputBus = 1;
    padGroup.settings.volumeDb = -4.0f;
    padGroup.settings.keyLow = 24;
    padGroup.settings.keyHigh = 96;
    for (const DemoSample& sample : pad)
    {
        InstrumentFileZone zone = makeZone (sample, storage);
        zone.settings.attackMs = 600.0f;
        zone.settings.releaseMs = 1400.0f;
        padGroup.zones.push_back (std::move (zone));
    }

    content.groups = { std::move (keys), std::move (padGroup) };
    return content;
}

bool writeFile (const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write ((const char*) bytes.data(), (std::streamsize) bytes.size());
    return (bool) out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tessaly_make_demo <folder>\n"
                              "Writes the demo instruments and their samples into <folder>.\n");
        return 2;
    }

    const fs::path folder = fromUtf8 (argv[1]);
    const fs::path sampleFolder = folder / kSampleFolder;
    std::error_code error;
    fs::create_directories (sampleFolder, error);
    if (error)
    {
        std::fprintf (stderr, "tessaly_make_demo: cannot create %s: %s\n", toUtf8 (sampleFolder).c_str(),
                      error.message().c_str());
        return 1;
    }

    std::vector<DemoSample> piano, pad;
    for (const KeySpan& span : kPianoSpans)
        for (const VelocityLayer& layer : kLayers)
            piano.push_back ({ "ep_" + noteName (span.rootKey) + "_" + layer.name,
                               makeElectricPianoTone (span.rootKey, layer.strike, kSampleRate), span,
                               layer.velocityLow, layer.velocityHigh });
    for (const KeySpan& span : kPadSpans)
        pad.push_back ({ "pad_" + noteName (span.rootKey), makePadTone (span.rootKey, kSampleRate), span, 0, 127 });

    for (const auto* samples : { &piano, &pad })
        for (const DemoSample& sample : *samples)
        {
            const fs::path path = sampleFolder / (sample.stem + ".wav");
            if (! writeDemoWav (toUtf8 (path).c_str(), sample.tone, sample.keys.rootKey))
            {
                std::fprintf (stderr, "tessaly_make_demo: cannot write %s\n", toUtf8 (path).c_str());
                return 1;
            }
        }

    const std::pair<Storage, const char*> instruments[] = { { Storage::wavFiles, "Demo Keys.tvq" },
                                                            { Storage::embedded, "Demo Keys Embedded.tvq" } };
    for (const auto& [storage, fileName] : instruments)
    {
        const fs::path path = folder / fileName;
        if (! writeFile (path, encodeInstrumentFile (buildInstrument (storage, piano, pad))))
        {
            std::fprintf (stderr, "tessaly_make_demo: cannot write %s\n", toUtf8 (path).c_str());
            return 1;
        }
        std::printf ("%s\n", toUtf8 (path).c_str());
    }
    std::printf ("%u samples in %s\n", (unsigned) (piano.size() + pad.size()), toUtf8 (sampleFolder).c_str());
    return 0;
}
