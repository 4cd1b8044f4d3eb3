#pragma once

// Fixtures for the editor's menus and choosers: a menu described as text, small instrument files
// in a temporary folder, the menu and chooser windows open on the desktop, and keys pressed on an
// open menu.

#include "processor/ChooserWindow.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

namespace menutest
{
// "1:Name 2:Other*" for a flat menu (* = ticked, ! = disabled), "Folder[1:A 3:C] Other[2:B]" with
// sub-menus.
inline juce::String describeMenu (const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            parts.add (item.text + "[" + describeMenu (*item.subMenu) + "]");
        else
            parts.add (juce::String (item.itemID) + ":" + item.text + (item.isTicked ? "*" : "")
                       + (item.isEnabled ? "" : "!"));
    }
    return parts.joinIntoString (" ");
}

// A self-contained (embedded) instrument named name with one group, at relativePath in folder.
inline juce::File writeInstrument (const TempFolder& folder, const std::string& relativePath, const std::string& name)
{
    InstrumentSpec spec;
    spec.embedded = true;
    spec.name = name;
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    spec.groups.push_back (InstrumentGroupSpec ("Group", { embeddedZone ("s", EmbeddedSample::int16 (std::vector<int16_t> (64, 1000))) }));
    return juce::File (juce::String::fromUTF8 (folder.writeFile (relativePath, encodeInstrument (spec)).c_str()));
}

// The visible desktop windows named "menu" (the framework's pop-up menu windows), top level
// first, sub-menus after their parents.
inline juce::Array<juce::Component*> openMenuWindows()
{
    juce::Array<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            windows.add (c);
    return windows;
}

// For failure messages: how many menu windows are open, and whether the process counts as the
// display's foreground application (see pressKeys).
inline juce::String describeMenus()
{
    return "menu windows open: " + juce::String (openMenuWindows().size()) + ", the process "
           + (juce::Process::isForegroundProcess() ? "in" : "not in") + " the foreground";
}

// Waits (pumping, at most 10 s) until exactly count menu windows are open.
inline ::testing::AssertionResult menuWindowsOpen (int count)
{
    if (proctest::pumpUntil ([count] { return openMenuWindows().size() == count; }, 10000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited for " << count << " menu windows; " << describeMenus();
}

// Presses keys on an open menu window as the keyboard would, each checked to land on the still
// open menu. The keys go straight to the window's key handler, so it needs to exist and be the
// modal menu, not to hold the display's focus, and both are true as soon as the menu has opened.
// Nothing may be dispatched between the opening and the last key: a menu closes itself at its
// first timer tick unless the process is the display's foreground application, which the
// framework believes only once a focus event has reached one of its windows; without a window
// manager, whether one has depends on where the pointer lies and on what the display's other
// clients (the tests running beside this one) did with its focus.
inline ::testing::AssertionResult pressKeys (juce::Component* menu, std::initializer_list<int> keyCodes)
{
    int pressed = 0;
    for (const int keyCode : keyCodes)
    {
        // The window is compared before it is used: a closed menu may already be deleted.
        if (! openMenuWindows().contains (menu) || ! menu->isCurrentlyModal (false))
            return ::testing::AssertionFailure() << "the menu closed before key " << pressed + 1 << " of "
                                                 << (int) keyCodes.size() << "; " << describeMenus();
        menu->keyPressed (juce::KeyPress (keyCode));
        ++pressed;
    }
    return ::testing::AssertionSuccess();
}

// The chooser on screen (where the system has no chooser program of its own, the plug-in's own
// window), or null.
inline ChooserWindow* openChooserWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<ChooserWindow*> (desktop.getComponent (i)); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

// The first component of type T below root (root included, breadth first) that matches.
template <typename T, typename Match>
T* findChild (juce::Component& root, Match&& matches)
{
    juce::Array<juce::Component*> pending { &root };
    while (! pending.isEmpty())
    {
        auto* c = pending.removeAndReturn (0);
        if (auto* found = dynamic_cast<T*> (c); found != nullptr && matches (*found))
            return found;
        for (auto* child : c->getChildren())
            pending.add (child);
    }
    return nullptr;
}

inline bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }
} // namespace menutest
