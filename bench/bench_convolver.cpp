// The cabinet case: one channel convolved one sample at a time with an impulse of 4274 taps
// (head block 128, tail block 4096), beside a direct FIR of the same impulse and beside the same
// partitioned convolver fed whole 128-sample blocks (what latency would buy). The 9000-tap rows
// add the tail stage, whose 4096-sample block is computed at once at every tail-block boundary.

#include "effects/fftconvolver/Convolver.h"
#include "effects/fftconvolver/ImprovConv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr size_t kSamplesPerIteration = 8192; // two tail blocks: every boundary is in the loop

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

std::vector<float> cabinetLikeImpulse (size_t n)
{
    auto h = noise (n, 7);
    for (size_t i = 0; i < n; ++i)
        h[i] *= 0.05f * std::exp (-4.0f * (float) i / (float) n);
    return h;
}

void setPerSampleCounters (benchmark::State& state)
{
    const double samples = (double) state.iterations() * kSamplesPerIteration;
    state.SetItemsProcessed ((int64_t) samples);
    // Seconds per sample, shown with an SI prefix (u = microseconds, n = nanoseconds).
    state.counters["time_per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void TwoStageConvolverPerSample (benchmark::State& state)
{
    const auto h = cabinetLikeImpulse ((size_t) state.range (0));
    fftconvolver::ImprovConv conv;
    conv.loadImpulse (128, 4096, h.data(), h.size());
    auto x = noise (kSamplesPerIteration, 1);
    for (auto _ : state)
    {
        for (auto& sample : x)
            conv.convolveSample (&sample, &sample);
        benchmark::ClobberMemory();
    }
    setPerSampleCounters (state);
}
BENCHMARK (TwoStageConvolverPerSample)->Arg (4274)->Arg (9000);

// Times every call on its own (the clock adds some tens of ns to each) into preallocated logs by
// position: an ordinary call, the last call of each 128-sample head block (the products of the
// older head spectra and the tail-0 chunk) and the last call of each 4096-sample tail block (the
// tail stage's whole block, when the impulse has one). Medians per position show the cost of each
// kind of call; the maximum over all calls also catches preemption by other processes.
void TwoStageConvolverCallTimes (benchmark::State& state)
{
    const auto h = cabinetLikeImpulse ((size_t) state.range (0));
    fftconvolver::ImprovConv conv;
    conv.loadImpulse (128, 4096, h.data(), h.size());
    auto x = noise (kSamplesPerIteration, 1);
    std::vector<float> ordinary, headBoundary, tailBoundary;
    ordinary.reserve (1 << 22);
    headBoundary.reserve (1 << 16);
    tailBoundary.reserve (1 << 12);
    size_t position = 0;
    double worstNs = 0;
    for (auto _ : state)
    {
        for (auto& sample : x)
        {
            const auto start = std::chrono::steady_clock::now();
            conv.convolveSample (&sample, &sample);
            const auto end = std::chrono::steady_clock::now();
            const auto ns = (float) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
            worstNs = std::max (worstNs, (double) ns);
            ++position;
            auto& log = (position % 4096 == 0) ? tailBoundary : (position % 128 == 0) ? headBoundary : ordinary;
            if (log.size() < log.capacity())
                log.push_back (ns);
        }
        benchmark::ClobberMemory();
    }
    setPerSampleCounters (state);
    const auto median = [] (std::vector<float>& v)
    {
        std::nth_element (v.begin(), v.begin() + (ptrdiff_t) (v.size() / 2), v.end());
        return (double) v[v.size() / 2];
    };
    state.counters["ordinary_call_ns"] = median (ordinary);
    state.counters["head_block_call_ns"] = median (headBoundary);
    state.counters["tail_block_call_ns"] = median (tailBoundary);
    state.counters["max_call_ns"] = worstNs;
}
BENCHMARK (TwoStageConvolverCallTimes)->Arg (4274)->Arg (9000);

// y[n] = sum of h[j] x[n - j] over a history kept twice in a row, so each dot product is one
// contiguous loop; eight partial sums let the compiler vectorise it without reordering a single
// floating-point sum.
void DirectFirPerSample (benchmark::State& state)
{
    const auto h = cabinetLikeImpulse ((size_t) state.range (0));
    const size_t taps = h.size();
    std::vector<float> reversed (h.rbegin(), h.rend());
    std::vector<float> history (2 * taps, 0.0f);
    size_t pos = 0;
    auto x = noise (kSamplesPerIteration, 1);
    for (auto _ : state)
    {
        for (auto& sample : x)
        {
            history[pos] = sample;
            history[pos + taps] = sample;
            pos = (pos + 1 == taps) ? 0 : pos + 1;
            const float* window = history.data() + pos; // oldest ... newest
            float partial[8] = {};
            size_t j = 0;
            for (; j + 8 <= taps; j += 8)
                for (size_t lane = 0; lane < 8; ++lane)
                    partial[lane] += reversed[j + lane] * window[j + lane];
            float sum = ((partial[0] + partial[1]) + (partial[2] + partial[3]))
                      + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
            for (; j < taps; ++j)
                sum += reversed[j] * window[j];
            sample = sum;
        }
        benchmark::ClobberMemory();
    }
    setPerSampleCounters (state);
}
BENCHMARK (DirectFirPerSample)->Arg (4274)->Arg (9000);

// The uniformly partitioned convolver alone with block 128, fed whole blocks: 128 samples of
// latency in exchange for one transform pair per block instead of per sample.
void PartitionedConvolverWholeBlocks (benchmark::State& state)
{
    const auto h = cabinetLikeImpulse ((size_t) state.range (0));
    fftconvolver::Convolver conv;
    conv.loadImpulse (128, h.data(), h.size());
    auto x = noise (kSamplesPerIteration, 1);
    for (auto _ : state)
    {
        for (size_t i = 0; i < x.size(); i += 128)
            conv.convolve (x.data() + i, x.data() + i, 128);
        benchmark::ClobberMemory();
    }
    setPerSampleCounters (state);
}
BENCHMARK (PartitionedConvolverWholeBlocks)->Arg (4274)->Arg (9000);
} // namespace
