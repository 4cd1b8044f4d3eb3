#pragma once

// GroupMenu is the pop-up menu of the engine's groups, built from one reading of the group list
// and answering for that list only: a choice made after a load rebuilt the groups is dropped,
// since its item number would name a group of another instrument. Both the reading and the
// answer enter the processor's GroupAccessGate. It shows nothing itself (EditorDialogs does).

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class GroupAccessGate;
class MInstrument;

class GroupMenu
{
public:
    // Message thread. One item per group in group order, id = index + 1, text = the group's name
    // one byte per character, ticked for the current group. Empty while a load holds the gate.
    static GroupMenu build (const MInstrument& engine, GroupAccessGate& gate);

    // Message thread. Calls selectGroup (group index) for item id, inside the gate, unless the id
    // is 0 (no choice) or outside the list, or the gate has closed since build.
    void choose (const MInstrument& engine, GroupAccessGate& gate, int itemId,
                 const std::function<void (int groupIndex)>& selectGroup) const;

    const juce::PopupMenu& getMenu() const { return menu; }

private:
    juce::PopupMenu menu;
    uint64_t builtAtClosingCount = 0;
    int numGroups = 0;
};
