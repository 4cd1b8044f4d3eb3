#pragma once

// The process's one look-and-feel, shared by every processor: the first share creates it and
// makes it the framework's default; the last share to go resets the default before it is deleted,
// so no instance is left drawing with a look-and-feel that another instance took away. Colours set
// on it by one instance show in all. Defined by the editor (it is the editor's CLookAndFeel).

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Message thread.
std::shared_ptr<juce::LookAndFeel> acquireProcessLookAndFeel();
