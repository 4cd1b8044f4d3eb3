// The effect chain of output pair 0 in runs of 256 samples as the engine drives it (and one
// sample per call beside it): the whole chain, then each stage alone, at 44.1, 48 and 96 kHz.
// "core_percent" is the share of one core, in percent, that one second of stereo audio costs
// (the thread's processing time over the audio time it covers).
// Then the first 64-sample block after a reset (the rack's clear and that block, as the engine
// runs them when the host restarts processing) beside a steady block, every stage on.

#include "effects/MEffectsRack.h"
#include "engine/InstrumentSettings.h"
#include "engine/MInstrument.h"

#include "bench/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr size_t kSamplesPerIteration = 8192; // covers two cabinet tail blocks

enum Stage
{
    wholeChain,
    distortionOnly,
    cabinetOnly,
    delayOnly,
    chorusOnly,
    reverbOnly
};

const char* stageName (int stage)
{
    switch (stage)
    {
        case wholeChain: return "whole chain";
        case distortionOnly: return "distortion";
        case cabinetOnly: return "cabinet";
        case delayOnly: return "delay";
        case chorusOnly: return "chorus";
        case reverbOnly: return "reverb";
        default: return "?";
    }
}

InstrumentSettings settingsFor (int stage)
{
    InstrumentSettings s {};
    s.distortionDrive = 1.0f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.5f;
    s.delayTime = 0.25f;
    s.delaySyncLeft = 4;
    s.delayFeedback = 0.3f;
    s.delayMix = 0.5f;
    s.chorusFrequency = 0.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    s.reverbSize = 0.6f;
    s.reverbDamping = 0.5f;
    s.reverbWidth = 0.7f;
    s.reverbMix = 0.3f;
    const bool all = stage == wholeChain;
    s.distortionEnabled = all || stage == distortionOnly;
    s.cabinetEnabled = all || stage == cabinetOnly;
    s.delayEnabled = all || stage == delayOnly;
    s.chorusEnabled = all || stage == chorusOnly;
    s.reverbEnabled = all || stage == reverbOnly;
    return s;
}

void EffectChain (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int stage = (int) state.range (1);
    const int run = (int) state.range (2);

    auto rack = std::make_unique<MEffectsRack>();
    rack->prepare (rate);
    rack->applyParameters (MInstrument::effectParametersFrom (settingsFor (stage)));

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> left (kSamplesPerIteration), right (kSamplesPerIteration);
    for (size_t i = 0; i < kSamplesPerIteration; ++i)
    {
        left[i] = dist (rng);
        right[i] = dist (rng);
    }

    std::vector<float> outLeft ((size_t) run), outRight ((size_t) run);
    double processingSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        if (run == 1)
        {
            for (size_t i = 0; i < kSamplesPerIteration; ++i)
            {
                float l = left[i], r = right[i];
                rack->processStereoSample (l, r);
                benchmark::DoNotOptimize (l);
                benchmark::DoNotOptimize (r);
            }
        }
        else
        {
            for (size_t i = 0; i < kSamplesPerIteration; i += (size_t) run)
            {
                const int n = (int) std::min ((size_t) run, kSamplesPerIteration - i);
                std::copy (left.begin() + (ptrdiff_t) i, left.begin() + (ptrdiff_t) i + n, outLeft.begin());
                std::copy (right.begin() + (ptrdiff_t) i, right.begin() + (ptrdiff_t) i + n, outRight.begin());
                rack->processStereoBlock (outLeft.data(), outRight.data(), n);
                benchmark::DoNotOptimize (outLeft.data());
                benchmark::DoNotOptimize (outRight.data());
            }
        }
        processingSeconds += threadCpuSeconds() - start;
    }

    const double samples = (double) state.iterations() * (double) kSamplesPerIteration;
    state.SetLabel (stageName (stage));
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["core_percent"] = 100.0 * processingSeconds / (samples / rate);
}

void chainArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "stage", "run" });
    for (int stage = wholeChain; stage <= reverbOnly; ++stage)
        for (int rate : { 44100, 48000, 96000 })
            for (int run : { 256, 1 })
                b->Args ({ rate, stage, run });
}

double medianOf (std::vector<double>& v)
{
    std::nth_element (v.begin(), v.begin() + (ptrdiff_t) (v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Each round clears the rack, times the block that follows and then 31 steady blocks, so the
// lines and the reverb hold sound again at the next clear. Only steady blocks at an even index
// are kept: the cabinet transforms every second 64-sample block, and the block after a clear
// starts a transform period, so both figures compare blocks of the same kind of work.
void FirstBlockAfterReset (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    constexpr int kBlock = 64;
    constexpr int kBlocksPerRound = 32;

    auto rack = std::make_unique<MEffectsRack>();
    rack->prepare (rate);
    rack->applyParameters (MInstrument::effectParametersFrom (settingsFor (wholeChain)));

    std::mt19937 rng (2);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> left (kBlock), right (kBlock);
    const auto refill = [&]
    {
        for (int i = 0; i < kBlock; ++i)
        {
            left[(size_t) i] = dist (rng);
            right[(size_t) i] = dist (rng);
        }
    };
    // Two seconds in, so that the delay lines reach their set times before the first clear.
    for (int n = 0; n < (int) (2.0 * rate) / kBlock; ++n)
    {
        refill();
        rack->processStereoBlock (left.data(), right.data(), kBlock);
    }

    std::vector<double> afterReset, steady;
    afterReset.reserve (1 << 16);
    steady.reserve (1 << 20);
    double worstAfterReset = 0.0;
    for (auto _ : state)
    {
        for (int b = 0; b < kBlocksPerRound; ++b)
        {
            refill();
            const double start = threadCpuSeconds();
            if (b == 0)
                rack->clearState();
            rack->processStereoBlock (left.data(), right.data(), kBlock);
            benchmark::DoNotOptimize (left.data());
            const double seconds = threadCpuSeconds() - start;
            if (b == 0)
            {
                worstAfterReset = std::max (worstAfterReset, seconds);
                if (afterReset.size() < afterReset.capacity())
                    afterReset.push_back (seconds);
            }
            else if (b % 2 == 0 && steady.size() < steady.capacity())
                steady.push_back (seconds);
        }
    }

    const double steadyMedian = medianOf (steady);
    const double afterResetMedian = medianOf (afterReset);
    state.SetLabel ("every stage on, 64-sample blocks");
    state.counters["steady_us"] = 1e6 * steadyMedian;
    state.counters["after_reset_us"] = 1e6 * afterResetMedian;
    state.counters["after_reset_worst_us"] = 1e6 * worstAfterReset;
    state.counters["ratio"] = afterResetMedian / steadyMedian;
}
} // namespace

BENCHMARK (EffectChain)->Apply (chainArguments)->Unit (benchmark::kMillisecond);
BENCHMARK (FirstBlockAfterReset)->ArgName ("rate")->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
