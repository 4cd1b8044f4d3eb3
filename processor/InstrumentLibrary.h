#pragma once

// InstrumentLibrary is the processor's list of instruments, the hosts' programs: the files a
// scan found in list order, each one's display name, and the search path they came from. It
// does not scan (InstrumentScan does) and does not load. Not thread-safe by itself: its owner
// keeps it under the lock that also guards the loaded and requested paths (CKRV's listLock),
// so that a request resolves against one consistent list.

#include "processor/InstrumentScan.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

class InstrumentLibrary
{
public:
    // Replaces the list by a scan's result; folder is the search path it scanned.
    void replace (const juce::String& folder, const std::vector<ListedInstrument>& listed);
    // Goes up with every replace, so that a reader can tell whether the list changed since.
    uint64_t generation() const noexcept { return replacements; }
    void setFolder (const juce::String& folder) { searchPath = folder; }

    int size() const noexcept { return files.size(); }
    const juce::Array<juce::File>& getFiles() const noexcept { return files; }
    const juce::String& getFolder() const noexcept { return searchPath; }
    // The display name of a listed file's full path; empty when it is not listed.
    juce::String nameOf (const juce::String& fullPath) const { return names[fullPath]; }
    // Empty outside the list.
    juce::String nameAt (int index) const;
    juce::String pathAt (int index) const;
    // The index of the listed file with that full path, compared without regard to case; -1 if none.
    int indexOfPathIgnoringCase (const juce::String& fullPath) const;
    // The index of the listed file with exactly that full path; -1 if none.
    int indexOfPath (const juce::String& fullPath) const;

private:
    juce::Array<juce::File> files;
    juce::HashMap<juce::String, juce::String> names { 101 };
    juce::String searchPath;
    uint64_t replacements = 0;
};
