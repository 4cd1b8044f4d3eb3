#pragma once

// The effect units' constant tables. They are generated data (the scripts under tools/ say how
// each was built and why its values satisfy the properties the units rely on); being constant
// they are shared by every instance and read from any thread.

// The distortion stage's soft-clipping curve. Entry k is the curve at the input
// (k - kDistortionCurveCentre) / kDistortionCurveStepsPerUnit, so the table covers -5 ... +5 in steps
// of 0.001. Odd (entry 10000 - k is exactly minus entry k), strictly increasing, 0 in the middle
// and +-0.16073039 at the ends, with slope 0.56519802 at 0.
inline constexpr int kDistortionCurveSize = 10001;
inline constexpr int kDistortionCurveCentre = 5000;
inline constexpr float kDistortionCurveStepsPerUnit = 1000.0f;
extern const float kDistortionCurve[kDistortionCurveSize];

// The loudspeaker cabinet's impulse response at its native rate of 44100 Hz; every value is an
// integer multiple of 1/32768. The last kCabinetImpulseTrailingZeros values are 0, so a convolver
// that trims trailing zeros keeps kCabinetImpulseSize - kCabinetImpulseTrailingZeros samples.
inline constexpr int kCabinetImpulseSize = 4352;
inline constexpr int kCabinetImpulseTrailingZeros = 78;
extern const float kCabinetImpulse[kCabinetImpulseSize];

// Note divisions of a whole note for the tempo-synced delay, indexed by the sync setting. Index 0
// means "use the delay time" and holds 0, which is never read.
inline constexpr int kDelaySyncDivisionCount = 14;
extern const float kDelaySyncDivisions[kDelaySyncDivisionCount];
