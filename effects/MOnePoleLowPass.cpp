/*
 * Computes the one-pole low-pass's three coefficients by the bilinear transform, with the history
 * cleared first; an unusable corner or rate gives a pass-through.
 */
#include "effects/MOnePoleLowPass.h"

#include <cmath>

void MOnePoleLowPass::design (float cornerHz, float sampleRate) noexcept
{
    x1 = 0.0f;
    y1 = 0.0f;

    if (! std::isfinite (cornerHz) || ! std::isfinite (sampleRate) || cornerHz <= 0.0f || sampleRate <= 0.0f)
    {
        // With b1 and a1 at 0, processSample returns each input unchanged.
        b0 = 1.0f;
        b1 = 0.0f;
        a1 = 0.0f;
        return;
    }

    const float maxCorner = (float) (0.49 * (double) sampleRate);
    if (cornerHz > maxCorner)
        cornerHz = maxCorner;

    const float inv = 1.0f / sampleRate;
    const float K = 2.0f / inv;
    const float halfAngle = (float) ((double) cornerHz * 6.283185307179586) * inv * 0.5f;
    const double t = std::tan ((double) halfAngle);
    const float p = (float) (t * (double) K);
    const float c = (1.0f / p) * K; // cot (pi fc / fs)

    // Example: corner = rate/4 gives tan(pi/4) = 1, so c = 1, a0 = 2, b0 = b1 = 0.5 and a1 = 0.
    const float a0 = 1.0f + c;
    b0 = 1.0f / a0;
    b1 = b0;
    a1 = (1.0f - c) / a0;
}
