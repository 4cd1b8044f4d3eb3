#pragma once

#include <cstddef>

namespace audiofft
{
// FFTAbstract is the interface of a real transform of N samples into the N/2 + 1 bins of its half
// spectrum and back; it owns nothing. Spectrum layout: re[k] + i im[k] = sum over j of
// x[j] e^(-2 pi i j k / N) for k = 0 ... N/2 (unscaled, negative exponent), with im[0] and
// im[N/2] always 0. The inverse is scaled so that inverse(forward(x)) == x.
class FFTAbstract
{
public:
    virtual ~FFTAbstract() = default;

    // N is a power of two, at least 2; 0 releases whatever the implementation holds.
    // allocates: when the length changes
    virtual void setLength (size_t length) = 0;

    // input: N samples; re, im: N/2 + 1 bins each.
    // audio thread
    virtual void forward (const float* input, float* re, float* im) = 0;

    // output: N samples; re, im: N/2 + 1 bins each (im[0] and im[N/2] are not read).
    // audio thread
    virtual void inverse (float* output, const float* re, const float* im) = 0;
};
} // namespace audiofft
