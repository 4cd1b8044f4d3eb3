#pragma once

// MOnePoleLowPass is a first-order low-pass made by the bilinear transform with its corner
// prewarped; it owns its coefficients and its one-sample history.
class MOnePoleLowPass
{
public:
    MOnePoleLowPass() { design (22050.0f, 44100.0f); }
    ~MOnePoleLowPass() {}

    // Clears the history. A corner at or above 0.49 x rate is designed at that limit (at half the
    // rate and beyond the bilinear pole reaches or leaves the unit circle); a corner or rate that
    // is zero, negative or not finite gives a pass-through.
    // Any thread that prepares the owning unit; not while it is being stepped.
    void design (float cornerHz, float sampleRate) noexcept;

    // audio thread
    float processSample (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    float b0 = 0.0f, b1 = 0.0f; // numerator, normalised (always equal)
    float a1 = 0.0f;            // feedback, normalised
    float x1 = 0.0f, y1 = 0.0f;
};
