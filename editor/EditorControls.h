#pragma once

// How the editor reads the layout settings the player panel stores on each widget: the control
// id (property "2": an int, or a text for a layout id that starts with a negative number), the
// group mask (property "9", decimal text) and a note button's note (property "10").

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace EditorControls
{
inline const juce::var& controlIdOf (const juce::Component& widget)
{
    return widget.getProperties()[juce::Identifier ("2")];
}

// The control id when it is a number; nothing for a text id or none.
inline std::optional<int> controlCode (const juce::Component& widget)
{
    const auto& id = controlIdOf (widget);
    if (id.isInt() || id.isInt64())
        return (int) id;
    return std::nullopt;
}

// The mask text; empty when the widget has none.
inline juce::String groupMask (const juce::Component& widget)
{
    return widget.getProperties()[juce::Identifier ("9")].toString();
}

// The note of a note button; 0 when it has none.
inline int noteNumber (const juce::Component& widget)
{
    const auto& note = widget.getProperties()[juce::Identifier ("10")];
    return note.isVoid() ? 0 : note.toString().getIntValue();
}
} // namespace EditorControls
