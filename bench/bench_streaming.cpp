// How many streaming voices this machine sustains at 48 kHz: an engine with the default buffer
// size (44100 frames, 16-bit) plays one looping zone per voice, each from its own sample file,
// all started together (the worst case: every voice asks for its refills at the same moment),
// and renders blocks of 512 samples paced in real time for a few seconds while the process-wide
// streaming thread refills the halves. Each row reports
//   late     crossings into a half whose refill had not been served (audible as stale audio),
//   overrun  blocks whose render took longer than the block lasts,
//   load     mean render time over block time.
// A voice count is sustained when late and overrun are both 0. "cold" drops the sample files
// from the page cache before the run, so refills read from the disk; otherwise they come from
// memory and the row measures the file calls alone.
//
// refillHalves measures the streaming side alone: one service pass that fills both halves of
// every voice (with the thread's signal replaced, so the pass runs on the benchmark's thread).
// "voices/s" is how many voices one streaming thread keeps fed when every voice needs one half
// per second (a 44100-frame half lasts 0.92 s at 48 kHz for a 44.1 kHz sample at its own pitch).
//
// freshStartWhileRefilling times the audio thread's side of a note: the fresh start of a streamed
// voice, start by start in wall-clock time (time spent waiting for another thread is what it is
// after), while the streaming thread serves the refills that the starts before it asked for.
// Its reference, in the same run, is the same starts with nobody serving them (the thread's
// signal replaced): the cost of a start on its own. Each row gives the median, the 99.9th
// percentile and the worst start of both, and the ratios of the contended figures to the
// reference's.

#include "engine/MDSVoice.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MZone.h"
#include "engine/StreamingThread.h"
#include "engine/ZoneSettings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kSampleRate = 48000;
constexpr int kBlockSize = 512;
constexpr double kSecondsPlayed = 6.0;
constexpr int kFileFrames = 66150;          // 1.5 s at 44.1 kHz, mono 16-bit
constexpr uint64_t kLoopStart = 1000, kLoopEnd = 65000;

void writeLe (FILE* f, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc ((int) ((value >> (8 * i)) & 0xFF), f);
}

// A mono 16-bit 44.1 kHz WAV of distinct noise per file.
bool writeSampleFile (const std::string& path, uint32_t seed)
{
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const uint32_t dataBytes = (uint32_t) kFileFrames * 2;
    std::fwrite ("RIFF", 1, 4, f);
    writeLe (f, 36 + dataBytes, 4);
    std::fwrite ("WAVEfmt ", 1, 8, f);
    writeLe (f, 16, 4);
    writeLe (f, 1, 2);
    writeLe (f, 1, 2);
    writeLe (f, 44100, 4);
    writeLe (f, 88200, 4);
    writeLe (f, 2, 2);
    writeLe (f, 16, 2);
    std::fwrite ("data", 1, 4, f);
    writeLe (f, dataBytes, 4);
    uint32_t state = seed * 2654435761u + 1u;
    for (int i = 0; i < kFileFrames; ++i)
    {
        state = state * 1664525u + 1013904223u;
        writeLe (f, (state >> 16) & 0x3FFF, 2);
    }
    return std::fclose (f) == 0;
}

// The sample files, written once for every row (distinct files for every voice) into a folder
// that goes away with the program.
struct SampleFolder
{
    SampleFolder()
    {
        path = std::filesystem::temp_directory_path() / ("tessaly-bench-streaming-" + std::to_string (::getpid()));
        std::filesystem::create_directories (path);
    }
    ~SampleFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::filesystem::path path;
    std::vector<std::string> files;
};

const std::vector<std::string>& sampleFiles (size_t count)
{
    static SampleFolder folder;
    while (folder.files.size() < count)
    {
        const std::string file = (folder.path / ("voice" + std::to_string (folder.files.size()) + ".wav")).string();
        writeSampleFile (file, (uint32_t) folder.files.size() + 1);
        folder.files.push_back (file);
    }
    return folder.files;
}

void dropFromPageCache (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync (fd);
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close (fd);
}

