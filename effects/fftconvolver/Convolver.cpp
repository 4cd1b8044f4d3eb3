/*
 * Convolves a signal with a loaded impulse by uniformly partitioned overlap-add in the frequency
 * domain, adding no latency. loadImpulse trims the impulse, cuts it into blocks and stores each
 * block's spectrum over a segment twice the block size. convolve keeps a ring of the spectra of
 * recent input blocks, sums each against its matching impulse segment, transforms back and adds
 * the previous block's tail. A partial block is transformed as it stands, so each call returns
 * output for exactly the samples it was given; clearHistory zeroes only the signal state, clearAll
 * also drops the impulse.
 */
#include "effects/fftconvolver/Convolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fftconvolver
{
// Walks back from the end while samples fall below the threshold in magnitude; an impulse made
// only of such samples gives 0.
size_t trimmedImpulseLength (const float* impulse, size_t length) noexcept
{
    while (length > 0 && std::fabs (impulse[length - 1]) < kImpulseTrimThreshold)
        --length;
    return length;
}

// Smallest power of two at least n, doubling stops once kMaxBlockSize is reached: n = 100 gives
// 128.
size_t blockSizeFor (size_t n) noexcept
{
    size_t block = 1;
    while (block < n && block < kMaxBlockSize)
        block <<= 1;
    return block;
}

bool Convolver::loadImpulse (size_t requestedBlockSize, const float* impulse, size_t length)
{
    // Clearing first means that after a false or empty return the convolver holds no segments and
    // convolve writes silence.
    clearAll();

    if (requestedBlockSize == 0)
        return false;

    length = trimmedImpulseLength (impulse, length);
    if (length == 0)
        return true;

    blockSize = blockSizeFor (requestedBlockSize);
    // Twice the block, so a block's convolution with one segment, up to 2B - 1 samples long, fits
    // without wrapping round.
    segmentSize = 2 * blockSize;
    // Counted in integers: a single-precision quotient can round up past the impulse's end for
    // lengths above 2^24, and the last segment would then read beyond the impulse.
    segmentCount = (length + blockSize - 1) / blockSize;
    // Bins 0 to N/2 of a real transform of N samples: 257 for a block of 256.
    binCount = segmentSize / 2 + 1;

    fft.setLength (segmentSize);
    fftBuffer.resizeZeroed (segmentSize);

    inputSpectra.reserve (segmentCount);
    for (size_t i = 0; i < segmentCount; ++i)
        inputSpectra.push_back (std::make_unique<SpectrumBlock> (binCount));

    impulseSpectra.reserve (segmentCount);
    for (size_t i = 0; i < segmentCount; ++i)
    {
        const size_t offset = i * blockSize;
        const size_t count = std::min (blockSize, length - offset);
        // Clearing before each copy zero-pads the segment's upper half and the short last segment:
        // 1000 samples in blocks of 256 give four segments, the fourth holding 232.
        fftBuffer.clear();
        std::memcpy (fftBuffer.data(), impulse + offset, count * sizeof (float));
        auto segment = std::make_unique<SpectrumBlock> (binCount);
        fft.forward (fftBuffer.data(), segment->re.data(), segment->im.data());
        impulseSpectra.push_back (std::move (segment));
    }

    preMultiplied.resizeZeroed (binCount);
    sum.resizeZeroed (binCount);
    overlap.resizeZeroed (blockSize);
    inputBuffer.resizeZeroed (blockSize);
    inputFill = 0;
    current = 0;
    return true;
}

void Convolver::convolve (const float* input, float* output, size_t length) noexcept
{
    if (segmentCount == 0)
    {
        std::fill (output, output + length, 0.0f);
        return;
    }

    size_t done = 0;
    while (done < length)
    {
        // How much of the current block earlier calls already supplied; the block is transformed
        // with the rest still zero, and only outputs fill to fill + count are taken.
        const size_t fill = inputFill;
        const size_t count = std::min (blockSize - fill, length - done);

        // Read the chunk's input before any of its output is written, so input may equal output.
        std::memcpy (inputBuffer.data() + fill, input + done, count * sizeof (float));

        std::memcpy (fftBuffer.data(), inputBuffer.data(), blockSize * sizeof (float));
        std::memset (fftBuffer.data() + blockSize, 0, blockSize * sizeof (float));
        SpectrumBlock& currentSpectrum = *inputSpectra[current];
        fft.forward (fftBuffer.data(), currentSpectrum.re.data(), currentSpectrum.im.data());

        // The older blocks do not change until the next block begins, so their products are
        // summed once per block.
        if (fill == 0)
        {
            preMultiplied.clear();
            for (size_t i = 1; i < segmentCount; ++i)
            {
                // current indexes the newest block's spectrum and moves down by one per completed
                // block, so the block i blocks old sits at (i + current) mod segmentCount and
                // pairs with impulse segment i.
                const size_t older = (i + current) % segmentCount;
                multiplyAccumulateSpectra (preMultiplied, *impulseSpectra[i], *inputSpectra[older], binCount);
            }
        }

        sum.copyFrom (preMultiplied);
        multiplyAccumulateSpectra (sum, currentSpectrum, *impulseSpectra[0], binCount);

        fft.inverse (fftBuffer.data(), sum.re.data(), sum.im.data());

        // The slice of this block's result plus the tail the previous block left beyond its own
        // end.
        addArrays (output + done, fftBuffer.data() + fill, overlap.data() + fill, count);

        inputFill = fill + count;
        if (inputFill == blockSize)
        {
            inputBuffer.clear();
            inputFill = 0;
            // The second half of the full block's result overlaps the next block, which starts
            // from the cleared input buffer.
            std::memcpy (overlap.data(), fftBuffer.data() + blockSize, blockSize * sizeof (float));
            current = (current > 0 ? current : segmentCount) - 1;
        }

        done += count;
    }
}

// Keeps the impulse spectra and the sizes, so convolve restarts from silence with the same
// impulse.
void Convolver::clearHistory() noexcept
{
    for (auto& spectrum : inputSpectra)
        spectrum->clear();
    fftBuffer.clear();
    preMultiplied.clear();
    sum.clear();
    overlap.clear();
    inputBuffer.clear();
    inputFill = 0;
    current = 0;
}

void Convolver::clearAll()
{
    inputSpectra.clear();
    impulseSpectra.clear();
    blockSize = 0;
    segmentSize = 0;
    segmentCount = 0;
    binCount = 0;
    fftBuffer.release();
    fft.setLength (0);
    preMultiplied.release();
    sum.release();
    overlap.release();
    inputBuffer.release();
    current = 0;
    inputFill = 0;
}
} // namespace fftconvolver
