#pragma once

// NoteStartRecord is what a voice reads of its engine when a note starts on it or retunes: the
// engine's values of the moment (the smoothed pitch-bend ratio, the LFO's value, the key of the
// last voice started, the sample rate) and the settings record whose voice fields it takes. The
// engine owns it and keeps it current as it renders; voices only read it, so they never call
// back into the engine.

struct InstrumentSettings;

struct NoteStartRecord
{
    const InstrumentSettings* settings = nullptr;  // the engine's record (fields read relaxed)
    float sampleRate = 44100.0f;  // written by the prepare thread; read whole (loadRelaxed)
    float pitchRatio = 1.0f;      // audio thread: the pitch-bend ratio of the last sample stepped
    bool pitchChanging = false;   // audio thread: whether it moved in that sample
    float lfoOutput = 0.0f;       // audio thread: the LFO's value in that sample
    int lastNote = 60;            // audio thread: key of the last voice started (glide origin)
};
