#include "editor/InstrumentMenu.h"

#include "processor/CKRV.h"

#include <vector>

namespace
{
int itemIdForFile ([[maybe_unused]] const juce::Array<juce::File>& files, int listIndex)
{
   #if JUCE_WINDOWS
    // The file system ignores case, so paths differing only in case are one file: its item
    // loads the first entry of that path.
    const auto path = files.getReference (listIndex).getFullPathName();
    for (int i = 0; i < listIndex; ++i)
        if (files.getReference (i).getFullPathName().equalsIgnoreCase (path))
            return i + 1;
   #endif
    // Elsewhere two paths that differ in case are two instruments, each reachable by its own
    // place in the list.
    return listIndex + 1;
}
} // namespace

InstrumentMenu InstrumentMenu::build (const CKRV& processor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Scans run on this thread, so the generation and the list read here belong together.
    const auto generation = processor.getInstrumentListGeneration();
    return build (processor.getInstrumentFiles(),
                  [&processor] (const juce::String& fullPath) { return processor.getInstrumentName (fullPath); },
                  processor.getCurrentInstrumentPath(), generation);
}

InstrumentMenu InstrumentMenu::build (const juce::Array<juce::File>& files,
                                      const std::function<juce::String (const juce::String&)>& displayNameOf,
                                      const juce::String& currentPath, uint64_t listGeneration)
{
    InstrumentMenu result;
    result.builtFromGeneration = listGeneration;
    result.numFiles = files.size();

    // The folders in the order their first file appears, each with its files' list indices.
    struct Folder
    {
        juce::File folder;
        std::vector<int> listIndices;
    };
    std::vector<Folder> folders;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto parent = files.getReference (i).getParentDirectory();
        auto found = std::find_if (folders.begin(), folders.end(),
                                   [&] (const Folder& f) { return f.folder.getFullPathName() == parent.getFullPathName(); });
        if (found == folders.end())
            found = folders.insert (folders.end(), Folder { parent, {} });
        found->listIndices.push_back (i);
    }

    auto addItem = [&] (juce::PopupMenu& menu, int itemId, int listIndex)
    {
        const auto path = files.getReference (listIndex).getFullPathName();
        menu.addItem (itemId, displayNameOf (path), true, path == currentPath);
    };

    if (folders.size() == 1)
    {
        for (int i = 0; i < files.size(); ++i)
            addItem (result.menu, i + 1, i);
        return result;
    }

    for (const auto& folder : folders)
    {
        juce::PopupMenu subMenu;
        for (const int i : folder.listIndices)
            addItem (subMenu, itemIdForFile (files, i), i);
        result.menu.addSubMenu (folder.folder.getFileNameWithoutExtension(), subMenu, true);
    }
    return result;
}

int InstrumentMenu::listIndexForChoice (int itemId, uint64_t currentListGeneration) const
{
    if (currentListGeneration != builtFromGeneration || itemId < 1 || itemId > numFiles)
        return -1;
    return itemId - 1;
}

void InstrumentMenu::choose (CKRV& processor, int itemId) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int listIndex = listIndexForChoice (itemId, processor.getInstrumentListGeneration());
    if (listIndex >= 0)
        processor.selectInstrument (listIndex, {}, {}, false);
}
