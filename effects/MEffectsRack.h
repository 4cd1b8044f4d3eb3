#pragma once

// MEffectsRack is the effect chain of output pair 0: it owns its units and their state; it does
// not know the engine beyond the settings record it is handed.

struct InstrumentSettings;

class MEffectsRack
{
public:
    MEffectsRack();
    ~MEffectsRack();

    // Any thread that applies settings; writes switches and targets in place.
    void applySettings (const InstrumentSettings& settings);
    // allocates: prepare only, never while processing
    void prepare (double sampleRate);
    void setTempo (float bpm, int timeSigDenominator);
    // audio thread
    void processStereoSample (float& left, float& right);

    double sampleRate = 48000.0;
    bool distortionOn = false, delayOn = false, chorusOn = false, reverbOn = false, cabinetOn = false;
    float bpm = 120.0f;
    int timeSigDenominator = 4;
};
