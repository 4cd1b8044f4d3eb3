// The missing-sample search: the engine's question on the load thread, answered on the message
// thread by a search below two folders and, failing that, by asking the user for a folder.

#include "processor/CKRV.h"

#include "processor/FolderSearch.h"
#include "processor/PluginSettings.h"
#include "processor/Utf8Text.h"

#include <cstring>

namespace
{
// Stored sample names come from systems with either separator.
int lastSeparator (const juce::String& path)
{
    return juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
}

// A folder worth searching below: an absolute path that is not the root of the file system
// (which would mean searching every mounted disk).
bool isSearchableFolder (const juce::String& folder)
{
    if (! juce::File::isAbsolutePath (folder))
        return false;
    const juce::File file (folder);
    return file.getParentDirectory() != file;
}

juce::String searchBelow (const juce::String& folder, const juce::String& name)
{
    return isSearchableFolder (folder) ? CKRV::findFileInFolders (folder, name) : juce::String();
}
} // namespace

void CKRV::setUserDialogs (std::unique_ptr<UserDialogs> replacement)
{
    JUCE_ASSERT_MESSAGE_THREAD
    dialogs = std::move (replacement);
}

void CKRV::locateMissingSample (const std::string& missingPath, char* outPath)
{
    if (outPath == nullptr)
        return;
    outPath[0] = 0;
    if (shuttingDown)
        return;

    {
        const std::lock_guard<std::mutex> guard (listLock);
        sampleLocatePath = fromUtf8Bytes (missingPath);
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // Called on the message thread itself (not by the load job): search, but do not ask,
        // since the answer could only come after this call has returned.
        juce::String path;
        {
            const std::lock_guard<std::mutex> guard (listLock);
            path = sampleLocatePath;
        }
        const auto found = searchForSample (path);
        const std::lock_guard<std::mutex> guard (listLock);
        sampleLocatePath = found;
    }
    else if (! messageThreadHandOff.runAndWait ([this] (std::function<void()> finish)
                                                { locateSampleOnMessageThread (std::move (finish)); }))
    {
        return; // cancelled by destruction
    }

    std::string answer;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        answer = toStdString (sampleLocatePath);
    }

    // A path that does not fit is no answer at all: a cut path would name some other file.
    if (answer.size() < (size_t) kMissingSamplePathBytes)
        std::memcpy (outPath, answer.c_str(), answer.size() + 1);
}

void CKRV::locateSampleOnMessageThread (std::function<void()> finish)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::String path;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        path = sampleLocatePath;
    }

    locateSampleFile (path, [this, finish = std::move (finish)] (const juce::String& found)
    {
        {
            const std::lock_guard<std::mutex> guard (listLock);
            sampleLocatePath = found;
        }
        finish();
    });
}

juce::String CKRV::searchForSample (const juce::String& samplePath)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int separator = lastSeparator (samplePath);
    const auto name = samplePath.substring (separator + 1);
    auto ownFolder = samplePath.substring (0, juce::jmax (separator, 0));
   #if ! JUCE_WINDOWS
    ownFolder = ownFolder.replaceCharacter ('\\', '/');
   #endif

    // A sample moved into a subfolder of its own folder, or kept below the folder the user
    // pointed at last time, is found without asking.
    auto found = searchBelow (ownFolder, name);
    if (found.isEmpty())
        found = searchBelow (settingsFile->getValue (PluginSettings::missingFolderKey), name);
    return found;
}

void CKRV::locateSampleFile (juce::String samplePath, std::function<void (const juce::String&)> answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = searchForSample (samplePath);
    if (found.isNotEmpty())
    {
        answer (found);
        return;
    }

    const auto name = samplePath.substring (lastSeparator (samplePath) + 1);
    const auto rememberedFolder = settingsFile->getValue (PluginSettings::missingFolderKey);
    const auto startFolder = juce::File::isAbsolutePath (rememberedFolder)
                                 ? juce::File (rememberedFolder)
                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The dialogs belong to this processor and drop the callback when destroyed, and both run on
    // the message thread, so the callback never outlives the processor.
    dialogs->chooseFolder ("Locate Sample Folder for " + name, startFolder,
                           [this, name, answer = std::move (answer)] (const juce::File& folder)
                           {
                               if (folder == juce::File())
                               {
                                   answer ({});
                                   return;
                               }
                               const auto chosen = folder.getFullPathName();
                               settingsFile->setValue (PluginSettings::missingFolderKey, chosen);
                               answer (searchBelow (chosen, name));
                           });
}

juce::String CKRV::findFileInFolders (juce::String searchPath, juce::String fileName)
{
    return FolderSearch::findFileInFolders (searchPath, fileName);
}
