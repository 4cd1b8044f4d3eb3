#pragma once

// MSineOscillator is a sine LFO in single precision; it owns its phase and never resets it on a
// change of frequency or rate.
class MSineOscillator
{
public:
    MSineOscillator() noexcept;

    void setFrequency (float hz) noexcept;
    void setSampleRate (double hz) noexcept;
    // increment = frequency x twoPi / sampleRate; a rate that makes it non-finite gives 0 (a
    // standing oscillator).
    void updateIncrement() noexcept;

    // The sine of the phase before the advance; the phase stays in [0, twoPi).
    // audio thread
    float nextSample() noexcept;

    float twoPi;
    float frequency = 440.0f;
    float phase = 0.0f;
    float sampleRate = 44100.0f;
    float increment = 0.0f;
};