// An engine at 48 kHz with the default buffer size and one looping zone per voice, each zone
// from its own file.
std::vector<MZone*> prepareEngine (MInstrument& engine, int voiceCount, int halfFrames = 44100)
{
    const auto& files = sampleFiles ((size_t) voiceCount);
    engine.settings.streamingNext = 1;
    engine.settings.bufferFramesNext = halfFrames;
    engine.settings.use16BitNext = 1;
    engine.settings.voiceCountNext = voiceCount;
    engine.applyPendingEngineSettings();
    engine.rebuildVoicePool();
    engine.setSampleRate ((float) kSampleRate);

    std::vector<MZone*> zones;
    MGroup* group = engine.getGroup (0);
    for (int i = 0; i < voiceCount; ++i)
    {
        auto* zone = new MZone (engine.zoneFormat(), files[(size_t) i], nullptr, 0);
        zone->settings.loopMode = toInt (LoopMode::loop);
        zone->settings.loopStartFrame = kLoopStart;
        zone->settings.loopEndFrame = kLoopEnd;
        zone->settings.rootKey = 60;
        zone->settings.keyHigh = 127;
        zone->settings.velocityHigh = 127;
        zone->clampFramePositions();
        group->addZone (zone);
        zones.push_back (zone);
    }
    return zones;
}

void streamingVoicesInRealTime (benchmark::State& state)
{
    const int voiceCount = (int) state.range (0);
    const bool cold = state.range (1) != 0;
    const auto& files = sampleFiles ((size_t) voiceCount);

    MInstrument engine;
    const std::vector<MZone*> zones = prepareEngine (engine, voiceCount);

    std::vector<float> left (kBlockSize), right (kBlockSize);
    float* channels[2] = { left.data(), right.data() };
    const auto blockTime = std::chrono::duration<double> ((double) kBlockSize / kSampleRate);
    const int numBlocks = (int) (kSecondsPlayed * kSampleRate / kBlockSize);

    std::vector<int> pendingBefore ((size_t) voiceCount), halfBefore ((size_t) voiceCount);
    int64_t late = 0, overruns = 0;
    double renderSeconds = 0.0;

    for (auto _ : state)
    {
        if (cold)
            for (int i = 0; i < voiceCount; ++i)
                dropFromPageCache (files[(size_t) i]);

        for (int i = 0; i < voiceCount; ++i)
            engine.getVoice (i)->start (zones[(size_t) i], 60, 127, 0, engine.noteStart);

        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < voiceCount; ++i)
            {
                auto* voice = static_cast<MDSVoice*> (engine.getVoice (i));
                pendingBefore[(size_t) i] = voice->pendingRefills();
                halfBefore[(size_t) i] = voice->currentHalf;
            }

            const auto renderStart = std::chrono::steady_clock::now();
            engine.render (channels, 2, kBlockSize);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - renderStart;
            renderSeconds += took.count();
            overruns += took > blockTime ? 1 : 0;

            // Entering a half while a refill is still outstanding: the half plays stale frames.
            for (int i = 0; i < voiceCount; ++i)
            {
                auto* voice = static_cast<MDSVoice*> (engine.getVoice (i));
                if (voice->currentHalf != halfBefore[(size_t) i] && pendingBefore[(size_t) i] > 0)
                    ++late;
            }

            std::this_thread::sleep_until (start + blockTime * (b + 1));
        }
        engine.killAllVoices();
    }

    state.counters["late"] = (double) late;
    state.counters["overrun"] = (double) overruns;
    state.counters["load"] = renderSeconds / (blockTime.count() * numBlocks * (double) state.iterations());
    state.counters["sustained"] = late == 0 && overruns == 0 ? 1.0 : 0.0;
}
void noSignal() {}

