#pragma once

// The names under which the player panel stores a widget's layout settings as component
// properties, the colours a layout may set on any widget, and the combo boxes' item lists. The
// panel writes these properties; the editor reads them.

#include <juce_core/juce_core.h>

#include <array>

// Each numeric layout attribute and the component property it is stored under share the number.
enum class LayoutPropertyId
{
    imageNumber = 1,
    controlId = 2,
    option = 3,
    range = 4,
    justification = 5,
    fontName = 6,
    fontHeight = 7,
    text = 8,
    groupMask = 9,
    noteNumber = 10,
    frameCount = 11
};

// The property (and attribute) name: the decimal number.
inline juce::Identifier layoutPropertyName (LayoutPropertyId id)
{
    return juce::Identifier (juce::String ((int) id));
}

// The framework colour ids a layout may set, in the order the panel applies them; the attribute
// that sets one is named by the decimal of its id plus 100.
constexpr std::array<int, 15> layoutColourIds {
    0x1001312,  // Slider::rotarySliderOutlineColourId
    0x1001311,  // Slider::rotarySliderFillColourId
    0x1000100,  // TextButton::buttonColourId
    0x1000101,  // TextButton::buttonOnColourId
    0x1000281,  // Label::textColourId
    0x1005000,  // MidiKeyboardComponent::whiteNoteColourId
    0x1005001,  // MidiKeyboardComponent::blackNoteColourId
    0x1005003,  // MidiKeyboardComponent::mouseOverKeyOverlayColourId
    0x1005004,  // MidiKeyboardComponent::keyDownOverlayColourId
    0x1005002,  // MidiKeyboardComponent::keySeparatorLineColourId
    0x1000a00,  // ComboBox::textColourId
    0x1000c00,  // ComboBox::outlineColourId
    0x1000d00,  // ComboBox::buttonColourId
    0x1000e00,  // ComboBox::arrowColourId
    0x1000b00,  // ComboBox::backgroundColourId
};

inline juce::String layoutColourAttributeName (int colourId) { return juce::String (colourId + 100); }

// The items of a combo box with this control id, in order (item ids count from 1); empty for a
// control id that has no list.
juce::StringArray comboItemsForControl (int controlId);
