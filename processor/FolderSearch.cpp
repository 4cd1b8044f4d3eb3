/*
 * Turns a ";"-separated search path into absolute folders and walks each one recursively, handing
 * every file to a predicate. findFiles keeps every accepted file; findFileInFolders stops at the
 * first name that matches a wildcard. Results follow folder order, then the iterator's order
 * within each folder.
 */
#include "processor/FolderSearch.h"

namespace FolderSearch
{
juce::StringArray splitSearchPath (const juce::String& searchPath)
{
    juce::StringArray folders;
    // The quote characters keep a ";" inside quotes from splitting: "C:\a;b";D:\c gives two
    // tokens, which still carry their quotes.
    folders.addTokens (searchPath, ";", "\"");
    folders.trim();
    folders.removeEmptyStrings();

    juce::StringArray usable;
    for (auto& folder : folders)
    {
        const auto unquoted = folder.unquoted();
        // Unquoted before the check, since a path still in quotes would not count as absolute.
        if (juce::File::isAbsolutePath (unquoted))
            usable.add (unquoted);
    }
    return usable;
}

namespace
{
// Stops at the first accepted file when firstOnly is set.
void collect (const juce::String& searchPath, const std::function<bool (const juce::File&)>& accepts, bool firstOnly,
              juce::Array<juce::File>& results)
{
    for (const auto& folderPath : splitSearchPath (searchPath))
    {
        const juce::File folder (folderPath);
        // Folders that are missing, or that name a file, are skipped without error.
        if (! folder.isDirectory())
            continue;

        // Recursive, and files only: directories themselves are never passed to accepts.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                 juce::File::FollowSymlinks::noCycles))
        {
            if (! accepts (entry.getFile()))
                continue;
            results.add (entry.getFile());
            // Returns out of both loops, so no later folder is searched.
            if (firstOnly)
                return;
        }
    }
}
} // namespace

juce::Array<juce::File> findFiles (const juce::String& searchPath, const std::function<bool (const juce::File&)>& accepts)
{
    juce::Array<juce::File> results;
    collect (searchPath, accepts, false, results);
    return results;
}

juce::String findFileInFolders (const juce::String& searchPath, const juce::String& fileName)
{
    if (fileName.isEmpty())
        return {};

    juce::Array<juce::File> results;
    // Matches case-insensitively, and the pattern is matched against the file name alone, not the
    // path.
    collect (searchPath, [&] (const juce::File& file) { return file.getFileName().matchesWildcard (fileName, true); },
             true, results);
    return results.isEmpty() ? juce::String() : results.getFirst().getFullPathName();
}
} // namespace FolderSearch
