#include "effects/MDistortionUnit.h"

#include "effects/EffectTables.h"

#include <cmath>

namespace
{
// A change of drive redesigns the filter on every settings application for this many
// applications; after that an unchanged drive costs nothing.
constexpr int kDriveRampSteps = kParameterRampSteps;

// Drive, gain and mix targets that start the ramps at construction.
constexpr float kInitialDriveTarget = 0.99f;
constexpr float kInitialDrive = 0.9f;
constexpr float kInitialGainAndMix = 1.0f;
constexpr double kInitialRate = 44100.0;
} // namespace

float interpolateCurve (float t, float pm1, float p0, float p1, float p2) noexcept
{
    const float z = t - 0.5f;
    const float even1 = p1 + p0, odd1 = p1 - p0;
    const float even2 = p2 + pm1, odd2 = p2 - pm1;
    const float c0 = even1 * 0.45868972f + even2 * 0.04131402f;
    const float c1 = odd1 * 0.48068026f + odd2 * 0.17577925f;
    const float c2 = even1 * -0.246185f + even2 * 0.24614027f;
    const float c3 = odd1 * -0.36030924f + odd2 * 0.10174986f;
    return ((c3 * z + c2) * z + c1) * z + c0;
}

MDistortionUnit::MDistortionUnit()
{
    // The drive ramp starts towards a value no setting asks for, so that the first design below
    // (and every application while the ramp still runs) always redesigns.
    drive.reset (kDriveRampSteps);
    drive.setTargetValue (kInitialDriveTarget);
    lastDrive = kInitialDriveTarget;
    sampleRate = (float) kInitialRate;
    updateDriveFilter (kInitialDrive, kInitialRate);

    work.fill (0.0f);

    gain.reset (kParameterRampSteps);
    gain.setTargetValue (kInitialGainAndMix);
    mix.reset (kParameterRampSteps);
    mix.setTargetValue (kInitialGainAndMix);

    lowPass.design ((float) (kInitialRate * 0.5), (float) (oversampling * kInitialRate));
    clearDriveFilterHistory();

    loadCabinetImpulse();
}

void MDistortionUnit::updateDriveFilter (float newDrive, double rate) noexcept
{
    // Outside 0 ... 1 the series resistor leaves the network's range (negative beyond 1.0047)
    // and the filter's poles leave the unit circle.
    if (! (newDrive >= 0.0f))
        newDrive = 0.0f; // also a NaN
    if (newDrive > 1.0f)
        newDrive = 1.0f;

    drive.setTargetValue (newDrive);
    const float rampValue = drive.getNextValue();

    const bool rateUsable = rate > 0.0 && std::isfinite (rate);
    const bool rateChanged = rateUsable && (float) rate != sampleRate;
    if (rampValue == lastDrive && ! rateChanged)
        return;
    if (! rateUsable)
        return;

    sampleRate = (float) rate;
    lastDrive = rampValue;

    const double R1 = kFeedbackResistor, C2 = kFeedbackCapacitor, C1 = kGroundCapacitor;
    const double R = (double) ((1.0f - newDrive) * (float) R1 + kSeriesResistorMinimum);
    const double K = 2.0 / (1.0 / ((double) oversampling * rate)); // bilinear transform, no prewarping
    const double squareTerm = C1 * C2 * R * R1 * K * K;
    const double numeratorLinear = (C1 * R1 + C1 * R + C2 * R1) * K;
    const double denominatorLinear = (C1 * R + C2 * R1) * K;

    DriveCoefficients c;
    c.b0 = (float) (1.0 + numeratorLinear + squareTerm);
    c.b1 = (float) (2.0 - 2.0 * squareTerm);
    c.b2 = (float) (1.0 - numeratorLinear + squareTerm);
    c.a0 = (float) (1.0 + denominatorLinear + squareTerm);
    c.a1 = c.b1;
    c.a2 = (float) (1.0 - denominatorLinear + squareTerm);
    driveCoefficients = c;
}

void MDistortionUnit::setGainTarget (float newGain) noexcept
{
    gain.setTargetValue (std::isfinite (newGain) ? newGain : 0.0f);
}

void MDistortionUnit::setMixTarget (float newMix) noexcept
{
    if (! (newMix >= 0.0f))
        newMix = 0.0f;
    if (newMix > 1.0f)
        newMix = 1.0f;
    mix.setTargetValue (newMix);
}

