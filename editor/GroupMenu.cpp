/*
 * Builds the group menu from a snapshot of the engine's groups taken inside the access gate,
 * recording the gate's closing count. A later choice re-enters the gate and is acted on only if
 * that count is unchanged and the item still names an existing group.
 */
#include "editor/GroupMenu.h"

#include "editor/LayoutText.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "processor/GroupAccessGate.h"

GroupMenu GroupMenu::build (const MInstrument& engine, GroupAccessGate& gate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    GroupMenu result;
    const GroupAccessGate::Scope groups (gate);
    // A gate held by a load leaves the menu without items, which showMenu then never opens.
    if (! groups.isEntered())
        return result;

    // Any later closing of the gate raises this count, which choose compares against.
    result.builtAtClosingCount = gate.closingCount();
    result.numGroups = engine.getNumGroups();
    const auto* current = engine.getCurrentGroup();
    for (int i = 0; i < result.numGroups; ++i)
    {
        const auto* group = engine.getGroup (i);
        // Ids start at 1 because 0 is the answer for a dismissed menu; a missing group gets an
        // empty, unticked item.
        result.menu.addItem (i + 1, group != nullptr ? layoutBytesToText (group->name) : juce::String(), true,
                             group != nullptr && group == current);
    }
    return result;
}

void GroupMenu::choose (const MInstrument& engine, GroupAccessGate& gate, int itemId,
                        const std::function<void (int)>& selectGroup) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (itemId < 1 || itemId > numGroups)
        return;

    const GroupAccessGate::Scope groups (gate);
    // Also rejects ids beyond the engine's current group count, so selectGroup always gets an
    // existing index.
    if (! groups.isEntered() || gate.closingCount() != builtAtClosingCount || itemId > engine.getNumGroups())
        return;
    selectGroup (itemId - 1);
}
