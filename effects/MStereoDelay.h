#pragma once

#include "effects/MBiquad.h"
#include "effects/ParameterRamp.h"

#include <memory>

// MStereoDelay is two independent feedback delay lines of up to 8 seconds with a filtered wet
// signal; it owns both lines and the four wet filters, and does not know where its times come from
// (the rack computes them from the delay time or the tempo). A line reads silence from every cell
// not written since its last clear, so clearing touches none of its 6 MB.
class MStereoDelay
{
public:
    // 8 seconds at 192 kHz per line. Above 192 kHz a line holds less than the 8 seconds the time
    // setters accept, and longer times are cut to the line.
    static constexpr int kBufferSamples = 1536000;
    static constexpr float kMaxTimeSeconds = 8.0f;
    static constexpr double kHighPassHz = 150.0;
    static constexpr double kLowPassHz = 12000.0;

    // allocates: both lines, zeroed
    MStereoDelay();
    ~MStereoDelay() = default;

    MStereoDelay (const MStereoDelay&) = delete;
    MStereoDelay& operator= (const MStereoDelay&) = delete;

    // Computes outputLeft and outputRight; the caller copies them into its samples. A sample that is
    // not finite counts as silence.
    // audio thread
    void processSample (float left, float right) noexcept;

    // A time above 8 s (or not a number) changes nothing. Otherwise the line's length becomes
    // seconds x rate samples, truncated, within 0 ... kBufferSamples. Neither the line's contents
    // nor its position change: the line replays what it holds.
    // Any thread that applies settings.
    void setTimeLeft (float seconds, float sampleRate) noexcept;
    void setTimeRight (float seconds, float sampleRate) noexcept;

    // Stored as given; processing uses it limited to -1 ... 1, so the lines can hold a sound
    // undamped but never grow it.
    void setFeedback (float newFeedback) noexcept { feedback = newFeedback; }
    // Limited to 0 (dry) ... 1 (wet); a value that is not finite counts as 0.
    void setMixTarget (float newMix) noexcept;

    // Silences the lines, clears the outputs and the positions, sets the mix ramp to 10 ms at this
    // rate (ending a running ramp) and designs the wet filters for it, keeping their history.
    // Prepare thread, not while processing.
    void prepare (double sampleRate) noexcept;

    // Silent lines and outputs from index 0, the wet filters' histories cleared, the mix at its
    // target. Allocates nothing; not while processing.
    void clearState() noexcept;

    int writeIndexLeft = 0, writeIndexRight = 0;
    int lengthLeft = 0, lengthRight = 0;
    // Cells [0, written) of each buffer hold what was written since the last clear; the rest read
    // as 0. A line's position starts at 0 after a clear and only steps by one or returns to 0, so
    // what it reached is always such a prefix, however its length changes.
    int writtenLeft = 0, writtenRight = 0;
    float outputLeft = 0.0f, outputRight = 0.0f;
    float timeLeft = 0.0f, timeRight = 0.0f;
    float feedback = 0.0f;
    ParameterRamp mix;
    std::unique_ptr<float[]> bufferLeft, bufferRight;
    MBiquad highPassLeft, highPassRight;
    MBiquad lowPassLeft, lowPassRight;

private:
    static int lengthFor (float seconds, float sampleRate) noexcept;
};
