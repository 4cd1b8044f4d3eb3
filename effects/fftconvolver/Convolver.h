#pragma once

#include "effects/audiofft/R4Fft.h"
#include "effects/fftconvolver/Buffer.h"
#include "effects/fftconvolver/SpectrumKernels.h"

#include <memory>
#include <vector>

namespace fftconvolver
{
// Trailing impulse values below this magnitude are dropped before partitioning.
inline constexpr float kImpulseTrimThreshold = 1e-6f;
// The largest block a convolver accepts; larger requests are reduced to it. Far beyond any
// impulse this system convolves, and it keeps the power-of-two rounding from overflowing.
inline constexpr size_t kMaxBlockSize = size_t (1) << 20;

// Length of the impulse once trailing values below kImpulseTrimThreshold are dropped.
size_t trimmedImpulseLength (const float* impulse, size_t length) noexcept;
// The smallest power of two >= n (1 for 0 and 1), at most kMaxBlockSize.
size_t blockSizeFor (size_t n) noexcept;

// Convolver convolves one channel with one impulse by uniformly partitioned overlap-add, with no
// latency: every call transforms the partly filled input block again, so output exists for every
// input sample at once. It owns its spectra, buffers and transform; it does not decide block
// sizes for a whole system (ImprovConv does).
class Convolver
{
public:
    Convolver() = default;
    virtual ~Convolver() { clearAll(); }

    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

    // Partitions the impulse into blocks of the smallest power of two >= blockSize and transforms
    // the segments. Returns false only for a block size of 0 (the convolver stays empty); an
    // impulse that is all below the trim threshold leaves it empty too, and an empty convolver
    // outputs zeros.
    // allocates: never call while another thread processes
    bool loadImpulse (size_t requestedBlockSize, const float* impulse, size_t length);

    // output[i] for every input[i]; input and output may be the same array.
    // audio thread
    void convolve (const float* input, float* output, size_t length) noexcept;

    // Frees everything and returns to the empty state.
    void clearAll();
    // Forgets every input so far, keeping the impulse: the next output is what a freshly loaded
    // convolver gives. Allocates nothing.
    void clearHistory() noexcept;

    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getSegmentCount() const noexcept { return segmentCount; }

private:
    size_t blockSize = 0;
    size_t segmentSize = 0;
    size_t segmentCount = 0;
    size_t binCount = 0;
    std::vector<std::unique_ptr<SpectrumBlock>> inputSpectra;
    std::vector<std::unique_ptr<SpectrumBlock>> impulseSpectra;
    Buffer<float> fftBuffer;
    audiofft::R4Fft fft;
    SpectrumBlock preMultiplied;
    SpectrumBlock sum;
    Buffer<float> overlap;
    size_t current = 0;
    Buffer<float> inputBuffer;
    size_t inputFill = 0;
};
} // namespace fftconvolver
