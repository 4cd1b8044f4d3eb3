#pragma once

// CPlayerKeyboard is the panel's on-screen keyboard: the framework's keyboard with note names on
// the C keys only, which the panel can switch off. Playing and key colours are the framework's.

#include <juce_audio_utils/juce_audio_utils.h>

class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    CPlayerKeyboard (juce::MidiKeyboardState& state, Orientation orientation);

    void setShowNoteNames (bool shouldShow);
    bool getShowNoteNames() const { return showNoteNames; }

    juce::String getWhiteNoteText (int midiNoteNumber) override;

private:
    bool showNoteNames = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerKeyboard)
};
