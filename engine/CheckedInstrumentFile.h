#pragma once

// CheckedInstrumentFile is the first of the two passes that load an instrument file (layout in
// InstrumentFileFormat.h): everything the file declares, read whole and checked before the
// engine is touched. A file that ends before what it declares (what an interrupted copy,
// download or sync leaves behind) is refused, so a damaged file never replaces the instrument
// that plays. It opens no sample: the second pass (MInstrument::applyInstrumentFile) does, the
// WAV files the zones name or, in an embedded file, the stored samples through the file this
// pass keeps open.

#include "engine/GroupSettings.h"
#include "engine/InstrumentSettings.h"
#include "engine/ZoneSettings.h"
#include "engine/platform/FileOpen.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CheckedInstrumentFile
{
    struct Zone
    {
        std::string sampleName;
        // Embedded files: where the header of the stored sample the zone plays lies (its own
        // entry's, or the first entry's of the same name).
        int64_t sampleHeaderOffset = -1;
        ZoneSettings settings {};
    };

    struct Group
    {
        std::string name;
        GroupSettings settings {};
        std::vector<Zone> zones;
    };

    std::string path;   // as opened; sample names resolve against it
    bool embedded = false;
    std::string name, author, info, layoutXml;
    InstrumentSettings settings {};
    std::unique_ptr<uint8_t[]> imageData;   // null when there is none
    int32_t imageSize = 0;
    std::vector<Group> groups;

    // Embedded files only: the file the zones read their samples through, and the bytes it held
    // for what it declares. A file cut short after the check no longer holds them.
    FileHandle file;
    int64_t declaredBytes = 0;

    // Reads and checks the file at utf8Path into a fresh object. False, with this object as it
    // was, when the file does not open, its tag or version is not one this reader knows, it
    // ends before what it declares (a count the rest of the file cannot hold is refused before
    // anything is allocated for it), or stopRequested answers true (asked before each group
    // and zone entry; an owner going away). Bytes after the declared content are allowed.
    // allocates: the texts, the image and the entries, none beyond what the file holds
    bool read (const std::string& utf8Path, const std::function<bool()>& stopRequested);
};
