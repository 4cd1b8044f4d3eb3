#pragma once

// TVQDelegate is the engine's one way to talk to its owner (the processor): load progress,
// missing samples, group activation and applied settings. The engine holds it as a plain pointer
// that may be null and skips every call while it is; it never owns it.

#include <string>

class TVQDelegate
{
public:
    // Called once per zone during an instrument load; false aborts the load.
    virtual bool reportLoadProgress (float fraction) = 0;
    // Never called by the engine.
    virtual bool spareQuery() = 0;
    // A group joined or left the active list (not after MInstrument::deactivateAllGroups).
    // May be called on the audio thread (MIDI-driven activation).
    virtual void groupActivationChanged() = 0;
    // A sample file could not be opened during a load. outPath is a 512-byte buffer the engine
    // zeroes; on return it holds a zero-terminated UTF-8 path of at most 511 bytes, or is empty.
    virtual void locateMissingSample (const std::string& missingPath, char* outPath) = 0;
    // The end of every MInstrument::applySettings; may be called on the audio thread
    // (MIDI controllers apply settings).
    virtual void settingsApplied() = 0;
    // Never called by the engine.
    virtual void spareNotification() = 0;

protected:
    // Not deleted through this interface.
    ~TVQDelegate() = default;
};

constexpr int kMissingSamplePathBytes = 512;
