// windows_comparison_instruments FOLDER saw|bell
//
// Writes one small instrument into FOLDER for the comparison of the Linux and the Windows build
// (scripts/windows-test.sh renders the same phrase through both): "saw" is "Klänge Säge.tvq",
// which plays a stereo WAV beside it whose name is not ASCII, in memory, through distortion,
// cabinet, delay and reverb; "bell" is "Klänge Glocke.tvq", which carries its float sample
// inside and streams it from disk through the low-pass filter. Together they cover sample files
// opened by UTF-8 name, streaming, resampling, envelopes, the filter and the effects. There is no
// LFO and no chorus: both run freely from the moment the instrument is loaded, so their phase at
// the first note depends on how many blocks the host processed while it waited for the load.
// The samples are computed, so every build of this program writes the same bytes.

#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/WavWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// A bright stereo tone at 261.6 Hz (C4) with a slow beat between the channels.
std::vector<int32_t> sawStereo (int frames, int sampleRate)
{
    std::vector<int32_t> samples;
    samples.reserve ((size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
    {
        const double t = (double) i / sampleRate;
        double left = 0, right = 0;
        for (int h = 1; h <= 12; ++h)
        {
            left += std::sin (kTwoPi * 261.6 * h * t) / h;
            right += std::sin (kTwoPi * 262.3 * h * t) / h;
        }
        samples.push_back ((int32_t) std::lround (left * 0.35 * 32767));
        samples.push_back ((int32_t) std::lround (right * 0.35 * 32767));
    }
    return samples;
}

// A decaying inharmonic bell at 440 Hz (A4), mono float.
std::vector<float> bellMono (int frames, int sampleRate)
{
    std::vector<float> samples;
    samples.reserve ((size_t) frames);
    const double partials[] = { 1.0, 2.76, 5.4, 8.93 };
    for (int i = 0; i < frames; ++i)
    {
        const double t = (double) i / sampleRate;
        double value = 0;
        for (double p : partials)
            value += std::sin (kTwoPi * 440.0 * p * t) * std::exp (-t * 2.0 * p) / p;
        samples.push_back ((float) (value * 0.4));
    }
    return samples;
}

// Through std::filesystem::path, so that names outside ASCII reach Windows as wide names.
void writeFile (const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    if (! out)
        throw std::runtime_error ("cannot write " + std::string (reinterpret_cast<const char*> (path.u8string().c_str())));
}

std::filesystem::path named (const std::filesystem::path& folder, const std::string& utf8Name)
{
    return folder / std::u8string (utf8Name.begin(), utf8Name.end());
}
} // namespace

int main (int argc, char** argv)
{
    const std::string which = argc == 3 ? argv[2] : "";
    if (which != "saw" && which != "bell")
    {
        std::fprintf (stderr, "usage: windows_comparison_instruments FOLDER saw|bell\n");
        return 2;
    }
    const std::filesystem::path folder (std::u8string (argv[1], argv[1] + std::strlen (argv[1])));
    std::filesystem::create_directories (folder);

    constexpr int kRate = 44100;

    // A WAV beside the instrument, loaded into memory; distortion, cabinet, delay and reverb.
    if (which == "saw")
    {
        const int frames = kRate / 2;
        const std::string sampleName = "Säge ピアノ.wav";
        writeFile (named (folder, sampleName), WavWriter (2, 16, sawStereo (frames, kRate), kRate).toBytes());

        InstrumentSpec spec;
        spec.name = "Säge";
        auto zone = plainZone (sampleName, (uint64_t) frames, 60);
        zone.settings.loopMode = toInt (LoopMode::loop);
        zone.settings.loopStartFrame = (uint64_t) frames / 4;
        spec.groups.push_back (InstrumentGroupSpec ("Saw", { zone }));

        auto& s = spec.settings;
        s.interpolation = toInt (InterpolationMode::high);
        s.distortionEnabled = 1;
        s.distortionDrive = 0.4f;
        s.distortionGain = 0.5f;
        s.distortionMix = 0.5f;
        s.cabinetEnabled = 1;
        s.delayEnabled = 1;
        s.delayTime = 0.13f;
        s.delayFeedback = 0.4f;
        s.delayMix = 0.3f;
        s.reverbEnabled = 1;
        s.reverbSize = 0.6f;
        s.reverbDamping = 0.4f;
        s.reverbWidth = 1.0f;
        s.reverbMix = 0.3f;
        writeFile (named (folder, "Klänge Säge.tvq"), encodeInstrument (spec));
    }

    // An embedded float sample streamed from disk; the low-pass filter.
    if (which == "bell")
    {
        const int frames = kRate;
        InstrumentSpec spec;
        spec.embedded = true;
        spec.name = "Glocke";
        spec.settings = playableInstrumentSettings (Streaming::on, SampleFormat::float32, 32, 4096);
        spec.settings.filterType = toInt (FilterType::lowPass);
        spec.settings.filterCutoff = 0.3f;
        spec.groups.push_back (InstrumentGroupSpec (
            "Bell", { embeddedZone ("bell", EmbeddedSample::float32 (bellMono (frames, kRate)), 69) }));
        writeFile (named (folder, "Klänge Glocke.tvq"), encodeInstrument (spec));
    }
    return 0;
}
