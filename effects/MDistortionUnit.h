#pragma once

#include "effects/MOnePoleLowPass.h"
#include "effects/ParameterRamp.h"
#include "effects/fftconvolver/ImprovConv.h"

#include <array>
#include <vector>

// MDistortionUnit is one channel of an amplifier-style drive stage and of a loudspeaker cabinet,
// two independent per-sample stages; it owns their filters, ramps and convolver, and does not
// decide which of its stages runs (the rack calls one stage per unit).
class MDistortionUnit
{
public:
    // allocates: the cabinet convolver's buffers
    MDistortionUnit();
    ~MDistortionUnit() = default;

    MDistortionUnit (const MDistortionUnit&) = delete;
    MDistortionUnit& operator= (const MDistortionUnit&) = delete;

    // Eight-fold oversampled drive: gain, drive filter, hard limit, curve, low-pass, decimation,
    // mix. A sample that is not finite counts as silence and clears the stage's history.
    // audio thread
    void processDistortion (float& sample) noexcept;

    // The cabinet convolution, with the same input and output scaling at every rate. A sample that
    // is not finite counts as silence. The rack convolves runs (processCabinetBlock); this
    // per-sample entry stays as the reference the tests hold the runs to.
    // audio thread
    void processCabinet (float& sample) noexcept;
    // The same for a run of samples, replaced in place; equals processCabinet on each in turn.
    // audio thread
    void processCabinetBlock (float* samples, size_t count) noexcept;

    // Steps the drive ramp once and redesigns the drive filter for `drive` (limited to 0 ... 1,
    // where the network is defined) at `rate` unless the ramp has settled on the drive of the last
    // design and the rate is that design's rate too. A rate that is not positive and finite
    // keeps the last design.
    // Any thread that applies settings; writes the coefficients in place.
    void updateDriveFilter (float drive, double rate) noexcept;

    // A gain that is not finite counts as 0.
    void setGainTarget (float newGain) noexcept;
    // Limited to 0 (dry) ... 1 (wet); a value that is not finite counts as 0.
    void setMixTarget (float newMix) noexcept;

    // Redesigns the anti-alias low-pass for the rate of the last drive design and clears the drive
    // filter's history; the previous input, the ramps and the cabinet are left as they are.
    // Prepare thread, not while processing.
    void prepare() noexcept;
    void clearDriveFilterHistory() noexcept;
    // Every history of both stages cleared (drive filter, anti-alias low-pass, previous input,
    // cabinet convolver), the ramps at their targets and the anti-alias low-pass designed for the
    // rate of the last drive design. Allocates nothing; not while processing.
    void clearState() noexcept;
    // The two halves of clearState, for an owner that runs only one stage of a unit: clearing the
    // stage it never runs would only cost time.
    void clearDriveState() noexcept;
    void clearCabinetState() noexcept;

    // allocates: constructor only
    void loadCabinetImpulse();

    // Analog network of the drive filter: a non-inverting op-amp stage with R1 || C2 in the
    // feedback path and R + C1 to ground, R = (1 - drive) x R1 + 4.7 kOhm.
    static constexpr double kFeedbackResistor = 1.0e6;     // R1
    static constexpr double kFeedbackCapacitor = 1.0e-11;  // C2, 10 pF
    static constexpr double kGroundCapacitor = 4.7e-8;     // C1, 47 nF
    static constexpr float kSeriesResistorMinimum = 4700.0f;
    // The drive filter runs between these limits of the curve's input (the table covers +-5).
    static constexpr float kCurveInputLimit = 4.5f;
    // Wet level at mix 1 relative to the normalised curve.
    static constexpr float kWetLevel = 0.38f;
    static constexpr float kCabinetInputScale = 0.02f;
    static constexpr float kCabinetOutputScale = 2.7f;
    static constexpr int kCabinetHeadBlock = 128;
    static constexpr int kCabinetTailBlock = 4096;

    // Unnormalised: the step divides by a0.
    struct DriveCoefficients
    {
        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    };
    struct DriveHistory
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    static constexpr int oversampling = 8;
    float previousInput = 0.0f;
    DriveCoefficients driveCoefficients;
    DriveHistory driveHistory;
    MOnePoleLowPass lowPass;
    std::array<float, oversampling> work {};
    // Reciprocal of the curve's end value, so that the curve's full swing maps to +-1.
    float normalisation = 6.2215986f;
    float lastDrive = 0.0f;
    // Only a change detector: the design always uses the drive it is given.
    ParameterRamp drive;
    // Stepped once per oversampled sample.
    ParameterRamp gain;
    // Stepped once per input sample.
    ParameterRamp mix;
    // Base rate of the last drive-filter design.
    float sampleRate = 44100.0f;
    fftconvolver::ImprovConv cabinetConvolver;
    std::vector<float> cabinetImpulse;
};

// The optimal 4-point, 3rd-order interpolator for 2x-oversampled data (z-form) between p0 and p1
// at t in [0, 1); pm1 and p2 are the outer neighbours.
float interpolateCurve (float t, float pm1, float p0, float p1, float p2) noexcept;
