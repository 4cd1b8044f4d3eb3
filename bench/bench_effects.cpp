// The effect chain of output pair 0, one stereo sample per call as the engine drives it: the whole
// chain, then each stage alone, at 44.1, 48 and 96 kHz. "core_percent" is the share of one core,
// in percent, that one second of stereo audio costs (processing time over the audio time it covers).

#include "effects/MEffectsRack.h"
#include "engine/InstrumentSettings.h"
#include "engine/MInstrument.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

    double processingSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < kSamplesPerIteration; ++i)
        {
            float l = left[i], r = right[i];
            rack->processStereoSample (l, r);
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
        processingSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    const double samples = (double) state.iterations() * (double) kSamplesPerIteration;
    state.SetLabel (stageName (stage));
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["core_percent"] = 100.0 * processingSeconds / (samples / rate);
}

void chainArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "stage" });
    for (int stage = wholeChain; stage <= reverbOnly; ++stage)
        for (int rate : { 44100, 48000, 96000 })
            b->Args ({ rate, stage });
}
} // namespace

BENCHMARK (EffectChain)->Apply (chainArguments)->Unit (benchmark::kMillisecond);
