#pragma once

// InstrumentMenu is the pop-up menu of the processor's instrument list, built from one reading
// of the list and answering for that reading only: a choice made after a rescan replaced the list
// is dropped, since its item number would name whatever now stands at that place. It shows
// nothing itself (the editor's EditorDialogs does) and keeps nothing of the processor.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

class CKRV;

class InstrumentMenu
{
public:
    // Message thread. One item per listed file, id = list index + 1, text = its display name
    // (empty when unknown), ticked when its path is exactly the current one. Files all in one
    // folder give a flat menu; otherwise one sub-menu per folder, in the order of each folder's
    // first file, named after the folder without its extension. On Windows, where paths that
    // differ only in case name one file, a sub-menu item takes the first such file's id.
    static InstrumentMenu build (const CKRV& processor);

    // The same from a list read elsewhere.
    static InstrumentMenu build (const juce::Array<juce::File>& files,
                                 const std::function<juce::String (const juce::String& fullPath)>& displayNameOf,
                                 const juce::String& currentPath, uint64_t listGeneration);

    // Message thread. Asks the processor for the list entry of item id; nothing for id 0 (no
    // choice), an id outside the list, or a list the processor has rescanned since build.
    void choose (CKRV& processor, int itemId) const;

    // The list index item id stands for under listGeneration, or -1 when it stands for none.
    int listIndexForChoice (int itemId, uint64_t currentListGeneration) const;

    const juce::PopupMenu& getMenu() const { return menu; }

private:
    juce::PopupMenu menu;
    uint64_t builtFromGeneration = 0;
    int numFiles = 0;
};
