#pragma once

// A picture of a hosted plug-in's editor as a person sees it: the editor opened in a real
// top-level window, left to settle, and the window's pixels read back from the screen (on Linux
// the X server; on Windows the screen's device context, which under Wine reads the X server too).
// The plug-in draws into a native window of its own embedded in the host's, so only the screen
// has the whole picture; drawing the host-side component offscreen would show nothing of it.

#include <juce_audio_processors/juce_audio_processors.h>

namespace host
{
// Empty when a display is there to open windows on; otherwise why not.
juce::String whyNoDisplay();

// The pixels of a window as the screen shows it, children included: nativeWindow is an X window
// on Linux, an HWND on Windows. Null with error set when it cannot be read.
juce::Image readWindowPixels (void* nativeWindow, juce::String& error);

// Opens the plug-in's editor in a window, runs the message loop for settleMs, and writes the
// window's pixels to out as PNG. False with error set when any step fails.
bool snapshotEditor (juce::AudioPluginInstance& plugin, const juce::File& out, int settleMs, juce::String& error);
} // namespace host
