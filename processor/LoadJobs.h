#pragma once

// The two jobs of the processor's load thread. Each holds copies of what it needs and runs on
// that thread, one job at a time in the order they were added.

#include <juce_core/juce_core.h>

#include <cstdint>

class CKRV;

// Loads an instrument and applies a saved state block to it. The file is read and checked with
// audio running; only one that passes suspends the audio and the engine while it replaces the
// instrument and applies the block, so the instrument never sounds without the block's settings.
struct InstrumentLoadJob
{
    CKRV* processor;
    juce::String path;
    int programIndex;              // as the request resolved it; may be -1
    juce::MemoryBlock stateBlock;  // may be empty
    uint64_t requestSerial;        // identifies the request for the pending-save bookkeeping

    void operator()() const;
};

// Applies a saved state block to the instrument already loaded, with audio running.
struct StateApplyJob
{
    CKRV* processor;
    juce::String instrumentPath;   // the instrument the block was saved with
    juce::MemoryBlock stateBlock;
    uint64_t requestSerial;

    void operator()() const;
};