void MDistortionUnit::prepare() noexcept
{
    // The corner sits at 1/16 of the oversampled rate whatever the rate is.
    lowPass.design (sampleRate * 0.5f, (float) oversampling * sampleRate);
    clearDriveFilterHistory();
}

void MDistortionUnit::clearState() noexcept
{
    clearDriveState();
    clearCabinetState();
}

void MDistortionUnit::clearDriveState() noexcept
{
    previousInput = 0.0f;
    clearDriveFilterHistory();
    // Designed afresh (which clears its history) for the rate of the latest drive design: a
    // prepare at a new rate designs it before the settings bring the drive filter to that rate.
    lowPass.design (sampleRate * 0.5f, (float) oversampling * sampleRate);
    work.fill (0.0f);
    drive.setCurrentAndTargetValue (drive.getTargetValue());
    gain.setCurrentAndTargetValue (gain.getTargetValue());
    mix.setCurrentAndTargetValue (mix.getTargetValue());
}

void MDistortionUnit::clearCabinetState() noexcept
{
    cabinetConvolver.clearHistory();
}

void MDistortionUnit::clearDriveFilterHistory() noexcept
{
    driveHistory = DriveHistory {};
}

void MDistortionUnit::loadCabinetImpulse()
{
    cabinetImpulse.assign (kCabinetImpulse, kCabinetImpulse + kCabinetImpulseSize);
    cabinetConvolver.loadImpulse ((size_t) kCabinetHeadBlock, (size_t) kCabinetTailBlock,
                                  cabinetImpulse.data(), cabinetImpulse.size());
}

void MDistortionUnit::processDistortion (float& sample) noexcept
{
    float x = sample;
    if (! std::isfinite (x))
    {
        // A NaN would otherwise reach the table index and stay in the histories for good.
        x = 0.0f;
        previousInput = 0.0f;
        clearDriveFilterHistory();
        lowPass.x1 = lowPass.y1 = 0.0f;
    }

    const DriveCoefficients c = driveCoefficients;
    DriveHistory h = driveHistory;
    const float p = previousInput;
    const float step = (x - p) / (float) oversampling;

    for (int k = 1; k <= oversampling; ++k)
    {
        // Linear interpolation from the previous input; at k = oversampling it is x.
        const float u = (float) k * step + p;
        const float s = (gain.getNextValue() * 1.5f) * u;

        const float y = ((c.b1 * h.x1 + c.b0 * s) + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2) / c.a0;
        h.x2 = h.x1;
        h.x1 = s;
        h.y2 = h.y1;
        h.y1 = y; // the history keeps the unlimited value

        // Within the limits the four interpolation points all lie inside the table. A NaN (an
        // overflow on the way) reads the curve's centre.
        float limited = y;
        if (! (std::fabs (limited) <= kCurveInputLimit))
            limited = std::isnan (limited) ? 0.0f : std::copysign (kCurveInputLimit, limited);
        // At least 500 within the limits, so truncation is the floor (and no library call on
        // processors without a rounding instruction).
        const float position = limited * kDistortionCurveStepsPerUnit + (float) kDistortionCurveCentre;
        const int i = (int) position;
        const float fraction = position - (float) i;
        const float curve = fraction == 0.0f
                                ? kDistortionCurve[i]
                                : interpolateCurve (fraction, kDistortionCurve[i - 1], kDistortionCurve[i],
                                                    kDistortionCurve[i + 1], kDistortionCurve[i + 2]);

        work[(size_t) (k - 1)] = lowPass.processSample (curve);
    }

    // An overflow inside the filter would leave it non-finite for good.
    if (! std::isfinite (h.x1 + h.x2 + h.y1 + h.y2))
        h = DriveHistory {};
    driveHistory = h;
    previousInput = x;

    // Decimation keeps the last of the oversampled results.
    const float wet = work[(size_t) (oversampling - 1)] * normalisation;
    const float m = mix.getNextValue();
    sample = (1.0f - m) * x + (m * wet) * kWetLevel;
}

void MDistortionUnit::processCabinet (float& sample) noexcept
{
    processCabinetBlock (&sample, 1);
}

void MDistortionUnit::processCabinetBlock (float* samples, size_t count) noexcept
{
    // A NaN would stay in the convolver's input spectra for a whole impulse length.
    for (size_t i = 0; i < count; ++i)
        samples[i] = (std::isfinite (samples[i]) ? samples[i] : 0.0f) * kCabinetInputScale;
    cabinetConvolver.convolveBlock (samples, samples, count);
    for (size_t i = 0; i < count; ++i)
        samples[i] *= kCabinetOutputScale;
}
