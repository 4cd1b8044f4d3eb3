// Voice render cost: nanoseconds per voice and output sample for each interpolation kernel, with
// 64 and 256 looping voices playing samples held in memory as int16 or float.
//
// renderVoices is the engine's loop: the block in runs of MInstrument::kMaxRunSamples samples
// (a block without MIDI events), every voice rendering the whole run into the output pair. The
// voices play eight one-second stereo zones (embedded samples written to a temporary file), at
// twelve different pitches so that positions fall between frames, with a pitch LFO off and no
// bend, so that the cost measured is resampling, envelope, gain slew, loop following and the
// addition into the output. renderVoicesFrameByFrame shows the single-frame render beside it;
// streamedVersusMemory and int16VersusFloat set 64 voices of one kind beside another.

#include "engine/EmbeddedSampleHeader.h"
#include "engine/MDSVoice.h"
#include "engine/MInstrument.h"
#include "engine/MVoice.h"
#include "engine/StreamingThread.h"
#include "engine/MZone.h"
#include "engine/VoiceRunInputs.h"

#include "bench/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kZones = 8;
constexpr int kFrames = 44100;
constexpr int kBlock = 512;

// One file of numZones embedded stereo samples (a few partials each); returns the header offsets.
std::vector<int64_t> writeSamples (const std::string& path, bool use16Bit, int numZones)
{
    FILE* file = std::fopen (path.c_str(), "wb");
    std::vector<int64_t> offsets;
    for (int z = 0; z < numZones; ++z)
    {
        offsets.push_back (std::ftell (file));
        EmbeddedSampleHeader header;
        header.bytesPerSample = use16Bit ? 2 : 4;
        header.sampleRate = 44100;
        header.numChannels = 2;
        header.numFrames = kFrames;
        uint8_t bytes[kEmbeddedSampleHeaderBytes];
        encodeEmbeddedSampleHeader (header, bytes);
        std::fwrite (bytes, 1, sizeof (bytes), file);

        for (int i = 0; i < kFrames; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const double t = (double) i / 44100.0;
                const double v = 0.4 * std::sin (2 * M_PI * (110.0 * (z + 1) + c) * t) + 0.2 * std::sin (2 * M_PI * 1375.0 * t);
                if (use16Bit)
                {
                    const auto s = (int16_t) std::lrint (v * 32767.0);
                    std::fwrite (&s, 2, 1, file);
                }
                else
                {
                    const auto s = (float) v;
                    std::fwrite (&s, 4, 1, file);
                }
            }
        }
    }
    std::fclose (file);
    return offsets;
}

// Eight zones of embedded samples, in memory, looping, and numVoices voices started on them.
// Streamed: the zones stream with kStreamFrames-frame halves and the voices are MDSVoices, whose
// refills the benchmark serves itself between blocks (the streaming thread is not signalled).
enum class Source
{
    memory,
    streamed
};
constexpr int kStreamFrames = 8192;

void noSignal() {}

struct VoiceSetup
{
    VoiceSetup (int numVoices, int mode, bool use16Bit, Source source = Source::memory, int numZones = kZones)
        : path ((std::filesystem::temp_directory_path()
                 / ("bench_voices_" + std::to_string (use16Bit) + "_" + std::to_string ((int) source) + ".bin"))
                    .string())
    {
        const auto offsets = writeSamples (path, use16Bit, numZones);
        const bool streamed = source == Source::streamed;
        engine.settings.streaming = streamed ? 1 : 0;
        engine.settings.bufferFrames = kStreamFrames;
        engine.settings.use16Bit = use16Bit ? 1 : 0;
        engine.settings.interpolation = mode;
        if (streamed)
            setStreamSignalHookForTesting (&noSignal);

        FILE* file = std::fopen (path.c_str(), "rb");
        for (int z = 0; z < numZones; ++z)
        {
            auto zone = std::make_unique<MZone> (engine.zoneFormat(), std::string(), file, offsets[(size_t) z]);
            zone->settings.rootKey = 60;
            zone->settings.loopMode = toInt (LoopMode::loop);
            zone->settings.loopStartFrame = 1000;
            zone->settings.loopEndFrame = kFrames - 1000;
            zone->settings.endFrame = kFrames - 1;
            zone->recalculate();
            zones.push_back (std::move (zone));
        }
        if (streamed)
            streamFile = file; // refills read through it
        else
            std::fclose (file); // the samples are in memory now

        for (int v = 0; v < numVoices; ++v)
        {
            if (streamed)
            {
                auto voice = std::make_unique<MDSVoice>();
                voice->allocateHalfBuffers (engine.settings);
                streamedVoices.push_back (voice.get());
                voiceStore.push_back (std::move (voice));
            }
            else
            {
                voiceStore.push_back (std::make_unique<MVoice>());
            }
            voices.push_back (voiceStore.back().get());
            voices.back()->start (zones[(size_t) (v % numZones)].get(), (uint8_t) (60 + v % 12), 100, 0, engine.noteStart);
        }
        serveRefills();
    }

