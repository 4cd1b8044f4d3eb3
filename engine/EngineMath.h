#pragma once

// The engine's shared conversions: decibels to gain, semitones to pitch ratio, velocity to a
// curve value, and the four-point interpolation kernels of the voices. Every place in the engine
// that turns one of these units into another goes through here.
//
// decibelsToGain and semitonesToRatio read two process-wide tables that fillEngineTables fills
// once (the first engine calls it; later calls return at once). Until then the tables hold
// zeros, so any code that converts must run after an engine exists or call fillEngineTables.

#include <array>
#include <cstdint>

// Entry j = 10^((j - 6000) / 2000): one entry per 0.01 dB from -60 dB to 0 dB.
constexpr int kDecibelGainTableSize = 6001;
extern float kDecibelGainTable[kDecibelGainTableSize];

// Entry i = 2^((i - 2400) / 1200): one entry per cent from -24 to +24 semitones.
constexpr int kPitchRatioTableSize = 4801;
extern float kPitchRatioTable[kPitchRatioTableSize];

// Velocity 0-127 to a curve value 0..1: entries 0-127 the "Weak" curve (convex),
// entries 128-255 the "Normal" curve (concave, multiples of 1/300).
extern const std::array<float, 256> kVelocityCurveTables;
// Entry v = v / 127: the "Strong" curve.
extern const std::array<float, 128> kLinearVelocityCurve;

// Fills both tables exactly once per process; safe to call from any thread, any number of times.
void fillEngineTables();

// audio thread: table read for -60..0 dB (truncating to 0.01 dB), powf outside.
float decibelsToGain (float dB) noexcept;

// 10^(dB / 20) in single precision, without the table: for gains derived outside the voices
// (master and zone volume, sustain level, expression), where the table's 0.01 dB steps would
// show.
float exactDecibelsToGain (float dB) noexcept;

// The balance pan law of the master and of every zone: the far side falls linearly to 0, the
// near side stays at 1 (centre: 1, 1). pan is -1 (left) to 1 (right), not limited here; a NaN
// counts as the centre.
struct PanGains
{
    float left = 1.0f, right = 1.0f;
};
PanGains balancePanGains (float pan) noexcept;

// audio thread: table read for -24..+24 semitones (truncating to a cent), powf outside.
float semitonesToRatio (float semitones) noexcept;

// The pitch LFO's share of a voice's pitch: the LFO output times the depth, taken as semitones,
// as a ratio; detunes says whether those semitones are other than 0. The engine's per-sample
// values and a voice's own pitch update compute it here alike, so that both give the same bits.
struct PitchLfoFactor
{
    float ratio = 1.0f;
    bool detunes = false;
};

// audio thread
inline PitchLfoFactor pitchLfoFactor (float lfoOutput, float depthSemitones) noexcept
{
    const float semitones = lfoOutput * depthSemitones;
    return { semitonesToRatio (semitones), semitones != 0.0f };
}

// audio thread: curve is a VelocityCurve value (0 Normal, 1 Weak, 2 Strong; anything else Weak).
// Velocities above 127 read the value of 127.
float velocityCurveValue (int curve, uint8_t velocity) noexcept;

// audio thread: the value between x0 (frac 0) and x1 (frac 1) with the kernel of an
// InterpolationMode (0 linear, 1 cubic Catmull-Rom, 2 optimal 4-point); other modes give 0.
float interpolate4 (float frac, float xm1, float x0, float x1, float x2, int mode) noexcept;

// The three kernels on their own, so that a caller that has already chosen the mode pays no
// dispatch per sample. T is float, or a vector of floats (one lane per channel) whose lanes
// compute exactly what the float version computes.

// A constant of the kernels as a T (every lane for a vector type); exact, since 0 + c == c.
template <typename T>
inline T kernelConstant (float c) noexcept { return T {} + c; }

// The same for a constant known when compiling: a vector type reads it as one value from memory
// instead of broadcasting a scalar in every call. None of the kernels' constants is -0, so
// every lane holds exactly 0 + C.
template <typename T, float C>
inline T kernelConstant() noexcept
{
    if constexpr (sizeof (T) == sizeof (float))
    {
        return T {} + C;
    }
    else
    {
        alignas (sizeof (T)) static constexpr float lanes[sizeof (T) / sizeof (float)] = { C, C, C, C };
        static_assert (sizeof (T) == 4 * sizeof (float));
        T v;
        __builtin_memcpy (&v, lanes, sizeof (T));
        return v;
    }
}

// The kernels with the fraction as a T as well, one per lane, so that a vector can carry
// frames of different fractions (two stereo frames in four lanes). Each lane computes exactly
// what the float version computes with its fraction.
template <typename T>
inline T interpolateLinearAt (T f, T, T x0, T x1, T) noexcept
{
    return (x1 - x0) * f + x0;
}

template <typename T>
inline T interpolateCubicAt (T fv, T xm1, T x0, T x1, T x2) noexcept
{
    const T half = kernelConstant<T, 0.5f>();
    const T c1 = (x1 - xm1) * half;
    const T c2 = (kernelConstant<T, 2.0f>() * x1 + xm1) - (kernelConstant<T, 5.0f>() * x0 + x2) * half;
    const T c3 = (kernelConstant<T, 3.0f>() * (x0 - x1) - xm1 + x2) * half;
    return ((c3 * fv + c2) * fv + c1) * fv + x0;
}

// Optimal 4-point, 3rd-order polynomial for 2x-oversampled signals, in the z-form around the
// middle of the interval.
template <typename T>
inline T interpolateOptimalAt (T f, T xm1, T x0, T x1, T x2) noexcept
{
    const T z = f - kernelConstant<T, 0.5f>();
    const T e1 = x0 + x1, o1 = x1 - x0;
    const T e2 = xm1 + x2, o2 = x2 - xm1;
    const T c0 = kernelConstant<T, 0.45868972f>() * e1 + kernelConstant<T, 0.04131402f>() * e2;
    const T c1 = kernelConstant<T, 0.48068026f>() * o1 + kernelConstant<T, 0.17577925f>() * o2;
    const T c2 = kernelConstant<T, 0.24614027f>() * e2 - kernelConstant<T, 0.246185f>() * e1;
    const T c3 = kernelConstant<T, 0.10174986f>() * o2 - kernelConstant<T, 0.36030924f>() * o1;
    return ((c3 * z + c2) * z + c1) * z + c0;
}

// One fraction for every lane (no fraction is -0, so broadcasting it first changes nothing).
template <typename T>
inline T interpolateLinear (float f, T xm1, T x0, T x1, T x2) noexcept
{
    return interpolateLinearAt (kernelConstant<T> (f), xm1, x0, x1, x2);
}

template <typename T>
inline T interpolateCubic (float f, T xm1, T x0, T x1, T x2) noexcept
{
    return interpolateCubicAt (kernelConstant<T> (f), xm1, x0, x1, x2);
}

template <typename T>
inline T interpolateOptimal (float f, T xm1, T x0, T x1, T x2) noexcept
{
    return interpolateOptimalAt (kernelConstant<T> (f), xm1, x0, x1, x2);
}
