#pragma once

// The per-user settings file that every instance of the plug-in shares, and the rules that read
// it: where the file lives, its keys, and which instrument folder a new instance scans. The file
// itself is a framework PropertiesFile owned by the processor.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace PluginSettings
{
// "1449276536.instruments": the plug-in code "Vb4x" as a big-endian 32-bit number, in decimal.
juce::String instrumentFolderKey();
// The folder last chosen in the missing-sample dialog.
inline const char* const missingFolderKey = "missing folder";
// The folder of the instrument last opened with the editor's "Open Instrument" chooser.
inline const char* const loadInstrumentKey = "load instrument";

juce::PropertiesFile::Options options();

// pluginsettings.dat in the folder "Quarrow Sampler Player" of the user's application-data
// folder: on Linux $XDG_CONFIG_HOME (when absolute) or ~/.config.
juce::File location();

// A settings object on the shared file (created empty when the file is missing or unreadable).
std::unique_ptr<juce::PropertiesFile> open();

// The folder beside the plug-in file named after its base name plus ".instruments" (the base
// name ends before the file name's last "." unless that "." starts the name). Empty when the
// plug-in file is unknown.
juce::String defaultInstrumentFolder (const juce::String& pluginFilePath);

// The stored search path when a file or folder of that name exists, else the default.
juce::String chooseInstrumentFolder (const juce::String& storedFolder, const juce::String& pluginFilePath);

// Whether text names an existing file or folder; relative and empty texts never do.
bool existsAsAbsolutePath (const juce::String& path);
} // namespace PluginSettings
