#pragma once

#include "effects/fftconvolver/Buffer.h"
#include "effects/fftconvolver/Convolver.h"

namespace fftconvolver
{
// ImprovConv convolves one channel, without latency, with a long impulse split in three: the
// first head block [0, H) as a direct FIR, the rest of the first two tail blocks [H, 2T) by a
// head-block convolver that transforms each input block once it is complete (its output is due
// one head block later), and the rest [2T, end) by a tail-block convolver computed one tail block
// ahead. It owns the FIR, the two convolvers and their buffers; computeTailBlock and
// awaitTailBlock are where a derived class could move the large block to another thread (this one
// computes it at once on the caller's thread).
class ImprovConv
{
public:
    ImprovConv() = default;
    virtual ~ImprovConv() = default;

    ImprovConv (const ImprovConv&) = delete;
    ImprovConv& operator= (const ImprovConv&) = delete;

    // Block sizes are rounded up to powers of two; the smaller of the two requests becomes the
    // head block, the larger the tail block. Trailing values below the trim threshold are dropped
    // first; an impulse that is all below it makes every output 0. Always returns true.
    // allocates: never call while another thread processes
    bool loadImpulse (size_t requestedHeadBlockSize, size_t requestedTailBlockSize,
                      const float* impulse, size_t length);

    // output[i] for every input[i], any length; input and output may be the same array. Runs of
    // any length give the same result: the work of each head block is done as it completes.
    // audio thread
    void convolveBlock (const float* input, float* output, size_t length) noexcept;

    // One sample in, one out; input and output may be the same float. The cabinet convolves runs
    // (convolveBlock); this per-sample entry stays as the reference the tests hold the runs to.
    // audio thread
    void convolveSample (const float* input, float* output) noexcept { convolveBlock (input, output, 1); }

    void clearAll();
    // Forgets every input so far, keeping the impulse and the block sizes. Allocates nothing;
    // not while another thread processes.
    void clearHistory() noexcept;

    size_t getHeadBlockSize() const noexcept { return headBlockSize; }
    size_t getTailBlockSize() const noexcept { return tailBlockSize; }
    // The impulse reaches into the second tail block [T, 2T), which the head-block convolver takes.
    bool usesTail0Stage() const noexcept { return reachesTail0; }
    bool usesTailStage() const noexcept { return ! tailPrecomputed.isEmpty(); }

protected:
    // Convolves tailWorkInput into tailOutput (one tail block).
    // audio thread
    virtual void computeTailBlock() noexcept;
    // Returns once the last computeTailBlock has finished writing tailOutput.
    // audio thread
    virtual void awaitTailBlock() noexcept {}

    size_t headBlockSize = 0;
    size_t tailBlockSize = 0;
    bool reachesTail0 = false;

    // The FIR's taps, newest last and padded with leading zeros to a multiple of 8, and its input:
    // the last firTapCount samples of earlier blocks, then the head block being filled.
    size_t firTapCount = 0;
    Buffer<float> firTaps;
    Buffer<float> firWindow;
    size_t headFill = 0;

    Convolver nearConvolver;
    Buffer<float> nearOutput; // due during the present head block

    Convolver tailConvolver;
    Buffer<float> tailOutput;
    Buffer<float> tailPrecomputed;
    Buffer<float> tailInput;
    size_t tailInputFill = 0;
    Buffer<float> tailWorkInput;
};
} // namespace fftconvolver