    ~VoiceSetup()
    {
        voices.clear();
        streamedVoices.clear();
        voiceStore.clear(); // voices go before the zones they point to
        zones.clear();
        if (streamFile != nullptr)
        {
            std::fclose (streamFile);
            setStreamSignalHookForTesting (nullptr);
        }
        std::filesystem::remove (path);
    }

    // What the streaming thread would do: every half fill requested so far.
    void serveRefills()
    {
        for (MDSVoice* voice : streamedVoices)
            voice->serviceRefills();
    }

    std::string path;
    FILE* streamFile = nullptr;
    std::vector<MDSVoice*> streamedVoices;
    MInstrument engine;
    std::vector<std::unique_ptr<MZone>> zones;
    std::vector<std::unique_ptr<MVoice>> voiceStore;
    std::vector<MVoice*> voices;
};

void report (benchmark::State& state, int numVoices, int mode, bool use16Bit)
{
    const double voiceSamples = (double) numVoices * kBlock;
    state.counters["ns_per_voice_sample"] = benchmark::Counter (voiceSamples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) voiceSamples);
    state.SetLabel (std::string (mode == 0 ? "Low" : mode == 1 ? "Mid" : "High") + (use16Bit ? " int16" : " float"));
}

// The engine's order: for each run of samples, every voice over the whole run, with no bend, no
// LFO and unit gains (the engine-wide values of a quiet run).
struct BlockRenderer
{
    static constexpr int runLength = MInstrument::kMaxRunSamples;
    std::vector<float> ones = std::vector<float> (runLength, 1.0f);
    std::vector<uint8_t> zeros = std::vector<uint8_t> (runLength, 0);
    std::vector<float> left = std::vector<float> (kBlock), right = std::vector<float> (kBlock);

    void renderBlock (VoiceSetup& setup)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        for (int start = 0; start < kBlock; start += runLength)
        {
            float* channels[2] = { left.data() + start, right.data() + start };
            VoiceRunInputs run;
            run.numSamples = std::min (runLength, kBlock - start);
            run.pitchRatio = ones.data();
            run.pitchMoves = zeros.data();
            run.lfoPitchFactor = ones.data();
            run.lfoDetunes = zeros.data();
            run.masterGain = ones.data();
            run.panGainLeft = ones.data();
            run.panGainRight = ones.data();
            run.channels = channels;
            run.numChannels = 2;
            for (MVoice* voice : setup.voices)
                voice->renderRun (run);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
};

// Blocks in the engine's order.
void renderVoices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const int mode = (int) state.range (1);
    const bool use16Bit = state.range (2) != 0;
    VoiceSetup setup (numVoices, mode, use16Bit);

    BlockRenderer renderer;
    for (auto _ : state)
        renderer.renderBlock (setup);
    report (state, numVoices, mode, use16Bit);
}

