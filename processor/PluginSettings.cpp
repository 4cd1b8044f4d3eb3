/*
 * Builds the shared settings file's options and path, and opens the file. It also chooses each
 * instance's instrument folder, either from the stored choice or from the plug-in file's own
 * location.
 */
#include "processor/PluginSettings.h"

namespace PluginSettings
{
juce::String instrumentFolderKey()
{
    const char code[] = "Vb4x";
    // Packs the four characters big-endian, with the first character in the top byte; the number
    // is then formatted in decimal.
    const uint32_t number = ((uint32_t) (uint8_t) code[0] << 24) | ((uint32_t) (uint8_t) code[1] << 16)
                            | ((uint32_t) (uint8_t) code[2] << 8) | (uint32_t) (uint8_t) code[3];
    return juce::String (number) + ".instruments";
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "pluginsettings";
    o.filenameSuffix = "dat";
    o.folderName = "Quarrow Sampler Player";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = true;
    o.doNotSave = false;
    // Changes are written to disk after this delay rather than on each set.
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsBinary;
    o.processLock = nullptr;
    return o;
}

juce::File location()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework would use a folder directly in the home folder; the user's configuration
    // folder is where Linux programs keep such files.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
    const auto base = juce::File::isAbsolutePath (configHome)
                          ? juce::File (configHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    const auto o = options();
    return base.getChildFile (o.folderName).getChildFile (o.applicationName + "." + o.filenameSuffix);
   #else
    return options().getDefaultFile();
   #endif
}

std::unique_ptr<juce::PropertiesFile> open()
{
    const auto file = location();
    // The parent folder is made first so that later saves have somewhere to write.
    file.getParentDirectory().createDirectory();
    return std::make_unique<juce::PropertiesFile> (file, options());
}

juce::String defaultInstrumentFolder (const juce::String& pluginFilePath)
{
    const int separator = juce::jmax (pluginFilePath.lastIndexOfChar ('/'), pluginFilePath.lastIndexOfChar ('\\'));
    // Trace: "/a/b/P.so" gives folder "/a/b", and "/P.so" (separator 0) gives "/". A bare "P.so"
    // (separator -1) gives an empty, non-absolute folder, so the result is empty.
    const auto folder = separator == 0 ? juce::String ("/") : pluginFilePath.substring (0, juce::jmax (separator, 0));
    if (! juce::File::isAbsolutePath (folder))
        return {};

    const auto fileName = pluginFilePath.substring (separator + 1);
    const int dot = fileName.lastIndexOfChar ('.');
    // "P.vst3" gives "P", while ".hidden" (dot at 0) and "P" stay whole.
    const auto baseName = dot > 0 ? fileName.substring (0, dot) : fileName;
    return juce::File (folder).getChildFile (baseName + ".instruments").getFullPathName();
}

bool existsAsAbsolutePath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) && juce::File (path).exists();
}

juce::String chooseInstrumentFolder (const juce::String& storedFolder, const juce::String& pluginFilePath)
{
    return existsAsAbsolutePath (storedFolder) ? storedFolder : defaultInstrumentFolder (pluginFilePath);
}
} // namespace PluginSettings
