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

    // Releases every key held down by the mouse or the computer keyboard, through the keyboard
    // state like any release. The framework does so by itself only when the keyboard loses the
    // focus; the editor does it when it goes or is hidden, when no release would reach it.
    void releaseHeldKeys();

    juce::String getWhiteNoteText (int midiNoteNumber) override;

private:
    bool showNoteNames = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerKeyboard)
};
