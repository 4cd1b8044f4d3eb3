#pragma once

// The settings file every instance of the plug-in reads when it starts, written by the plug-in
// tests to point it at an instrument folder of their own.

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace plugintest
{
inline void storeInstrumentFolder (const juce::String& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "pluginsettings";
    options.filenameSuffix = "dat";
    options.folderName = "Quarrow Sampler Player";
    options.ignoreCaseOfKeyNames = true;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    const auto file = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                          .getChildFile ("Quarrow Sampler Player/pluginsettings.dat");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::PropertiesFile settings (file, options);
    settings.setValue ("1449276536.instruments", folder);
    ASSERT_TRUE (settings.save());
}
} // namespace plugintest
