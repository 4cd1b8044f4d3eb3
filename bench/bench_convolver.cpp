// The cabinet case: one channel convolved with an impulse of 4274 taps (head block 128, tail block
// 4096), one sample at a time and in runs, beside a direct FIR of the same impulse, beside the
// partitioned convolver alone fed whole 128-sample blocks (what latency would buy) and beside a
// zero-latency reference convolver built on FFTW (ratio = ours / reference, measured in the same
// iterations). The 9000-tap rows add the tail stage, whose 4096-sample block is computed at once
// at every tail-block boundary.

#include "effects/fftconvolver/Convolver.h"
#include "effects/fftconvolver/ImprovConv.h"

#include "bench/ThreadCpuTime.h"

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

#if TESSALY_HAVE_FFTW
 #include "effects/audiofft/KernelTargets.h"

 #include <fftw3.h>

// The reference's loops are compiled for the instruction sets of our kernel paths, and the widest
// the processor has runs, as ours does.
 #if TESSALY_WIDE_KERNELS
  #define REFERENCE_KERNEL __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
 #else
  #define REFERENCE_KERNEL
 #endif

namespace
{
// The usual zero-latency convolver, as a reference: the first 128 taps as a direct FIR, every
// later 128-tap partition by 256-point FFTW transforms computed once per completed block (a
// frequency-domain delay line of input spectra), the sum of products transformed back once and
// due during the next block.
class FftwZeroLatencyConvolver
{
public:
    static constexpr size_t B = 128;

    explicit FftwZeroLatencyConvolver (const std::vector<float>& h)
    {
        firTaps.assign (h.begin(), h.begin() + (ptrdiff_t) std::min (h.size(), B));
        std::reverse (firTaps.begin(), firTaps.end());
        firTaps.insert (firTaps.begin(), B - firTaps.size(), 0.0f);
        window.assign (2 * B, 0.0f);
        partitions = h.size() > B ? (h.size() - B + B - 1) / B : 0;
        time = fftwf_alloc_real (2 * B);
        spectrum = fftwf_alloc_complex (B + 1);
        forward = fftwf_plan_dft_r2c_1d ((int) (2 * B), time, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d ((int) (2 * B), spectrum, time, FFTW_MEASURE);
        impulseSpectra.assign (partitions * bins() * 2, 0.0f);
        inputSpectra.assign (partitions * bins() * 2, 0.0f);
        for (size_t p = 0; p < partitions; ++p)
        {
            std::fill (time, time + 2 * B, 0.0f);
            const size_t offset = B + p * B;
            const size_t n = std::min (B, h.size() - offset);
            std::copy (h.begin() + (ptrdiff_t) offset, h.begin() + (ptrdiff_t) (offset + n), time);
            fftwf_execute (forward);
            // Scaled here, so the inverse needs no scaling pass.
            for (size_t k = 0; k < bins(); ++k)
            {
                impulseSpectra[(p * bins() + k) * 2] = spectrum[k][0] / (float) (2 * B);
                impulseSpectra[(p * bins() + k) * 2 + 1] = spectrum[k][1] / (float) (2 * B);
            }
        }
        due.assign (B, 0.0f);
        overlap.assign (B, 0.0f);
        accumulator.assign (bins() * 2, 0.0f);
    }

    ~FftwZeroLatencyConvolver()
    {
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (spectrum);
        fftwf_free (time);
    }

    void process (float* samples, size_t count)
    {
        while (count > 0)
        {
            const size_t n = std::min (B - fill, count);
            std::copy (samples, samples + n, window.begin() + (ptrdiff_t) (B + fill));
            fir (samples, window.data() + fill + 1, firTaps.data(), n);
            for (size_t i = 0; i < n; ++i)
                samples[i] += due[fill + i];
            fill += n;
            samples += n;
            count -= n;
            if (fill == B)
            {
                completeBlock();
                std::copy (window.begin() + B, window.end(), window.begin());
                fill = 0;
            }
        }
    }

private:
    size_t bins() const { return B + 1; }

    REFERENCE_KERNEL static void fir (float* out, const float* w, const float* taps, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            float partial[16] = {};
            for (size_t j = 0; j < B; j += 16)
                for (size_t lane = 0; lane < 16; ++lane)
                    partial[lane] += taps[j + lane] * w[i + j + lane];
            float sum = 0.0f;
            for (float v : partial)
                sum += v;
            out[i] = sum;
        }
    }

