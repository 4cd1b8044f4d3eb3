#pragma once

#include "effects/fftconvolver/Buffer.h"
#include "effects/fftconvolver/Convolver.h"

namespace fftconvolver
{
// ImprovConv convolves one channel sample by sample, without latency, with a long impulse split in
// three: the head [0, T) by a small-block convolver, the first tail block [T, 2T) by a second
// small-block convolver whose output is added one tail block later, and the rest [2T, end) by a
// large-block convolver computed one tail block ahead. It owns the three convolvers and their
// buffers; computeTailBlock and awaitTailBlock are where a derived class could move the large
// block to another thread (this one computes it at once on the caller's thread).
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

    // One sample in, one out; input and output may be the same float.
    // audio thread
    void convolveSample (const float* input, float* output) noexcept;

    void clearAll();
    // Forgets every input so far, keeping the impulse and the block sizes. Allocates nothing;
    // not while another thread processes.
    void clearHistory() noexcept;

    size_t getHeadBlockSize() const noexcept { return headBlockSize; }
    size_t getTailBlockSize() const noexcept { return tailBlockSize; }
    bool usesTail0Stage() const noexcept { return ! tail0Precomputed.isEmpty(); }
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
    Convolver headConvolver;
    Convolver tail0Convolver;
    Buffer<float> tail0Output;
    Buffer<float> tail0Precomputed;
    Convolver tailConvolver;
    Buffer<float> tailOutput;
    Buffer<float> tailPrecomputed;
    Buffer<float> tailInput;
    size_t tailInputFill = 0;
    size_t precomputedPos = 0;
    Buffer<float> tailWorkInput;
};
} // namespace fftconvolver
