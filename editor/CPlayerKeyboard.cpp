/*
 * Wraps the framework's on-screen keyboard so that a flag decides whether the C keys show their
 * names; changing the flag repaints the keyboard.
 */
#include "editor/CPlayerKeyboard.h"

CPlayerKeyboard::CPlayerKeyboard (juce::MidiKeyboardState& state, Orientation orientation)
    : juce::MidiKeyboardComponent (state, orientation)
{
}

void CPlayerKeyboard::setShowNoteNames (bool shouldShow)
{
    showNoteNames = shouldShow;
    repaint();
}

void CPlayerKeyboard::releaseHeldKeys() { juce::MidiKeyboardComponent::focusLost (focusChangedDirectly); }

juce::String CPlayerKeyboard::getWhiteNoteText (int midiNoteNumber)
{
    // Only C keys carry a label, since their note numbers divide by 12 (60 does, 61 does not); an
    // empty string leaves a key blank.
    if (! showNoteNames || midiNoteNumber % 12 != 0)
        return {};
    return juce::MidiMessage::getMidiNoteName (midiNoteNumber, true, true, getOctaveForMiddleC());
}