// Streamed voices beside the same voices playing from memory, and int16 data beside float, each
// pair rendered in the same iterations, in alternating order (whichever goes second finds the
// caches as the first left them). The machine's noise comes in bursts longer than a block, so
// the figures are medians over iterations: ratio is the median of the per-iteration ratios of
// the first's time over the second's.
void compareSetups (benchmark::State& state, VoiceSetup& measured, VoiceSetup& reference)
{
    BlockRenderer renderer;
    std::vector<double> measuredTimes, referenceTimes, ratios;
    bool measuredFirst = true;
    for (auto _ : state)
    {
        VoiceSetup& first = measuredFirst ? measured : reference;
        VoiceSetup& second = measuredFirst ? reference : measured;
        const double start = threadCpuSeconds();
        renderer.renderBlock (first);
        const double middle = threadCpuSeconds();
        renderer.renderBlock (second);
        const double end = threadCpuSeconds();
        const double measuredTime = measuredFirst ? middle - start : end - middle;
        const double referenceTime = measuredFirst ? end - middle : middle - start;
        measuredTimes.push_back (measuredTime);
        referenceTimes.push_back (referenceTime);
        if (referenceTime > 0.0)
            ratios.push_back (measuredTime / referenceTime);
        measuredFirst = ! measuredFirst;
        measured.serveRefills();
        reference.serveRefills();
    }

    auto median = [] (std::vector<double>& values)
    {
        if (values.empty())
            return 0.0;
        std::nth_element (values.begin(), values.begin() + (ptrdiff_t) (values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    const double voiceSamples = (double) measured.voices.size() * kBlock;
    state.counters["ns_per_voice_sample"] = 1e9 * median (measuredTimes) / voiceSamples;
    state.counters["reference_ns"] = 1e9 * median (referenceTimes) / voiceSamples;
    state.counters["ratio"] = median (ratios);
}

// Two sets of zones: one zone a voice (a chord or a run across a keyboard's zones: every voice
// reads memory of its own), and the eight zones of renderVoices shared by all 64 voices, where
// the in-memory voices that play one zone read the same memory and help each other's caches,
// which streamed voices, each reading its own halves, cannot.
void streamedVersusMemory (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const bool use16Bit = state.range (1) != 0;
    const int numZones = (int) state.range (2);
    VoiceSetup streamed (64, mode, use16Bit, Source::streamed, numZones);
    VoiceSetup memory (64, mode, use16Bit, Source::memory, numZones);
    compareSetups (state, streamed, memory);
    state.SetLabel (std::string (mode == 0 ? "Low" : mode == 1 ? "Mid" : "High") + (use16Bit ? " int16" : " float")
                    + (numZones >= 64 ? ", a zone a voice" : ", 8 shared zones"));
}

void int16VersusFloat (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    VoiceSetup int16 (64, mode, true);
    VoiceSetup float32 (64, mode, false);
    compareSetups (state, int16, float32);
    state.SetLabel (mode == 0 ? "Low" : mode == 1 ? "Mid" : "High");
}

// Single frames, sample by sample, every voice once per sample through its virtual render.
void renderVoicesFrameByFrame (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const int mode = (int) state.range (1);
    const bool use16Bit = state.range (2) != 0;
    VoiceSetup setup (numVoices, mode, use16Bit);

    std::vector<float> left (kBlock), right (kBlock);
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            float sumLeft = 0.0f, sumRight = 0.0f;
            for (MVoice* voice : setup.voices)
            {
                float l, r;
                if (voice->render (l, r))
                {
                    sumLeft += l;
                    sumRight += r;
                }
            }
            left[(size_t) i] = sumLeft;
            right[(size_t) i] = sumRight;
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    report (state, numVoices, mode, use16Bit);
}
} // namespace

// Arguments: voices, interpolation mode (0 Low, 1 Mid, 2 High), int16 (1) or float (0) data.
BENCHMARK (renderVoices)
    ->ArgNames ({ "voices", "mode", "int16" })
    ->ArgsProduct ({ { 64, 256 }, { 0, 1, 2 }, { 1, 0 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (streamedVersusMemory)
    ->ArgNames ({ "mode", "int16", "zones" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 1, 0 }, { 64, kZones } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (int16VersusFloat)->ArgName ("mode")->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);

BENCHMARK (renderVoicesFrameByFrame)
    ->ArgNames ({ "voices", "mode", "int16" })
    ->ArgsProduct ({ { 256 }, { 0, 2 }, { 1, 0 } })
    ->Unit (benchmark::kMicrosecond);
