#pragma once

// The processor's 93 host parameters. Each one writes one engine setting when the host changes
// it (an InstrumentSettings field, or a GroupSettings field of one of the first ten groups),
// lets the engine re-derive what depends on it and asks an open editor to refresh. They are
// one-way: nothing ever sets them from the engine, so after a load or a restore the host keeps
// showing the values it last set.
//
// A parameter's ID is its control code in decimal ("2", "405"); a group parameter's ID is the
// group index, a blank and the code ("0 100"). What each one writes comes from the table in
// ControlCodes.h.

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ControlCodes.h"

#include <cstdint>

class CKRV;

// A float setting of the instrument.
class CKRVParameter : public juce::AudioParameterFloat
{
public:
    CKRVParameter (CKRV& processor, const InstrumentParameterInfo& info);
    ~CKRVParameter() override;

    float* const target;
    CKRV& processor;

protected:
    // Any thread, the audio thread included.
    void valueChanged (float newValue) override;

private:
    const float storedPerShown;
};

// An effect switch of the instrument (an int32 flag, 0 or 1).
class CKRVBoolParameter : public juce::AudioParameterBool
{
public:
    CKRVBoolParameter (CKRV& processor, const InstrumentParameterInfo& info);
    ~CKRVBoolParameter() override;

    int32_t* const target;
    CKRV& processor;

protected:
    // Any thread, the audio thread included.
    void valueChanged (bool on) override;
};

// A setting of the group at groupIndex in whichever instrument is loaded when it changes.
class CKRVGroupParameter : public juce::AudioParameterFloat
{
public:
    // name: the whole name ("Group 1 Gain").
    CKRVGroupParameter (CKRV& processor, const GroupParameterInfo& info, const juce::String& name, int groupIndex);
    ~CKRVGroupParameter() override;

    CKRV& processor;
    const int groupIndex;

protected:
    // Any thread, the audio thread included. Leaves the groups alone while a load rebuilds them.
    void valueChanged (float newValue) override;

private:
    float GroupSettings::* const field;
};

// Builds the groups "instrument", "fxs" and "groups" and hands them to the processor. Called
// once, at the end of the processor's construction.
void addParameterTree (CKRV& processor);
