// One forward and one inverse real transform per iteration, ours beside FFTW's single-precision
// real transform (when the build found FFTW) and the framework's own FFT, at the lengths the
// convolvers use and beyond; R4FftVersusFftw times ours and FFTW's side by side as a ratio.
//
// Ours runs on the widest kernel path this processor has, or on the one named by the environment
// variable TESSALY_FFT_CLONE (sse2, avx2 or avx512); a path the processor lacks is refused before
// anything runs. Our rows name the path in their label.

#include "effects/audiofft/KernelPath.h"
#include "effects/audiofft/R4Fft.h"

#include "bench/ThreadCpuTime.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if TESSALY_HAVE_FFTW
 #include <fftw3.h>
#endif

namespace
{
// The path our rows run on, set once in main before any benchmark.
audiofft::KernelPath benchmarkPath = audiofft::widestKernelPath();

std::string ourLabel()
{
    return std::string ("forward+inverse, ") + audiofft::kernelPathName (benchmarkPath);
}

std::vector<float> noise (size_t n)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// Our transform on noise, forward then inverse in place.
class R4FftPair
{
public:
    explicit R4FftPair (size_t n) : x (noise (n)), re (n / 2 + 1), im (n / 2 + 1)
    {
        fft.setKernelPath (benchmarkPath);
        fft.setLength (n);
    }

    void forwardInverse() noexcept
    {
        fft.forward (x.data(), re.data(), im.data());
        fft.inverse (x.data(), re.data(), im.data());
        benchmark::DoNotOptimize (x.data());
        benchmark::ClobberMemory();
    }

private:
    audiofft::R4Fft fft;
    std::vector<float> x, re, im;
};

void R4FftForwardInverse (benchmark::State& state)
{
    R4FftPair ours ((size_t) state.range (0));
    for (auto _ : state)
        ours.forwardInverse();
    state.SetItemsProcessed (state.iterations());
    state.SetLabel (ourLabel());
}
BENCHMARK (R4FftForwardInverse)->RangeMultiplier (2)->Range (64, 4096);

// The framework's real-only transform works in place on 2N floats; its inverse scales by 1/N.
void JuceFftForwardInverse (benchmark::State& state)
{
    const auto n = (size_t) state.range (0);
    juce::dsp::FFT fft (juce::roundToInt (std::log2 ((double) n)));
    const auto input = noise (n);
    std::vector<float> data (2 * n);
    std::copy (input.begin(), input.end(), data.begin());
    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (data.data(), true);
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());
    state.SetLabel ("forward+inverse");
}
BENCHMARK (JuceFftForwardInverse)->RangeMultiplier (2)->Range (64, 4096);

#if TESSALY_HAVE_FFTW
// FFTW's r2c/c2r pair on noise, planned with FFTW_MEASURE when made. Its inverse is unscaled; the
// scaling loop is included so both sides do the same work.
class FftwPair
{
public:
    explicit FftwPair (size_t length) : n (length)
    {
        x = fftwf_alloc_real (n);
        spectrum = fftwf_alloc_complex (n / 2 + 1);
        forward = fftwf_plan_dft_r2c_1d ((int) n, x, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d ((int) n, spectrum, x, FFTW_MEASURE);
        const auto input = noise (n);
        std::copy (input.begin(), input.end(), x);
    }

    ~FftwPair()
    {
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (spectrum);
        fftwf_free (x);
    }

    void forwardInverse() noexcept
    {
        fftwf_execute (forward);
        fftwf_execute (inverse);
        const float scale = 1.0f / (float) n;
        for (size_t j = 0; j < n; ++j)
            x[j] *= scale;
        benchmark::DoNotOptimize (x);
        benchmark::ClobberMemory();
    }

private:
    size_t n;
    float* x;
    fftwf_complex* spectrum;
    fftwf_plan forward, inverse;
};

void FftwForwardInverse (benchmark::State& state)
{
    FftwPair fftw ((size_t) state.range (0));
    for (auto _ : state)
        fftw.forwardInverse();
    state.SetItemsProcessed (state.iterations());
    state.SetLabel ("forward+inverse");
}
BENCHMARK (FftwForwardInverse)->RangeMultiplier (2)->Range (64, 4096);

// Ours and FFTW's in the same iterations, batches alternating, so that one figure answers the
// question whatever else the machine is doing: ratio = our time / FFTW's time.
void R4FftVersusFftw (benchmark::State& state)
{
    const auto n = (size_t) state.range (0);
    R4FftPair ours (n);
    FftwPair fftw (n);

    constexpr int kBatch = 64;
    double oursSeconds = 0.0, fftwSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        for (int i = 0; i < kBatch; ++i)
            ours.forwardInverse();
        const double middle = threadCpuSeconds();
        for (int i = 0; i < kBatch; ++i)
            fftw.forwardInverse();
        const double end = threadCpuSeconds();
        oursSeconds += (middle - start);
        fftwSeconds += (end - middle);
    }
    const double pairs = (double) state.iterations() * kBatch;
    state.counters["ns"] = 1e9 * oursSeconds / pairs;
    state.counters["fftw_ns"] = 1e9 * fftwSeconds / pairs;
    state.counters["ratio"] = oursSeconds / fftwSeconds;
    state.SetLabel (ourLabel());
}
BENCHMARK (R4FftVersusFftw)->RangeMultiplier (2)->Range (64, 4096);
#endif
} // namespace

int main (int argc, char** argv)
{
    if (const char* wanted = std::getenv ("TESSALY_FFT_CLONE"); wanted != nullptr && *wanted != '\0')
    {
        bool known = false;
        for (auto path : audiofft::kAllKernelPaths)
        {
            if (std::strcmp (wanted, audiofft::kernelPathName (path)) != 0)
                continue;
            known = true;
            if (! audiofft::isKernelPathAvailable (path))
            {
                std::fprintf (stderr, "bench_fft: this processor (or this build) has no %s path; nothing was run\n", wanted);
                return 1;
            }
            benchmarkPath = path;
        }
        if (! known)
        {
            std::fprintf (stderr, "bench_fft: TESSALY_FFT_CLONE=%s is not a path; use sse2, avx2 or avx512\n", wanted);
            return 1;
        }
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
