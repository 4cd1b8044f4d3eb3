// The group menu: its items from the engine's groups, and what a choice selects.

#include "editor/GroupMenu.h"
#include "tests/editor/MenuTestSupport.h"

namespace
{
using menutest::describeMenu;

struct GroupMenuOnProcessor : ::testing::Test
{
    void SetUp() override
    {
        // The processor scans the temporary folder, then an instrument with three groups is built
        // in memory; the menu shows them as Group 1 to Group 3.
        processor = proctest::makeProcessorScanning (juce::String (folder.getPathUtf8()));
        proctest::buildInstrumentInMemory (processor->engine, folder, 3);
    }

    // What a choice asked for, -1 when nothing.
    int choose (const GroupMenu& menu, int itemId)
    {
        // selected stays -1 when the callback is never called, so a refused choice reads the same
        // as no choice.
        int selected = -1;
        menu.choose (processor->engine, processor->groupAccess, itemId, [&] (int index) { selected = index; });
        return selected;
    }

    TempFolder folder;
    std::unique_ptr<CKRV> processor;
};

TEST_F (GroupMenuOnProcessor, ItemsInGroupOrderWithTheCurrentGroupTicked)
{
    processor->engine.setCurrentGroup (1);
    // Byte 0xe9 is expected back as a single character, so group names are read one byte per
    // character.
    processor->engine.getGroup (2)->name = "Caf\xe9";  // one byte per character, not UTF-8
    EXPECT_EQ (describeMenu (GroupMenu::build (processor->engine, processor->groupAccess).getMenu()),
               juce::String ("1:Group 1 2:Group 2* 3:Caf") + juce::String::charToString (0xe9));

    processor->engine.deleteAllGroups();
    EXPECT_EQ (describeMenu (GroupMenu::build (processor->engine, processor->groupAccess).getMenu()), "");
}

TEST_F (GroupMenuOnProcessor, AChoiceSelectsItsGroupUnlessTheGroupsWereRebuiltSince)
{
    const auto menu = GroupMenu::build (processor->engine, processor->groupAccess);
    // Item n selects group n - 1; 0, -1 and 4, past the three groups, select nothing.
    const struct { int itemId; int expected; } cases[] = { { 1, 0 }, { 3, 2 }, { 0, -1 }, { 4, -1 }, { -1, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (choose (menu, c.itemId), c.expected) << "item " << c.itemId;

    {
        // What a load does while it replaces the groups.
        const GroupAccessGate::ClosedScope loading (processor->groupAccess);
        // While the gate is closed, a choice selects nothing and a menu built then is empty.
        EXPECT_EQ (choose (menu, 1), -1);
        EXPECT_EQ (describeMenu (GroupMenu::build (processor->engine, processor->groupAccess).getMenu()), "");
    }
    // The menu built before the gate closed still selects nothing after it reopens, since the
    // groups may have been rebuilt; only a menu built now selects again.
    EXPECT_EQ (choose (menu, 1), -1);
    EXPECT_EQ (choose (GroupMenu::build (processor->engine, processor->groupAccess), 1), 0);
}
} // namespace
