/*
 * Builds the instrument list. It collects ".tvq" files through FolderSearch and sorts them by
 * natural order of their upper-cased full paths. It then reads each header twice: first the
 * author, to drop unusable files, then the display name, which it converts from UTF-8.
 */
#include "processor/InstrumentScan.h"

#include "processor/FolderSearch.h"
#include "processor/Utf8Text.h"

#include <algorithm>

bool compareNamesNatural (const juce::File& a, const juce::File& b)
{
    // Example: "INST2.TVQ" sorts before "INST10.TVQ", since digit runs compare by value.
    return a.getFullPathName().toUpperCase().compareNatural (b.getFullPathName().toUpperCase(), false) < 0;
}

std::vector<ListedInstrument> scanInstruments (const juce::String& searchPath, MInstrument& headerReader)
{
    auto files = FolderSearch::findFiles (searchPath, [] (const juce::File& file)
                                          { return file.getFileExtension().equalsIgnoreCase (".tvq"); });

    // Sort on precomputed keys: the comparison upper-cases both paths.
    struct Keyed
    {
        juce::File file;
        juce::String key;
    };
    std::vector<Keyed> keyed;
    // Each key is upper-cased once per file rather than twice per comparison.
    keyed.reserve ((size_t) files.size());
    for (const auto& file : files)
        keyed.push_back ({ file, file.getFullPathName().toUpperCase() });
    // std::sort is not stable, so paths that differ only in letter case end up in an unspecified
    // order.
    std::sort (keyed.begin(), keyed.end(),
               [] (const Keyed& a, const Keyed& b) { return a.key.compareNatural (b.key, false) < 0; });

    std::vector<ListedInstrument> listed;
    for (const auto& entry : keyed)
    {
        const auto path = toStdString (entry.file.getFullPathName());
        std::string author, name;
        // The true flag reads the author field; an empty author skips the file before its name is
        // read.
        headerReader.readInstrumentHeader (path, author, true);
        if (author.empty())
            continue;
        headerReader.readInstrumentHeader (path, name, false);
        // An empty name still lists the file.
        listed.push_back ({ entry.file, fromUtf8Bytes (name) });
    }
    return listed;
}
