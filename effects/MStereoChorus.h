#pragma once

#include "effects/MDelayLine.h"
#include "effects/MSineOscillator.h"
#include "effects/ParameterRamp.h"

// MStereoChorus is two short delay lines read at positions that two sine LFOs sweep, each line fed
// by its own input and by the other line's output; it owns the lines, the LFOs and the depth and
// mix ramps, and does not choose its rates (the rack sets the LFO frequencies and ramp targets).
class MStereoChorus
{
public:
    // Lines hold 0.1 s; the read delays never exceed about 312 samples, so this is ample at every
    // rate above 3.2 kHz and a longer delay simply wraps.
    static constexpr double kLineSeconds = 0.1;
    // A bound on the line length for absurd rates (10 MHz and beyond).
    static constexpr int kMaxLineSamples = 1 << 20;
    static constexpr float kLeftRestHz = 0.7f;
    static constexpr float kRightRestHz = 0.9f;

    // allocates: the lines, through prepare (44100)
    MStereoChorus();
    ~MStereoChorus() = default;

    MStereoChorus (const MStereoChorus&) = delete;
    MStereoChorus& operator= (const MStereoChorus&) = delete;

    // Replaces both samples. A sample that is not finite counts as silence.
    // audio thread
    void processSample (float& left, float& right) noexcept;

    // New silent lines of 0.1 s at this rate (write positions kept), LFOs back at 0.7 and 0.9 Hz
    // with their phases kept, read delays 0.
    // allocates: prepare only, never while processing
    void prepare (float sampleRate);

    // Silent lines from index 0, both LFOs back at phase 0, the ramps at their targets, read
    // delays 0. Allocates nothing; not while processing.
    void clearState() noexcept;

    // 0 ... 1; the rack limits the targets it sets.
    ParameterRamp depth { 0.5f };
    ParameterRamp mix { 0.5f };
    // Centre of the read delays: baseDelay x 200 samples on the left, x 220 on the right.
    float baseDelay = 0.5f;
    // Share of each line's output fed into the other line.
    float feedback = 0.45f;
    // In samples, at any sample rate.
    float readDelayLeft = 0.0f, readDelayRight = 0.0f;
    MSineOscillator lfoLeft, lfoRight;
    MDelayLine lineLeft, lineRight;
};
