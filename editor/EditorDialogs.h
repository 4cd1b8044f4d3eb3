#pragma once

// EditorDialogs shows the editor's pop-up menus (instruments, groups) and file choosers ("Open
// Instrument", "Load Instrument", "Locate instrument folder") and acts on the answers. Nothing
// waits: each call returns at once and the answer arrives later on the message thread. The
// editor owns one; it owns the chooser it shows (through its UserDialogs), and nothing it shows
// reaches the editor once the editor is gone: every answer checks the editor first, and its
// destructor closes an open menu and the chooser.

#include "editor/GroupMenu.h"
#include "editor/InstrumentMenu.h"
#include "processor/UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CKRV;

class EditorDialogs
{
public:
    // editor: the component the answers are for (the menus open over it); selectGroupExclusively:
    // what a group choice does. Both must outlive this object.
    EditorDialogs (CKRV& processor, juce::Component& editor, std::function<void (int groupIndex)> selectGroupExclusively);
    // Message thread.
    ~EditorDialogs();

    // Message thread, each: shows its menu or chooser and returns at once.
    void showInstrumentMenu();
    void showGroupMenu();
    // Starts in the folder stored under "load instrument", else the plug-in file's folder; a
    // chosen file is requested, then its folder stored, before the load's outcome is known.
    void openInstrumentFile();
    // Starts in the plug-in file's folder; stores nothing.
    void loadInstrumentFile();
    // Starts at home; an existing chosen folder is rescanned.
    void chooseInstrumentFolder();

    // Message thread. Replaces the choosers (tests answer them without a screen).
    void setUserDialogs (std::unique_ptr<UserDialogs> replacement);

    // The folder holding the plug-in file (the .vst3 bundle, the VST2 library).
    static juce::File pluginFileFolder();

private:
    void showMenu (juce::PopupMenu menu, std::function<void (int itemId)> onChosen);
    void requestFile (const juce::File& file);

    CKRV& processor;
    juce::Component& editor;
    std::function<void (int)> selectGroupExclusively;
    std::unique_ptr<UserDialogs> dialogs;
    bool menuOpen = false;
};
