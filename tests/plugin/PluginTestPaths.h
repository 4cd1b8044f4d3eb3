#pragma once

// Where the plug-in tests find the built plug-in files.

#include <juce_core/juce_core.h>

namespace plugintest
{
// The plug-in file as a host names it: for VST3 the outermost bundle folder, also when the build
// names the library inside the bundle.
inline juce::String pluginPath (const char* builtPath)
{
    juce::File bundle;
    for (juce::File f (builtPath); f.getParentDirectory() != f; f = f.getParentDirectory())
        if (f.hasFileExtension ("vst3") && f.isDirectory())
            bundle = f;
    return bundle != juce::File() ? bundle.getFullPathName() : juce::String (builtPath);
}
} // namespace plugintest
