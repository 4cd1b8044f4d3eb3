#pragma once

// The processor's 93 host parameters. Each one writes one engine setting when the host changes
// it (an InstrumentSettings field, or a GroupSettings field of one of the first ten groups),
// lets the engine re-derive what depends on it and asks an open editor to refresh. They are
// one-way: nothing ever sets them from the engine, so after a load or a restore the host keeps
// showing the values it last set.
//
// A parameter's ID is its control code in decimal ("2", "405"); a group parameter's ID is the
// group index, a blank and the code ("0 100").

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

class CKRV;

// A float setting of the instrument.
class CKRVParameter : public juce::AudioParameterFloat
{
public:
    // The range runs from minimum to maximum with skew 1, except for the codes 1 (glide time) and
    // 10 (filter cutoff), whose range is skewed by 0.2. A null target writes nothing.
    CKRVParameter (CKRV& processor, int code, const juce::String& name, const juce::String& label, float minimum,
                   float maximum, float defaultValue, float* target);
    ~CKRVParameter() override;

    float* const target;
    CKRV& processor;

protected:
    // Any thread, the audio thread included.
    void valueChanged (float newValue) override;

private:
    const int code;
};

// An effect switch of the instrument (an int32 flag, 0 or 1).
class CKRVBoolParameter : public juce::AudioParameterBool
{
public:
    CKRVBoolParameter (CKRV& processor, int code, const juce::String& name, bool defaultValue, int32_t* target);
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
    CKRVGroupParameter (CKRV& processor, int code, const juce::String& name, const juce::String& label, float minimum,
                        float maximum, float defaultValue, int groupIndex);
    ~CKRVGroupParameter() override;

    CKRV& processor;
    const int groupIndex;

protected:
    // Any thread, the audio thread included. Leaves the groups alone while a load rebuilds them.
    void valueChanged (float newValue) override;
};

// Builds the groups "instrument", "fxs" and "groups" and hands them to the processor. Called
// once, at the end of the processor's construction.
void addParameterTree (CKRV& processor);
