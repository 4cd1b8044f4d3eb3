#pragma once

// The instrument scan: every instrument file ("*.tvq", the extension in any letter case) below
// the folders of a search path, in natural order of their full paths, each with the display name
// from its header. Files without an author (unreadable, or not instrument files) are left out.
// It reads headers only and keeps nothing.

#include "engine/MInstrument.h"

#include <juce_core/juce_core.h>

#include <vector>

struct ListedInstrument
{
    juce::File file;
    juce::String name;
};

// True when a sorts before b: both full paths upper-cased, compared naturally (runs of digits by
// their value) without regard to case.
bool compareNamesNatural (const juce::File& a, const juce::File& b);

// headerReader only reads file headers (MInstrument::readInstrumentHeader changes no engine state).
std::vector<ListedInstrument> scanInstruments (const juce::String& searchPath, MInstrument& headerReader);
