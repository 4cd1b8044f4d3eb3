#pragma once

// Fixtures for the editor's menus and choosers: a menu described as text, small instrument files
// in a temporary folder, and the menu and chooser windows open on the desktop.

#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

inline juce::FileChooserDialogBox* openChooserWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); box != nullptr && box->isVisible())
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
