/*
 * Checks that CPlayerKeyboard shows note names by default, labels only C keys, and labels nothing
 * once names are switched off.
 */
#include "editor/CPlayerKeyboard.h"

#include <gtest/gtest.h>

TEST (CPlayerKeyboard, NamesTheCKeysOnlyAndNothingWhenSwitchedOff)
{
    juce::MidiKeyboardState state;
    CPlayerKeyboard keyboard (state, juce::MidiKeyboardComponent::horizontalKeyboard);
    EXPECT_TRUE (keyboard.getShowNoteNames());
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C3");
    EXPECT_EQ (keyboard.getWhiteNoteText (0), "C-2");

    // Octaves count from -2: 60 / 12 - 2 = 3 gives "C3".
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (keyboard.getWhiteNoteText (note).isNotEmpty(), note % 12 == 0) << "note " << note;

    keyboard.setShowNoteNames (false);
    for (int note = 0; note < 128; ++note)
        EXPECT_TRUE (keyboard.getWhiteNoteText (note).isEmpty()) << "note " << note;
}
