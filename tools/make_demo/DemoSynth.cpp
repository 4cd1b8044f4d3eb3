#include "tools/make_demo/DemoSynth.h"

#include "engine/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

double keyFrequency (int midiKey)
{
    return 440.0 * std::pow (2.0, (midiKey - 69) / 12.0);
}

double centsBetween (double wanted, double actual)
{
    return 1200.0 * std::log2 (wanted / actual);
}

// A loop length in frames, between minSeconds and maxSeconds, that holds a whole number of
// cycles of frequency as exactly as possible; the frequency is then retuned to fit it exactly.
struct PeriodicLoop
{
    int cycles = 1;
    int frames = 1;
    double frequency = 0.0; // cycles x rate / frames
};

PeriodicLoop findPeriodicLoop (double frequency, int sampleRate, double minSeconds, double maxSeconds)
{
    PeriodicLoop best;
    double bestError = 1.0e9;
    const int firstCycles = std::max (1, (int) std::ceil (minSeconds * frequency));
    const int lastCycles = std::max (firstCycles, (int) std::floor (maxSeconds * frequency));
    for (int cycles = firstCycles; cycles <= lastCycles; ++cycles)
    {
        const double exactFrames = cycles * (double) sampleRate / frequency;
        const double frames = std::round (exactFrames);
        const double relativeError = std::fabs (exactFrames - frames) / exactFrames;
        if (relativeError < bestError)
        {
            bestError = relativeError;
            best.cycles = cycles;
            best.frames = (int) frames;
        }
    }
    best.frequency = best.cycles * (double) sampleRate / best.frames;
    return best;
}

// Falls from 1 at t = 0 like exp(-t / tau) and reaches exactly 0 at t = end, so that whatever
// it shapes is gone when the loop begins.
double transient (double t, double tau, double end)
{
    if (t >= end)
        return 0.0;
    return std::exp (-t / tau) - std::exp (-end / tau) * (t / end);
}

void normalise (std::vector<float>& frames, float peak)
{
    float largest = 0.0f;
    for (float v : frames)
        largest = std::max (largest, std::fabs (v));
    if (largest > 0.0f)
        for (float& v : frames)
            v *= peak / largest;
}

void appendTag (std::string& out, const char* tag)
{
    out.append (tag, 4);
}

void appendU32 (std::string& out, uint32_t value)
{
    uint8_t bytes[4];
    le::writeU32 (bytes, value);
    out.append ((const char*) bytes, 4);
}

void appendU16 (std::string& out, uint16_t value)
{
    uint8_t bytes[2];
    le::writeU16 (bytes, value);
    out.append ((const char*) bytes, 2);
}
} // namespace

DemoTone makeElectricPianoTone (int midiKey, float strike, int sampleRate)
{
    const double wanted = keyFrequency (midiKey);
    const PeriodicLoop loop = findPeriodicLoop (wanted, sampleRate, 0.25, 0.5);
    const double f = loop.frequency;

    // Lower keys take more modulation; a harder strike brightens the attack and the sustain.
    const double keyScale = std::clamp (1.25 - (midiKey - 36) / 64.0, 0.5, 1.25);
    const double attackIndex = (1.2 + 2.2 * strike) * keyScale;
    const double sustainIndex = (0.3 + 0.5 * strike) * keyScale;
    const double tineLevel = 0.10 + 0.22 * strike;
    // The tine's bell partial is inharmonic (it is gone before the loop, so it needs no period)
    // and stays below 6 kHz, so that high keys ping rather than hiss.
    const double tineRatio = std::clamp (6000.0 / f, 2.1, 9.2);
    const double sustainLevel = 0.6;

    DemoTone tone;
    tone.numChannels = 1;
    tone.sampleRate = sampleRate;
    tone.loopStartFrame = (uint64_t) std::lround (0.45 * sampleRate);
    // In frames, so that every frame of the loop sees the transients at exactly 0.
    const double loopStartSeconds = (double) tone.loopStartFrame / sampleRate;
    tone.loopEndFrame = tone.loopStartFrame + (uint64_t) loop.frames;
    tone.fineTuneCents = (float) centsBetween (wanted, f);

    // A few frames past the loop's end continue the period, for interpolation across the wrap.
    const uint64_t totalFrames = tone.loopEndFrame + 8;
    tone.frames.resize (totalFrames);
    for (uint64_t i = 0; i < totalFrames; ++i)
    {
        const double t = (double) i / sampleRate;
        // Phase from the frame index, so that frame i + loop.frames repeats frame i exactly.
        const double phase = kTwoPi * (double) ((i * (uint64_t) loop.cycles) % (uint64_t) loop.frames) / loop.frames;
        const double index = sustainIndex + (attackIndex - sustainIndex) * transient (t, 0.12, loopStartSeconds);
        const double level = sustainLevel + (1.0 - sustainLevel) * transient (t, 0.25, loopStartSeconds);
        const double body = std::sin (phase + index * std::sin (phase));
        const double tine = tineLevel * transient (t, 0.04, loopStartSeconds) * std::sin (kTwoPi * tineRatio * f * t);
        const double onset = std::min (1.0, t / 0.002); // 2 ms, no click
        tone.frames[i] = (float) (onset * (level * body + tine));
    }
    normalise (tone.frames, 0.6f);
    return tone;
}