void refillHalves (benchmark::State& state)
{
    const int voiceCount = (int) state.range (0);
    const bool cold = state.range (1) != 0;
    const auto& files = sampleFiles ((size_t) voiceCount);

    MInstrument engine;
    const std::vector<MZone*> zones = prepareEngine (engine, voiceCount);
    setStreamSignalHookForTesting (&noSignal);

    for (auto _ : state)
    {
        state.PauseTiming();
        engine.killAllVoices();
        if (cold)
            for (int i = 0; i < voiceCount; ++i)
                dropFromPageCache (files[(size_t) i]);
        for (int i = 0; i < voiceCount; ++i)
            engine.getVoice (i)->start (zones[(size_t) i], 60, 127, 0, engine.noteStart);
        state.ResumeTiming();

        engine.serviceStreams();
    }
    setStreamSignalHookForTesting (nullptr);

    const double refills = (double) state.iterations() * voiceCount * 2;
    state.counters["s/refill"] = benchmark::Counter (refills, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices/s"] = benchmark::Counter (refills, benchmark::Counter::kIsRate);
}

// Wall-clock durations of fresh starts, cycling through the voices, one start every pace: each
// voice is killed and started afresh on its zone, as a retriggered key's voice is.
std::vector<double> timeFreshStarts (MInstrument& engine, const std::vector<MZone*>& zones, int count,
                                     std::chrono::microseconds pace)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve ((size_t) count);
    auto next = Clock::now();
    for (int i = 0; i < count; ++i)
    {
        const int v = i % (int) zones.size();
        MVoice* voice = engine.getVoice (v);
        voice->kill();
        const auto before = Clock::now();
        voice->start (zones[(size_t) v], 60, 127, 0, engine.noteStart);
        const auto after = Clock::now();
        micros.push_back (std::chrono::duration<double, std::micro> (after - before).count());

        // Spin rather than sleep, as an audio thread between its notes keeps its processor.
        next += pace;
        while (Clock::now() < next)
        {
        }
    }
    engine.killAllVoices();
    return micros;
}

// Sorts the figures and returns the one at fraction q of the way up.
double quantile (std::vector<double>& values, double q)
{
    std::sort (values.begin(), values.end());
    const auto at = std::min (values.size() - 1, (size_t) (q * (double) (values.size() - 1) + 0.5));
    return values[at];
}

void freshStartWhileRefilling (benchmark::State& state)
{
    const int halfFrames = (int) state.range (0);
    constexpr int kVoices = 16;
    constexpr int kStarts = 10000;
    // About the time one start's two refills take the streaming thread, so that it is kept
    // busy: most starts find a refill copying into one voice's halves or reading for it.
    const auto pace = std::chrono::microseconds ((int) state.range (1));

    MInstrument engine;
    const std::vector<MZone*> zones = prepareEngine (engine, kVoices, halfFrames);

    std::vector<double> contended, alone;
    for (auto _ : state)
    {
        const auto served = timeFreshStarts (engine, zones, kStarts, pace);
        contended.insert (contended.end(), served.begin(), served.end());
        waitForStreamThreadIdle (10000);

        setStreamSignalHookForTesting (&noSignal);
        const auto unserved = timeFreshStarts (engine, zones, kStarts, pace);
        alone.insert (alone.end(), unserved.begin(), unserved.end());
        setStreamSignalHookForTesting (nullptr);
    }

    const double median = quantile (contended, 0.5), p999 = quantile (contended, 0.999), worst = contended.back();
    const double refMedian = quantile (alone, 0.5), refP999 = quantile (alone, 0.999), refWorst = alone.back();
    state.counters["median_us"] = median;
    state.counters["p999_us"] = p999;
    state.counters["worst_us"] = worst;
    state.counters["ref_median_us"] = refMedian;
    state.counters["ref_p999_us"] = refP999;
    state.counters["ref_worst_us"] = refWorst;
    state.counters["p999_ratio"] = p999 / refP999;
    state.counters["worst_ratio"] = worst / refWorst;
    state.counters["over_100us"] = (double) (contended.end() - std::upper_bound (contended.begin(), contended.end(), 100.0));
}
} // namespace

BENCHMARK (freshStartWhileRefilling)
    ->ArgNames ({ "half", "pace_us" })
    ->Args ({ 32768, 50 })
    ->Args ({ 131072, 200 })
    ->Iterations (3)
    ->UseRealTime()
    ->Unit (benchmark::kSecond);

BENCHMARK (refillHalves)
    ->ArgNames ({ "voices", "cold" })
    ->ArgsProduct ({ { 64 }, { 0, 1 } })
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);

BENCHMARK (streamingVoicesInRealTime)
    ->ArgNames ({ "voices", "cold" })
    ->ArgsProduct ({ { 64, 128, 256, 384, 512, 768 }, { 0, 1 } })
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kSecond);
