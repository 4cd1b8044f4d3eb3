// Loading an embedded instrument of one group whose zones all play one small stored sample,
// against the number of zones, for three zone shapes: one key each (all velocities), a
// velocity band over all keys, and every key and velocity. "us_per_zone" should stay flat as the
// count grows (the load is linear); "vs_one_key" is the shape's time over the one-key shape's at
// the same count, both loaded in every iteration.

#include "engine/InstrumentFileEncoder.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"

#include "bench/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
enum Shape
{
    oneKey,
    velocityBand,
    fullRange
};

const char* shapeName (int shape)
{
    switch (shape)
    {
        case oneKey: return "one key";
        case velocityBand: return "velocity band";
        case fullRange: return "full range";
        default: return "?";
    }
}

std::string writeInstrument (int shape, int zoneCount)
{
    InstrumentFileContent content;
    content.embedded = true;
    content.settings.use16Bit = content.settings.use16BitNext = 1; // the stored frames are int16
    InstrumentFileGroup group;
    group.name = "G";
    std::vector<int16_t> frames (64);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = (int16_t) (i * 100);
    for (int z = 0; z < zoneCount; ++z)
    {
        InstrumentFileZone zone = z == 0 ? makeEmbeddedInt16Zone ("s", 1, 44100, frames) : InstrumentFileZone {};
        zone.sampleName = "s";
        ZoneSettings& s = zone.settings;
        s.rootKey = 60;
        s.keyLow = shape == oneKey ? z % 128 : 0;
        s.keyHigh = shape == oneKey ? z % 128 : 127;
        s.velocityLow = shape == velocityBand ? (z % 8) * 16 : 0;
        s.velocityHigh = shape == velocityBand ? (z % 8) * 16 + 15 : 127;
        s.endFrame = frames.size() - 1;
        s.loopEndFrame = frames.size() - 1;
        group.zones.push_back (std::move (zone));
    }
    content.groups.push_back (std::move (group));

    const auto bytes = encodeInstrumentFile (content);
    const auto path = (std::filesystem::temp_directory_path()
                       / ("tessaly_bench_loading_" + std::to_string (shape) + "_" + std::to_string (zoneCount) + ".tvq"))
                          .string();
    FILE* f = std::fopen (path.c_str(), "wb");
    std::fwrite (bytes.data(), 1, bytes.size(), f);
    std::fclose (f);
    return path;
}

void LoadZones (benchmark::State& state)
{
    const int shape = (int) state.range (0);
    const int zoneCount = (int) state.range (1);
    const std::string path = writeInstrument (shape, zoneCount);
    const std::string referencePath = writeInstrument (oneKey, zoneCount);

    MInstrument engine;
    if (! engine.loadInstrumentFile (path) || engine.getGroup (0) == nullptr || engine.getGroup (0)->getNumZones() != zoneCount)
    {
        state.SkipWithError ("the instrument did not load whole");
        return;
    }
    double seconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        engine.loadInstrumentFile (path);
        const double middle = threadCpuSeconds();
        engine.loadInstrumentFile (referencePath);
        const double end = threadCpuSeconds();
        seconds += (middle - start);
        referenceSeconds += (end - middle);
    }
    const double loads = (double) state.iterations();
    state.SetLabel (shapeName (shape));
    state.counters["ms_per_load"] = 1e3 * seconds / loads;
    state.counters["us_per_zone"] = 1e6 * seconds / loads / zoneCount;
    state.counters["vs_one_key"] = seconds / referenceSeconds;
    std::filesystem::remove (path);
    std::filesystem::remove (referencePath);
}
} // namespace

BENCHMARK (LoadZones)
    ->ArgNames ({ "shape", "zones" })
    ->ArgsProduct ({ { oneKey, velocityBand, fullRange }, { 100, 1000, 10000 } })
    ->Unit (benchmark::kMillisecond);
