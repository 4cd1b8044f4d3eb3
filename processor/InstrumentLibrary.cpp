/*
 * Keeps the listed files in an array for index lookups and their names in a hash map keyed by full
 * path. replace rebuilds both and advances the generation counter. Lookups by path walk the array
 * linearly and return the first match.
 */
#include "processor/InstrumentLibrary.h"

void InstrumentLibrary::replace (const juce::String& folder, const std::vector<ListedInstrument>& listed)
{
    // Both containers are emptied before refilling, so nothing from an earlier scan survives.
    files = juce::Array<juce::File>();
    names.clear();
    searchPath = folder;
    ++replacements;
    for (const auto& entry : listed)
    {
        files.add (entry.file);
        // A path listed twice appears twice in files but keeps only the last name given to it.
        names.set (entry.file.getFullPathName(), entry.name);
    }
}

juce::String InstrumentLibrary::nameAt (int index) const
{
    // Out of range gives an empty string; an in-range file with no stored name gives the map's
    // default empty string.
    return juce::isPositiveAndBelow (index, files.size()) ? names[files.getReference (index).getFullPathName()]
                                                           : juce::String();
}

juce::String InstrumentLibrary::pathAt (int index) const
{
    return juce::isPositiveAndBelow (index, files.size()) ? files.getReference (index).getFullPathName() : juce::String();
}

int InstrumentLibrary::indexOfPathIgnoringCase (const juce::String& fullPath) const
{
    for (int i = 0; i < files.size(); ++i)
        if (files.getReference (i).getFullPathName().equalsIgnoreCase (fullPath))
            return i;
    return -1;
}

int InstrumentLibrary::indexOfPath (const juce::String& fullPath) const
{
    for (int i = 0; i < files.size(); ++i)
        if (files.getReference (i).getFullPathName() == fullPath)
            return i;
    return -1;
}
