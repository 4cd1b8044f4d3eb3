/*
 * Turns decibels, semitones and velocities into engine values, and picks the four-point
 * interpolation kernel by mode. The two velocity curves are computed at compile time from anchor
 * rows and never change. The decibel and pitch tables are global arrays that fillEngineTables
 * fills once at run time. Conversions read those tables inside their ranges and call powf outside
 * them.
 */
#include "engine/EngineMath.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

float kDecibelGainTable[kDecibelGainTableSize] = {};
float kPitchRatioTable[kPitchRatioTableSize] = {};

namespace
{
struct CurveAnchor
{
    int velocity;
    float value;
};

// A curve through the given rows, straight between them: monotonic whenever the rows are, and
// convex (or concave) wherever the rows are.
template <size_t N>
constexpr std::array<float, 128> curveThrough (const CurveAnchor (&rows)[N])
{
    std::array<float, 128> curve {};
    // Rows must rise strictly in velocity and reach 0 and 127, or entries stay 0 or t divides by
    // zero. Each inner row is written twice, as the end of one span and the start of the next.
    for (size_t r = 0; r + 1 < N; ++r)
    {
        const auto& a = rows[r];
        const auto& b = rows[r + 1];
        for (int v = a.velocity; v <= b.velocity; ++v)
        {
            const float t = (float) (v - a.velocity) / (float) (b.velocity - a.velocity);
            // Setting b.value exactly at the end of a span keeps float error in t away from the
            // anchors.
            curve[(size_t) v] = v == b.velocity ? b.value : a.value + (b.value - a.value) * t;
        }
    }
    return curve;
}

// The "Normal" curve counts in 1/300 steps; its rows are given as numerators so that every entry,
// between the rows too, is a whole number of steps.
template <size_t N>
constexpr std::array<float, 128> curveInThreeHundredths (const int (&rows)[N][2])
{
    std::array<float, 128> curve {};
    for (size_t r = 0; r + 1 < N; ++r)
    {
        const int va = rows[r][0], na = rows[r][1];
        const int vb = rows[r + 1][0], nb = rows[r + 1][1];
        const int span = vb - va;
        for (int v = va; v <= vb; ++v)
        {
            // Example with rows (2,14) and (16,91) at v=9: twice = 2*(196+539)+14 = 1484, and
            // 1484/28 = 53, so the entry is 53/300. The exact value is 52.5, which rounds half up
            // to 53.
            const int twice = 2 * (na * span + (nb - na) * (v - va)) + span; // rounds half up
            curve[(size_t) v] = (float) (twice / (2 * span)) / 300.0f;
        }
    }
    return curve;
}

constexpr CurveAnchor kWeakRows[] = {
    { 0, 0.0f },          { 1, 0.00012207031f }, { 2, 0.00027471781f }, { 16, 0.0088588f },
    { 32, 0.033805f },    { 64, 0.1385324f },    { 96, 0.3475276f },    { 112, 0.5302745f },
    { 120, 0.673834f },   { 126, 0.8752444f },   { 127, 1.0f },
};

constexpr int kNormalRows[][2] = {
    { 0, 3 },    { 1, 7 },    { 2, 14 },   { 16, 91 },  { 32, 151 }, { 64, 226 },
    { 96, 271 }, { 112, 287 }, { 120, 294 }, { 126, 299 }, { 127, 300 },
};

constexpr std::array<float, 256> makeVelocityCurveTables()
{
    const auto weak = curveThrough (kWeakRows);
    const auto normal = curveInThreeHundredths (kNormalRows);
    std::array<float, 256> tables {};
    for (size_t v = 0; v < 128; ++v)
    {
        tables[v] = weak[v];
        tables[128 + v] = normal[v];
    }
    return tables;
}

constexpr std::array<float, 128> makeLinearCurve()
{
    std::array<float, 128> curve {};
    for (size_t v = 0; v < 128; ++v)
        curve[v] = (float) v / 127.0f;
    return curve;
}

std::once_flag tablesFilled;
} // namespace

const std::array<float, 256> kVelocityCurveTables = makeVelocityCurveTables();
const std::array<float, 128> kLinearVelocityCurve = makeLinearCurve();

void fillEngineTables()
{
    // call_once makes concurrent first callers wait until the tables are filled.
    std::call_once (tablesFilled, []
    {
        for (int i = 0; i < kPitchRatioTableSize; ++i)
            kPitchRatioTable[i] = powf (2.0f, (float) (i - 2400) / 1200.0f);
        for (int j = 0; j < kDecibelGainTableSize; ++j)
            kDecibelGainTable[j] = powf (10.0f, (float) (j - 6000) / 2000.0f);
    });
}

float decibelsToGain (float dB) noexcept
{
    if (dB >= -60.0f && dB <= 0.0f)
        return kDecibelGainTable[6000 + (int) (100.0f * dB)];
    return powf (10.0f, dB / 20.0f);
}

float exactDecibelsToGain (float dB) noexcept { return powf (10.0f, dB / 20.0f); }

PanGains balancePanGains (float pan) noexcept
{
    // pan 0.5 gives left 0.5 and right 1. A NaN fails both tests and falls through to the default
    // 1, 1.
    if (pan > 0.0f)
        return { std::fabs (1.0f - pan), 1.0f };
    if (pan <= 0.0f)
        return { 1.0f, std::fabs (pan + 1.0f) };
    return {}; // NaN
}

float semitonesToRatio (float semitones) noexcept
{
    if (semitones >= -24.0f && semitones <= 24.0f)
        return kPitchRatioTable[2400 + (int) (100.0f * semitones)];
    return powf (2.0f, semitones / 12.0f);
}

float velocityCurveValue (int curve, uint8_t velocity) noexcept
{
    const size_t v = velocity > 127 ? 127 : velocity;
    // Curve 0 ("Normal") is stored in the upper half of kVelocityCurveTables.
    if (curve == 0)
        return kVelocityCurveTables[128 + v];
    if (curve == 2)
        return kLinearVelocityCurve[v];
    return kVelocityCurveTables[v];
}

float interpolate4 (float frac, float xm1, float x0, float x1, float x2, int mode) noexcept
{
    switch (mode)
    {
        case 0: return interpolateLinear (frac, xm1, x0, x1, x2);
        case 1: return interpolateCubic (frac, xm1, x0, x1, x2);
        case 2: return interpolateOptimal (frac, xm1, x0, x1, x2);
        default: return 0.0f;
    }
}
