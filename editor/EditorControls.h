#pragma once

// How the editor reads the layout settings the player panel stores on each widget: the control
// id (an int, or a text for a layout id that starts with a negative number), the group mask
// (decimal text) and a note button's note.

#include "editor/LayoutProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace EditorControls
{
inline const juce::var& controlIdOf (const juce::Component& widget)
{
    return widget.getProperties()[layoutPropertyName (LayoutPropertyId::controlId)];
}

// The control id when it is a number; nothing for a text id or none.
inline std::optional<int> controlCode (const juce::var& controlId)
{
    if (controlId.isInt() || controlId.isInt64())
        return (int) controlId;
    return std::nullopt;
}

inline std::optional<int> controlCode (const juce::Component& widget) { return controlCode (controlIdOf (widget)); }

// The mask text; empty when the widget has none.
inline juce::String groupMask (const juce::Component& widget)
{
    return widget.getProperties()[layoutPropertyName (LayoutPropertyId::groupMask)].toString();
}

// The note of a note button; 0 when it has none.
inline int noteNumber (const juce::Component& widget)
{
    const auto& note = widget.getProperties()[layoutPropertyName (LayoutPropertyId::noteNumber)];
    return note.isVoid() ? 0 : note.toString().getIntValue();
}
} // namespace EditorControls
