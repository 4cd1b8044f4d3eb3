#include "effects/fftconvolver/ImprovConv.h"

#include <algorithm>
#include <cstring>

namespace fftconvolver
{
bool ImprovConv::loadImpulse (size_t requestedHeadBlockSize, size_t requestedTailBlockSize,
                              const float* impulse, size_t length)
{
    clearAll();

    length = trimmedImpulseLength (impulse, length);
    if (length == 0)
        return true;

    const size_t head = std::max (requestedHeadBlockSize, size_t (1));
    headBlockSize = blockSizeFor (std::min (head, requestedTailBlockSize));
    tailBlockSize = blockSizeFor (std::max (head, requestedTailBlockSize));

    headConvolver.loadImpulse (headBlockSize, impulse, std::min (length, tailBlockSize));

    if (length > tailBlockSize)
    {
        tail0Convolver.loadImpulse (headBlockSize, impulse + tailBlockSize,
                                    std::min (length - tailBlockSize, tailBlockSize));
        tail0Output.resizeZeroed (tailBlockSize);
        tail0Precomputed.resizeZeroed (tailBlockSize);
    }

    if (length > 2 * tailBlockSize)
    {
        tailConvolver.loadImpulse (tailBlockSize, impulse + 2 * tailBlockSize, length - 2 * tailBlockSize);
        tailOutput.resizeZeroed (tailBlockSize);
        tailPrecomputed.resizeZeroed (tailBlockSize);
        tailWorkInput.resizeZeroed (tailBlockSize);
    }

    if (! tail0Precomputed.isEmpty() || ! tailPrecomputed.isEmpty())
        tailInput.resizeZeroed (tailBlockSize);

    tailInputFill = 0;
    precomputedPos = 0;
    return true;
}

void ImprovConv::convolveSample (const float* input, float* output) noexcept
{
    const float sample = *input;

    headConvolver.convolve (&sample, output, 1);

    if (tailInput.isEmpty())
        return;

    if (! tail0Precomputed.isEmpty())
        *output += tail0Precomputed[precomputedPos];
    if (! tailPrecomputed.isEmpty())
        *output += tailPrecomputed[precomputedPos];
    ++precomputedPos;

    tailInput[tailInputFill] = sample;
    ++tailInputFill;

    // The second tail block's share of this tail block's input is produced in head-sized chunks
    // as the input arrives and added during the next tail block.
    if (! tail0Precomputed.isEmpty() && tailInputFill % headBlockSize == 0)
    {
        const size_t start = tailInputFill - headBlockSize;
        tail0Convolver.convolve (tailInput.data() + start, tail0Output.data() + start, headBlockSize);
        if (tailInputFill == tailBlockSize)
            tail0Precomputed.swap (tail0Output);
    }

    if (! tailPrecomputed.isEmpty() && tailInputFill == tailBlockSize
        && tailWorkInput.size() == tailBlockSize && tailOutput.size() == tailBlockSize)
    {
        awaitTailBlock();
        tailPrecomputed.swap (tailOutput);
        std::memcpy (tailWorkInput.data(), tailInput.data(), tailBlockSize * sizeof (float));
        computeTailBlock();
    }

    if (tailInputFill == tailBlockSize)
    {
        tailInputFill = 0;
        precomputedPos = 0;
    }
}

void ImprovConv::computeTailBlock() noexcept
{
    tailConvolver.convolve (tailWorkInput.data(), tailOutput.data(), tailBlockSize);
}

void ImprovConv::clearHistory() noexcept
{
    awaitTailBlock();
    headConvolver.clearHistory();
    tail0Convolver.clearHistory();
    tailConvolver.clearHistory();
    tail0Output.clear();
    tail0Precomputed.clear();
    tailOutput.clear();
    tailPrecomputed.clear();
    tailInput.clear();
    tailWorkInput.clear();
    tailInputFill = 0;
    precomputedPos = 0;
}

void ImprovConv::clearAll()
{
    headBlockSize = 0;
    tailBlockSize = 0;
    headConvolver.clearAll();
    tail0Convolver.clearAll();
    tailConvolver.clearAll();
    tail0Output.release();
    tail0Precomputed.release();
    tailOutput.release();
    tailPrecomputed.release();
    tailInput.release();
    tailWorkInput.release();
    tailInputFill = 0;
    precomputedPos = 0;
}
} // namespace fftconvolver
