#pragma once

// MDelayLine is a circular delay line with linearly interpolated fractional reads; it owns its
// sample array and does not decide its own length. Cells at or beyond writtenCells read as
// silence whatever the array holds, so that a clear costs the same at any length.
class MDelayLine
{
public:
    MDelayLine() = default;
    ~MDelayLine() { release(); }

    MDelayLine (const MDelayLine&) = delete;
    MDelayLine& operator= (const MDelayLine&) = delete;

    // Replaces the array by n zeroed samples (n < 0 counts as 0); the write index is kept and
    // reduced by the next write.
    // allocates: prepare only
    void resize (int n);
    void release() noexcept;
    // Silences the line and restarts it at index 0, keeping its length. Touches no sample.
    void clear() noexcept;

    // The sample written d steps ago (d = 1: the latest; d = 0: the oldest, about to be replaced),
    // interpolated between neighbours for fractional d and wrapped around the line as often as
    // needed. An empty line and a non-finite delay read 0.
    // audio thread
    float readInterpolated (float delaySamples) const noexcept;

    // Does nothing while the line is empty.
    // audio thread
    void write (float x) noexcept;

    int writeIndex = 0;
    int length = 0;
    // Cells [0, writtenCells) hold what was written since the last clear (all of them after a
    // resize, which zeroes the array). Writes after a clear start at 0 and step by one, so what
    // they reached is always such a prefix.
    int writtenCells = 0;
    float* samples = nullptr;

private:
    float cell (int i) const noexcept { return i < writtenCells ? samples[i] : 0.0f; }
};