    REFERENCE_KERNEL static void multiplyAccumulate (float* acc, const float* a, const float* b, size_t bins)
    {
        for (size_t k = 0; k < bins; ++k)
        {
            acc[2 * k] += a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
            acc[2 * k + 1] += a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
        }
    }

    void completeBlock()
    {
        if (partitions == 0)
            return;
        newest = (newest + partitions - 1) % partitions;
        std::copy (window.begin() + B, window.end(), time);
        std::fill (time + B, time + 2 * B, 0.0f);
        fftwf_execute (forward);
        float* slot = inputSpectra.data() + newest * bins() * 2;
        for (size_t k = 0; k < bins(); ++k)
        {
            slot[2 * k] = spectrum[k][0];
            slot[2 * k + 1] = spectrum[k][1];
        }
        std::fill (accumulator.begin(), accumulator.end(), 0.0f);
        for (size_t p = 0; p < partitions; ++p)
            multiplyAccumulate (accumulator.data(), impulseSpectra.data() + p * bins() * 2,
                                inputSpectra.data() + ((newest + p) % partitions) * bins() * 2, bins());
        for (size_t k = 0; k < bins(); ++k)
        {
            spectrum[k][0] = accumulator[2 * k];
            spectrum[k][1] = accumulator[2 * k + 1];
        }
        fftwf_execute (inverse);
        for (size_t i = 0; i < B; ++i)
        {
            due[i] = time[i] + overlap[i];
            overlap[i] = time[B + i];
        }
    }

    std::vector<float> firTaps, window, impulseSpectra, inputSpectra, accumulator, due, overlap;
    size_t partitions = 0, newest = 0, fill = 0;
    float* time = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward {}, inverse {};
};

// The cabinet's block path beside the reference, interleaved in every iteration so that both see
// the same machine; arguments: impulse length, run length.
void CabinetBlockPathVersusFftwReference (benchmark::State& state)
{
    const auto h = cabinetLikeImpulse ((size_t) state.range (0));
    const auto run = (size_t) state.range (1);
    fftconvolver::ImprovConv ours;
    ours.loadImpulse (128, 4096, h.data(), h.size());
    FftwZeroLatencyConvolver reference (h);
    auto x = noise (kSamplesPerIteration, 1), y = x;
    double oursSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        for (size_t i = 0; i < x.size(); i += run)
            ours.convolveBlock (x.data() + i, x.data() + i, std::min (run, x.size() - i));
        benchmark::ClobberMemory();
        const double middle = threadCpuSeconds();
        for (size_t i = 0; i < y.size(); i += run)
            reference.process (y.data() + i, std::min (run, y.size() - i));
        benchmark::ClobberMemory();
        const double end = threadCpuSeconds();
        oursSeconds += (middle - start);
        referenceSeconds += (end - middle);
        // Both stay bounded: the impulse is small and the input is re-fed noise.
        x = noise (kSamplesPerIteration, 1);
        y = x;
    }
    const double samples = (double) state.iterations() * kSamplesPerIteration;
    state.counters["ns_per_sample"] = 1e9 * oursSeconds / samples;
    state.counters["fftw_reference_ns_per_sample"] = 1e9 * referenceSeconds / samples;
    state.counters["ratio"] = oursSeconds / referenceSeconds;
}
BENCHMARK (CabinetBlockPathVersusFftwReference)
    ->ArgNames ({ "taps", "run" })
    ->ArgsProduct ({ { 4274 }, { 1, 32, 128, 480 } })
    ->Args ({ 9000, 128 });
} // namespace
#endif
