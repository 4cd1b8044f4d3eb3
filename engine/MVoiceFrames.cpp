// The single-frame reads of MVoice: the frame at a position in the zone's memory, the guarded
// paths for positions near the sample's ends or damaged ones, frames through getFrame (which
// the streaming voice overrides), and the streamed blocks. The run loop is in MVoice.cpp; both
// read frames with the kernels of MVoiceKernels.h.

#include "engine/MVoice.h"
#include "engine/MVoiceKernels.h"

#include "engine/EngineMath.h"
#include "engine/MZone.h"

#include <algorithm>

namespace
{
// Positions at or beyond this read the sample's last frame; keeps the conversion to a frame
// index defined for any position, including damaged (huge or non-finite) ones.
constexpr double kLargestIndexedPosition = 4.0e18;

// NaN and negative positions read frame 0, huge ones the last frame.
inline double indexablePosition (double p) noexcept
{
    if (! (p >= 0.0))
        return 0.0;
    return p < kLargestIndexedPosition ? p : kLargestIndexedPosition;
}
} // namespace

void MVoice::interpolateThroughGetFrame (uint64_t b, float frac, float& left, float& right)
{
    float xm1L = 0.0f, xm1R = 0.0f, x0L, x0R, x1L, x1R, x2L, x2R;
    if (b >= 1)
        getFrame (b - 1, xm1L, xm1R, false);
    getFrame (b, x0L, x0R, false);
    getFrame (b + 1, x1L, x1R, false);
    getFrame (b + 2, x2L, x2R, false);

    left = interpolate4 (frac, xm1L, x0L, x1L, x2L, interpolation);
    right = mono ? left : interpolate4 (frac, xm1R, x0R, x1R, x2R, interpolation);
}

void MVoice::getInterpolatedFrameNear (double atPosition, float& left, float& right)
{
    const double p = indexablePosition (atPosition);
    const auto b = (uint64_t) p;
    const double frac = p - (double) b;
    if (frac == 0.0)
        getFrame (b, left, right, false);
    else
        interpolateThroughGetFrame (b, (float) frac, left, right);
}

void MVoice::getStreamedInterpolatedFrame (double atPosition, float& left, float& right)
{
    const double p = indexablePosition (atPosition);
    const auto whole = (uint64_t) p;
    const double frac = p - (double) whole;
    const uint64_t half = halfFrames > 0 ? (uint64_t) halfFrames : 1;
    const uint64_t b = whole % half;

    if (frac == 0.0)
    {
        getFrame (b, left, right, false);
        return;
    }

    // Neighbours before the half come from the carried frame; neighbours past its end only
    // from the start of the other half (never past the end of the half being read).
    float xm1L = lastFrameLeft, xm1R = lastFrameRight, x0L, x0R, x1L, x1R, x2L, x2R;
    if (b >= 1)
        getFrame (b - 1, xm1L, xm1R, false);
    getFrame (b, x0L, x0R, false);
    if (b + 1 < half)
        getFrame (b + 1, x1L, x1R, false);
    else
        getFrame (0, x1L, x1R, true);
    if (b + 2 < half)
        getFrame (b + 2, x2L, x2R, false);
    else
        getFrame (std::min<uint64_t> (b + 2 - half, half - 1), x2L, x2R, true);

    left = interpolate4 ((float) frac, xm1L, x0L, x1L, x2L, interpolation);
    right = mono ? left : interpolate4 ((float) frac, xm1R, x0R, x1R, x2R, interpolation);
}

void MVoice::getFrame (uint64_t index, float& left, float& right, bool)
{
    zone->getFrame (index, left, right);
}

void MVoice::getInterpolatedFrame (double atPosition, float& left, float& right)
{
    // Inside the sample all four neighbours are in memory: read them straight from it. The
    // comparison also sends NaN to the guarded path.
    if (atPosition >= 1.0 && atPosition < memoryInteriorEnd)
    {
        const auto b = (uint64_t) atPosition;
        const double frac = atPosition - (double) b;
        if (frac == 0.0)
        {
            zone->getFrame (b, left, right);
            return;
        }

        const auto f = (float) frac;
        const bool read = voicekernels::withFrameKernel (
            memoryKernel,
            [&] (auto kernel) TESSALY_VOICE_LAMBDA_INLINE
            {
                using K = voicekernels::FrameKernel<decltype (kernel)::value>;
                interpolateFromMemory<typename K::Sample, K::channels, K::mode> (b, f, left, right);
                return true;
            },
            [] { return false; });
        if (read)
            return;
    }

    getInterpolatedFrameNear (atPosition, left, right);
}

int MVoice::streamKernel() const noexcept
{
    if (streamInt16 == nullptr && streamFloat == nullptr)
        return -1;
    return voicekernels::frameKernelNumber (streamInt16 != nullptr, ! mono, interpolation);
}

void MVoice::getStreamedFrame (float& left, float& right)
{
    const double at = streamPosition;
    auto readWith = [&] (auto kernel) TESSALY_VOICE_LAMBDA_INLINE { readStreamedFrame<decltype (kernel)::value> (at, left, right); };
    const bool read = voicekernels::withFrameKernel (
        streamKernel(), [&] (auto kernel) TESSALY_VOICE_LAMBDA_INLINE { readWith (kernel); return true; }, [] { return false; });
    if (read)
        return;

    // A mode outside 0-2 interpolates to silence between frames but reads a frame it lies on;
    // a block without sample data is silent. The block's edges take the general path.
    const double local = at - halfBase;
    if (local >= 1.0 && local < streamInteriorEnd)
    {
        const bool hasData = streamInt16 != nullptr || streamFloat != nullptr;
        if (! hasData || local != (double) (int64_t) local)
        {
            left = right = 0.0f;
            return;
        }
    }
    // A frame it lies on reads the same through every mode's kernel of its format: the linear one.
    const int onFrameKernel = voicekernels::frameKernelNumber (streamInt16 != nullptr, ! mono, 0);
    voicekernels::withFrameKernel (onFrameKernel, readWith, [] {});
}
