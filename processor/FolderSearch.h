#pragma once

// Recursive file searches below the folders of a search path ("folder;folder", as the framework's
// FileSearchPath reads it): the instrument scan and the missing-sample search. Searches follow
// symbolic links but never around a cycle, and skip entries that are not absolute paths.

#include <juce_core/juce_core.h>

#include <functional>

namespace FolderSearch
{
// The folders of a search path: split at ";" (double quotes protect a ";"), trimmed, unquoted,
// empty and relative entries dropped.
juce::StringArray splitSearchPath (const juce::String& searchPath);

// Every file below each folder (recursively) that accepts, folder by folder in path order.
juce::Array<juce::File> findFiles (const juce::String& searchPath, const std::function<bool (const juce::File&)>& accepts);

// The first file below the folders of searchPath whose name matches fileName used as a wildcard
// pattern ("*" and "?" match as patterns), without regard to letter case: names stored on
// systems that ignore case still find their files. Empty when none does.
juce::String findFileInFolders (const juce::String& searchPath, const juce::String& fileName);
} // namespace FolderSearch