DemoTone makePadTone (int midiKey, int sampleRate)
{
    // Two saws one cycle apart over a two-second loop beat at 0.5 Hz; both complete whole
    // cycles in it, and the zone's fine tuning puts their middle on the key.
    const double wanted = keyFrequency (midiKey);
    const int loopFrames = 2 * sampleRate;
    const double loopSeconds = (double) loopFrames / sampleRate;
    const int cycles = std::max (1, (int) std::floor (wanted * loopSeconds));
    const double f1 = cycles / loopSeconds;
    const double f2 = (cycles + 1) / loopSeconds;

    DemoTone tone;
    tone.numChannels = 2;
    tone.sampleRate = sampleRate;
    tone.loopStartFrame = 0;
    tone.loopEndFrame = (uint64_t) loopFrames;
    tone.fineTuneCents = (float) centsBetween (wanted, 0.5 * (f1 + f2));

    const int harmonics = std::clamp ((int) (0.45 * sampleRate / f2), 1, 40);
    const uint64_t totalFrames = tone.loopEndFrame + 8;
    tone.frames.resize (totalFrames * 2);
    for (uint64_t i = 0; i < totalFrames; ++i)
    {
        double a = 0.0, b = 0.0;
        for (int h = 1; h <= harmonics; ++h)
        {
            // 1/h is a saw; the extra fall makes it warm rather than buzzy.
            const double weight = std::exp (-(h - 1) / 7.0) / h;
            const uint64_t n = (uint64_t) loopFrames;
            const double phaseA = kTwoPi * (double) ((i * (uint64_t) (h * cycles)) % n) / (double) n;
            const double phaseB = kTwoPi * (double) ((i * (uint64_t) (h * (cycles + 1))) % n) / (double) n + 0.7 * h;
            a += weight * std::sin (phaseA);
            b += weight * std::sin (phaseB);
        }
        tone.frames[2 * i] = (float) (a + 0.6 * b);
        tone.frames[2 * i + 1] = (float) (b + 0.6 * a);
    }
    normalise (tone.frames, 0.5f);
    return tone;
}

std::vector<int16_t> toInt16 (const std::vector<float>& frames)
{
    std::vector<int16_t> out (frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        out[i] = (int16_t) std::clamp (std::lround (frames[i] * 32767.0f), -32768L, 32767L);
    return out;
}

bool writeDemoWav (const char* utf8Path, const DemoTone& tone, int rootKey)
{
    const std::vector<int16_t> samples = toInt16 (tone.frames);
    const auto blockAlign = (uint16_t) (tone.numChannels * 2);

    std::string fmt;
    appendU16 (fmt, 1); // integer PCM
    appendU16 (fmt, (uint16_t) tone.numChannels);
    appendU32 (fmt, (uint32_t) tone.sampleRate);
    appendU32 (fmt, (uint32_t) tone.sampleRate * blockAlign);
    appendU16 (fmt, blockAlign);
    appendU16 (fmt, 16);

    std::string smpl;
    appendU32 (smpl, 0);                                                  // manufacturer
    appendU32 (smpl, 0);                                                  // product
    appendU32 (smpl, (uint32_t) std::lround (1.0e9 / tone.sampleRate));  // sample period, ns
    appendU32 (smpl, (uint32_t) rootKey);                                 // MIDI unity note
    appendU32 (smpl, 0);                                                  // pitch fraction
    appendU32 (smpl, 0);                                                  // SMPTE format
    appendU32 (smpl, 0);                                                  // SMPTE offset
    appendU32 (smpl, 1);                                                  // loops
    appendU32 (smpl, 0);                                                  // sampler data
    appendU32 (smpl, 0);                                                  // cue point id
    appendU32 (smpl, 0);                                                  // forward loop
    appendU32 (smpl, (uint32_t) tone.loopStartFrame);
    appendU32 (smpl, (uint32_t) tone.loopEndFrame - 1);                  // last frame of the loop
    appendU32 (smpl, 0);                                                  // fraction
    appendU32 (smpl, 0);                                                  // play forever

    std::string data;
    for (int16_t s : samples)
        appendU16 (data, (uint16_t) s);

    std::string file;
    appendTag (file, "RIFF");
    appendU32 (file, (uint32_t) (4 + 8 + fmt.size() + 8 + smpl.size() + 8 + data.size()));
    appendTag (file, "WAVE");
    for (const auto& [tag, body] : { std::pair<const char*, const std::string*> { "fmt ", &fmt }, { "smpl", &smpl }, { "data", &data } })
    {
        appendTag (file, tag);
        appendU32 (file, (uint32_t) body->size());
        file += *body;
    }

    std::ofstream out (std::filesystem::path (std::u8string (utf8Path, utf8Path + std::char_traits<char>::length (utf8Path))),
                       std::ios::binary | std::ios::trunc);
    out.write (file.data(), (std::streamsize) file.size());
    return (bool) out;
}
