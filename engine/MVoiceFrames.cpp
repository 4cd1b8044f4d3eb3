// The guarded frame paths of MVoice: positions near the sample's ends or damaged ones, frames
// through getFrame (which the streaming voice overrides), and the streamed half buffers. The
// fast paths that read the zone's memory directly are in MVoice.cpp.

#include "engine/MVoice.h"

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
