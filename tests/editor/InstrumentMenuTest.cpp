// The instrument menu: its items from the processor's list, and what a choice requests.

#include "editor/InstrumentMenu.h"
#include "tests/editor/MenuTestSupport.h"

#include <map>

namespace
{
using menutest::describeMenu;
using proctest::drainLoads;

// One table row: the listed paths in list order, the current path, and the expected description,
// where "Folder[...]" holds one folder's items and * marks the current one.
struct MenuCase
{
    const char* name;
    std::vector<const char*> paths;
    juce::String currentPath;
    juce::String expected;
};

TEST (InstrumentMenuTest, ItemsFoldersTicksAndNames)
{
    // Display names are the upper-cased file names; "/b/Nameless.tvq" has none.
    const MenuCase cases[] = {
        { "one folder is flat, list order", { "/a/x.tvq", "/a/y.tvq", "/a/z.tvq" }, "/a/y.tvq", "1:X 2:Y* 3:Z" },
        { "tick needs the exact case", { "/a/x.tvq", "/a/y.tvq" }, "/a/Y.tvq", "1:X 2:Y" },
        { "two folders in the order of their first file",
          { "/lib/Keys/a.tvq", "/lib/Brass/b.tvq", "/lib/Keys/c.tvq" }, "/lib/Keys/c.tvq",
          "Keys[1:A 3:C*] Brass[2:B]" },
        { "folder named without its extension", { "/lib/Strings.old/v.tvq", "/lib/Pads/p.tvq" }, "",
          "Strings[1:V] Pads[2:P]" },
        { "missing name shows empty", { "/a/x.tvq", "/b/Nameless.tvq" }, "", "a[1:X] b[2:]" },
       #if JUCE_WINDOWS
        { "paths differing in case are one file", { "/a/Pad.tvq", "/a/pad.tvq", "/b/x.tvq" }, "/a/pad.tvq",
          "a[1:PAD 1:PAD*] b[3:X]" },
       #else
        { "paths differing in case are two files", { "/a/Pad.tvq", "/a/pad.tvq", "/b/x.tvq" }, "/a/pad.tvq",
          "a[1:PAD 2:PAD*] b[3:X]" },
       #endif
        { "empty list, empty menu", {}, "", "" },
    };

    for (const auto& c : cases)
    {
        juce::Array<juce::File> files;
        for (const auto* path : c.paths)
            files.add (juce::File (path));
        const auto nameOf = [] (const juce::String& path)
        {
            const juce::File file (path);
            return file.getFileNameWithoutExtension() == "Nameless" ? juce::String()
                                                                    : file.getFileNameWithoutExtension().toUpperCase();
        };
        // Item ids are list index plus one even inside folders, as "Keys[1:A 3:C*] Brass[2:B]"
        // shows; with one folder the items stay flat, and a folder's extension is dropped from its
        // title.
        EXPECT_EQ (describeMenu (InstrumentMenu::build (files, nameOf, c.currentPath, 1).getMenu()), c.expected) << c.name;
    }
}

TEST (InstrumentMenuTest, ChoicesStandForTheirItemsOnlyUnderTheListTheyWereBuiltFrom)
{
    juce::Array<juce::File> files { juce::File ("/a/x.tvq"), juce::File ("/a/y.tvq") };
    // The menu is built under generation 7; every choice below is checked against a generation.
    const auto menu = InstrumentMenu::build (files, [] (const juce::String&) { return juce::String(); }, {}, 7);
    // Items 1 and 2 give list indices 0 and 1; 0, -1 and 3, past two files, give -1, and so does
    // item 1 under generation 8, a list rebuilt since.
    const struct { int itemId; uint64_t generation; int expected; } cases[] = {
        { 1, 7, 0 }, { 2, 7, 1 }, { 0, 7, -1 }, { 3, 7, -1 }, { -1, 7, -1 }, { 1, 8, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (menu.listIndexForChoice (c.itemId, c.generation), c.expected)
            << "item " << c.itemId << " generation " << c.generation;
}

// A processor listing instruments in two folders of a temporary folder.
struct InstrumentMenuOnProcessor : ::testing::Test
{
    void SetUp() override
    {
        // Two instruments differ only in the case of their file name and share the folder
        // Strings.old, which the menu titles Strings.
        keys = menutest::writeInstrument (folder, "Keys/Piano.tvq", "Piano");
        strings = menutest::writeInstrument (folder, "Strings.old/Cello.tvq", "Cello");
        lowerCase = menutest::writeInstrument (folder, "Strings.old/cello.tvq", "cello");
        processor = proctest::makeProcessorScanning (juce::String (folder.getPathUtf8()));
        // The scan starts a load; the list is read only after drainLoads has run it, and the count
        // of 3 needs the two cello files to stay separate.
        ASSERT_TRUE (drainLoads (*processor));
        ASSERT_EQ (processor->getInstrumentFiles().size(), 3);
    }

    // Matches the menu's ids, list index plus one; a file missing from the list gives 0, which
    // chooses nothing.
    int itemIdOf (const juce::File& file) const { return processor->getInstrumentFiles().indexOf (file) + 1; }

    TempFolder folder;
    juce::File keys, strings, lowerCase;
    std::unique_ptr<CKRV> processor;
};

TEST_F (InstrumentMenuOnProcessor, AChoiceRequestsItsEntryAndTheLastRequestStartsNoLoad)
{
    // The two cellos sort as equals; the menu follows whichever order the list has.
    const bool upperFirst = itemIdOf (strings) == 2;
    const juce::String cellos = upperFirst ? "2:Cello 3:cello" : "2:cello 3:Cello";
    const auto menu = InstrumentMenu::build (*processor);
    // Piano is ticked because the scan loaded the first file of the list.
    EXPECT_EQ (describeMenu (menu.getMenu()), "Keys[1:Piano*] Strings[" + cellos + "]");

    // choose only records the request; the current path changes once drainLoads has run the load.
    menu.choose (*processor, itemIdOf (strings));
    EXPECT_EQ (processor->getRequestedInstrumentPath(), strings.getFullPathName());
    ASSERT_TRUE (drainLoads (*processor));
    EXPECT_EQ (processor->getCurrentInstrumentPath(), strings.getFullPathName());

    // Asked again for what it was asked last, the processor queues nothing.
    InstrumentMenu::build (*processor).choose (*processor, itemIdOf (strings));
    // A repeated request for the path asked last queues no job and starts no loading.
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
    EXPECT_FALSE (processor->isLoading());

    // The other of the two paths that differ only in case is reachable too.
    InstrumentMenu::build (*processor).choose (*processor, itemIdOf (lowerCase));
    EXPECT_EQ (processor->getRequestedInstrumentPath(), lowerCase.getFullPathName());
    ASSERT_TRUE (drainLoads (*processor));
    // The tick follows the exact path, so only the lower-case cello is ticked now.
    EXPECT_EQ (describeMenu (InstrumentMenu::build (*processor).getMenu()),
               "Keys[1:Piano] Strings[" + juce::String (upperFirst ? "2:Cello 3:cello*" : "2:cello* 3:Cello") + "]");
}

TEST_F (InstrumentMenuOnProcessor, AChoiceAfterARescanIsIgnored)
{
    // Built before the rescan, so its choices belong to the list the rescan replaces.
    const auto menu = InstrumentMenu::build (*processor);

    // Even a rescan of the same folder may have found other files; it requests its first one.
    processor->scanInstrumentFolder (juce::String (folder.getPathUtf8()));
    ASSERT_TRUE (drainLoads (*processor));
    const auto requested = processor->getRequestedInstrumentPath();

    // The old menu's choice changes neither the requested path nor the queue.
    menu.choose (*processor, itemIdOf (strings));
    EXPECT_EQ (processor->getRequestedInstrumentPath(), requested);
    EXPECT_EQ (processor->getNumLoadJobs(), 0);
}
} // namespace
