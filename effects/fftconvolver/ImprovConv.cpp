/*
 * Splits a trimmed impulse into three stages and sums them sample by sample in convolveBlock: a
 * direct FIR for the first head block, a head-block Convolver for the rest up to two tail blocks,
 * and a tail-block Convolver for what follows. loadImpulse must run first, since it sizes every
 * buffer, and a stage whose buffers stay empty is skipped. The near stage plays a block's output
 * during the next head block and the tail stage two tail blocks later, which matches the impulse
 * offsets H and 2T.
 */
#include "effects/fftconvolver/ImprovConv.h"

#include <algorithm>
#include <cstring>

namespace fftconvolver
{
namespace
{
// directFir needs a tap count that is a multiple of this.
constexpr size_t kFirTapMultiple = 8;
}

bool ImprovConv::loadImpulse (size_t requestedHeadBlockSize, size_t requestedTailBlockSize,
                              const float* impulse, size_t length)
{
    clearAll();

    length = trimmedImpulseLength (impulse, length);
    if (length == 0)
        return true;

    // A head request of 0 counts as 1. Rounding then orders the two sizes: requests 1000 and 64
    // give H = 64 and T = 1024. Both are powers of two, so H divides T.
    const size_t head = std::max (requestedHeadBlockSize, size_t (1));
    headBlockSize = blockSizeFor (std::min (head, requestedTailBlockSize));
    tailBlockSize = blockSizeFor (std::max (head, requestedTailBlockSize));
    reachesTail0 = length > tailBlockSize;

    const size_t firLength = std::min (length, headBlockSize);
    // Rounded up to the multiple: a firLength of 5 gives 8 taps, with indices 3..7 holding
    // impulse[4]..impulse[0] and indices 0..2 left zero.
    firTapCount = (firLength + kFirTapMultiple - 1) / kFirTapMultiple * kFirTapMultiple;
    firTaps.resizeZeroed (firTapCount);
    for (size_t j = 0; j < firLength; ++j)
        firTaps[firTapCount - 1 - j] = impulse[j];
    // The first firTapCount samples hold the history, zero at first; each head block is written
    // behind them.
    firWindow.resizeZeroed (firTapCount + headBlockSize);

    // The near stage takes impulse [H, min(length, 2T)); an impulse no longer than H needs no near
    // stage.
    const size_t nearEnd = std::min (length, 2 * tailBlockSize);
    if (nearEnd > headBlockSize)
    {
        nearConvolver.loadImpulse (headBlockSize, impulse + headBlockSize, nearEnd - headBlockSize);
        nearOutput.resizeZeroed (headBlockSize);
    }

    if (length > 2 * tailBlockSize)
    {
        tailConvolver.loadImpulse (tailBlockSize, impulse + 2 * tailBlockSize, length - 2 * tailBlockSize);
        tailOutput.resizeZeroed (tailBlockSize);
        tailPrecomputed.resizeZeroed (tailBlockSize);
        tailWorkInput.resizeZeroed (tailBlockSize);
        tailInput.resizeZeroed (tailBlockSize);
    }

    headFill = 0;
    tailInputFill = 0;
    return true;
}

void ImprovConv::convolveBlock (const float* input, float* output, size_t length) noexcept
{
    // Empty after clearAll or after loading an impulse that is all below the trim threshold.
    if (firTapCount == 0)
    {
        std::fill (output, output + length, 0.0f);
        return;
    }

    const bool nearStage = ! nearOutput.isEmpty();
    const bool tailStage = ! tailPrecomputed.isEmpty();

    size_t done = 0;
    while (done < length)
    {
        const size_t fill = headFill;
        // A chunk ends at the head block's end at the latest. Since H divides T and both fills
        // restart at 0 together, a chunk never crosses a tail block's end either.
        const size_t count = std::min (headBlockSize - fill, length - done);

        // Read the chunk's input before any of its output is written, so input may equal output.
        std::memcpy (firWindow.data() + firTapCount + fill, input + done, count * sizeof (float));
        if (tailStage)
            std::memcpy (tailInput.data() + tailInputFill, input + done, count * sizeof (float));

        float* out = output + done;
        // The +1 offset lines up tap firTapCount - 1, which is impulse[0], with the sample just
        // stored at firWindow[firTapCount + fill + i].
        directFir (out, firWindow.data() + fill + 1, firTaps.data(), firTapCount, count);
        if (nearStage)
            addArrays (out, out, nearOutput.data() + fill, count);
        if (tailStage)
            addArrays (out, out, tailPrecomputed.data() + tailInputFill, count);

        headFill = fill + count;
        if (headFill == headBlockSize)
        {
            // The block's share beyond the FIR is due during the next head block.
            if (nearStage)
                nearConvolver.convolve (firWindow.data() + firTapCount, nearOutput.data(), headBlockSize);
            // Keeps the newest firTapCount samples as history for the next block; memmove is
            // needed because the ranges overlap when firTapCount > H.
            std::memmove (firWindow.data(), firWindow.data() + headBlockSize, firTapCount * sizeof (float));
            headFill = 0;
        }

        if (tailStage)
        {
            tailInputFill += count;
            if (tailInputFill == tailBlockSize)
            {
                // tailOutput must be complete before it is swapped in. What is swapped in was
                // computed from the block before this one, so each block's tail contribution plays
                // two tail blocks after its input, matching the 2T offset.
                awaitTailBlock();
                tailPrecomputed.swap (tailOutput);
                // computeTailBlock reads this copy, so refilling tailInput does not change the
                // block it works on.
                std::memcpy (tailWorkInput.data(), tailInput.data(), tailBlockSize * sizeof (float));
                computeTailBlock();
                tailInputFill = 0;
            }
        }

        done += count;
    }
}

void ImprovConv::computeTailBlock() noexcept
{
    tailConvolver.convolve (tailWorkInput.data(), tailOutput.data(), tailBlockSize);
}

void ImprovConv::clearHistory() noexcept
{
    // Waits first so that no tail computation is still writing tailOutput while the buffers are
    // cleared.
    awaitTailBlock();
    firWindow.clear();
    headFill = 0;
    nearConvolver.clearHistory();
    nearOutput.clear();
    tailConvolver.clearHistory();
    tailOutput.clear();
    tailPrecomputed.clear();
    tailInput.clear();
    tailWorkInput.clear();
    tailInputFill = 0;
}

void ImprovConv::clearAll()
{
    // With firTapCount 0, convolveBlock outputs zeros until the next loadImpulse.
    headBlockSize = 0;
    tailBlockSize = 0;
    reachesTail0 = false;
    firTapCount = 0;
    firTaps.release();
    firWindow.release();
    headFill = 0;
    nearConvolver.clearAll();
    nearOutput.release();
    tailConvolver.clearAll();
    tailOutput.release();
    tailPrecomputed.release();
    tailInput.release();
    tailWorkInput.release();
    tailInputFill = 0;
}
} // namespace fftconvolver
