// The render loop's own cost, without sounding voices: nanoseconds per output sample for the
// per-sample MIDI check, pitch and gain slews, LFO, the walk over the voice pool, the instrument
// filter and the clipping of every pair, swept over block size, pool size and channel count
// (2 = the main pair only, 32 = all sixteen pairs). The "events" rows queue one controller every
// 16 samples (controller 33: stored only, so the cost is the queue and group activation).

#include "engine/MInstrument.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void renderIdle (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int voiceCount = (int) state.range (1);
    const int numChannels = (int) state.range (2);
    const bool withEvents = state.range (3) != 0;

    MInstrument engine;
    engine.settings.streamingNext = 0;
    engine.settings.voiceCountNext = voiceCount;
    engine.applyPendingEngineSettings();
    engine.rebuildVoicePool();
    engine.settings.filterType = 1;
    engine.settings.filterCutoff = 0.5f;
    engine.applySettings();

    std::vector<std::vector<float>> buffers ((size_t) numChannels, std::vector<float> ((size_t) blockSize));
    std::vector<float*> channels;
    for (auto& b : buffers)
        channels.push_back (b.data());

    for (auto _ : state)
    {
        if (withEvents)
            for (int offset = 0; offset < blockSize; offset += 16)
                engine.enqueueMidi (0xB0, 0, 33, offset & 0x7F, offset);
        engine.render (channels.data(), numChannels, blockSize);
        benchmark::DoNotOptimize (buffers[0][0]);
    }
    state.counters["ns/sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (renderIdle)
    ->ArgNames ({ "block", "voices", "channels", "events" })
    ->ArgsProduct ({ { 64, 512 }, { 32, 128 }, { 2, 32 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
