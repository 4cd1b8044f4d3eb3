#pragma once

// The instrument file's one writer: turns an InstrumentFileContent into the bytes that
// MInstrument::loadInstrumentFile reads (layout in InstrumentFileFormat.h). The player never
// writes instruments; the demo-instrument tool and the test fixtures do, through this header.
// It writes exactly what it is given (tag, version, headers and counts as they stand), and can
// report where each field landed so that fixtures can damage any of them afterwards.
//
// Header-only, so that programs can use it without linking the engine library.

#include "engine/EmbeddedSampleHeader.h"
#include "engine/GroupSettings.h"
#include "engine/InstrumentFileFormat.h"
#include "engine/InstrumentSettings.h"
#include "engine/LittleEndian.h"
#include "engine/ZoneSettings.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

struct InstrumentFileZone
{
    std::string sampleName;
    // Embedded files only: whether this entry stores a sample (header and frames). The reader
    // expects one at the first zone of each non-empty name and at every zone with an empty name;
    // later zones of the same name share the stored one.
    bool storesSample = false;
    EmbeddedSampleHeader sampleHeader;  // written as given
    std::vector<uint8_t> sampleData;    // the interleaved frames as stored, written as given
    ZoneSettings settings {};
};

struct InstrumentFileGroup
{
    std::string name;
    GroupSettings settings = GroupSettings::makeDefault();
    std::vector<InstrumentFileZone> zones;
};

struct InstrumentFileContent
{
    char tag[kInstrumentFileTagBytes] = { kInstrumentFileTag[0], kInstrumentFileTag[1], kInstrumentFileTag[2], kInstrumentFileTag[3] };
    int32_t version = kMinimumInstrumentFileVersion;
    bool embedded = false;
    std::string name, author;
    InstrumentSettings settings {};
    std::string info;
    std::vector<uint8_t> image;         // the background image file; empty = none
    std::string layout;
    std::vector<std::string> passedOverStrings;
    std::vector<InstrumentFileGroup> groups;
};

// Byte positions of the fields written (for fixtures that damage a file).
struct InstrumentFileOffsets
{
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();

    struct Zone
    {
        size_t sampleName = 0;
        size_t sampleHeader = kNone;    // kNone when the entry stores no sample
        size_t sampleData = kNone;
        size_t settings = 0;
    };
    struct Group
    {
        size_t name = 0, settings = 0, zoneCount = 0;
        std::vector<Zone> zones;
    };

    size_t version = 0, embeddedFlag = 0, name = 0, author = 0, settings = 0, info = 0;
    size_t imageSize = 0, image = 0, layout = 0, stringCount = 0, groupCount = 0;
    std::vector<Group> groups;
    size_t end = 0;
};

namespace instrumentfile_detail
{
inline void appendBytes (std::vector<uint8_t>& out, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*> (data);
    out.insert (out.end(), p, p + size);
}

inline void appendI32 (std::vector<uint8_t>& out, int32_t value)
{
    uint8_t bytes[4];
    le::writeI32 (bytes, value);
    appendBytes (out, bytes, sizeof (bytes));
}

// The text and its terminating zero (a text holding zero bytes is written as it is).
inline void appendString (std::vector<uint8_t>& out, const std::string& text)
{
    appendBytes (out, text.data(), text.size());
    out.push_back (0);
}

inline int32_t countOf (size_t n)
{
    return n > (size_t) std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : (int32_t) n;
}
} // namespace instrumentfile_detail

// allocates: the file's bytes
inline std::vector<uint8_t> encodeInstrumentFile (const InstrumentFileContent& content,
                                                  InstrumentFileOffsets* offsetsOut = nullptr)
{
    using namespace instrumentfile_detail;

    std::vector<uint8_t> out;
    InstrumentFileOffsets at;

    appendBytes (out, content.tag, sizeof (content.tag));
    at.version = out.size();
    appendI32 (out, content.version);
    at.embeddedFlag = out.size();
    out.push_back (content.embedded ? 1 : 0);
    at.name = out.size();
    appendString (out, content.name);
    at.author = out.size();
    appendString (out, content.author);

    at.settings = out.size();
    uint8_t settingsBytes[kInstrumentSettingsBytes];
    writeStoredRecord (content.settings, settingsBytes);
    appendBytes (out, settingsBytes, sizeof (settingsBytes));

    at.info = out.size();
    appendString (out, content.info);
    at.imageSize = out.size();
    appendI32 (out, countOf (content.image.size()));
    at.image = out.size();
    appendBytes (out, content.image.data(), content.image.size());
    at.layout = out.size();
    appendString (out, content.layout);

    at.stringCount = out.size();
    appendI32 (out, countOf (content.passedOverStrings.size()));
    for (const auto& text : content.passedOverStrings)
        appendString (out, text);

    at.groupCount = out.size();
    appendI32 (out, countOf (content.groups.size()));
    for (const auto& group : content.groups)
    {
        InstrumentFileOffsets::Group groupAt;
        groupAt.name = out.size();
        appendString (out, group.name);

        groupAt.settings = out.size();
        uint8_t groupBytes[kGroupSettingsBytes];
        writeStoredRecord (group.settings, groupBytes);
        appendBytes (out, groupBytes, sizeof (groupBytes));

        groupAt.zoneCount = out.size();
        appendI32 (out, countOf (group.zones.size()));
        for (const auto& zone : group.zones)
        {
            InstrumentFileOffsets::Zone zoneAt;
            zoneAt.sampleName = out.size();
            appendString (out, zone.sampleName);

            if (content.embedded && zone.storesSample)
            {
                zoneAt.sampleHeader = out.size();
                uint8_t headerBytes[kEmbeddedSampleHeaderBytes];
                encodeEmbeddedSampleHeader (zone.sampleHeader, headerBytes);
                appendBytes (out, headerBytes, sizeof (headerBytes));
                zoneAt.sampleData = out.size();
                appendBytes (out, zone.sampleData.data(), zone.sampleData.size());
            }

            zoneAt.settings = out.size();
            uint8_t zoneBytes[kZoneSettingsBytes];
            writeStoredRecord (zone.settings, zoneBytes);
            appendBytes (out, zoneBytes, sizeof (zoneBytes));
            groupAt.zones.push_back (zoneAt);
        }
        at.groups.push_back (std::move (groupAt));
    }

    at.end = out.size();
    if (offsetsOut != nullptr)
        *offsetsOut = std::move (at);
    return out;
}

// ---- Building blocks for writers --------------------------------------------------------------

// The stored form of an embedded sample: a header that matches the frames and the frames as
// little-endian values (interleaved; channels 1 or 2), written by writeValue.
template <typename Value, typename WriteValue>
inline InstrumentFileZone makeEmbeddedZone (const std::string& sampleName, int numChannels, int sampleRate,
                                            const std::vector<Value>& interleaved, WriteValue writeValue)
{
    InstrumentFileZone zone;
    zone.sampleName = sampleName;
    zone.storesSample = true;
    zone.sampleHeader.bytesPerSample = (int32_t) sizeof (Value);
    zone.sampleHeader.sampleRate = sampleRate;
    zone.sampleHeader.numChannels = numChannels;
    zone.sampleHeader.numFrames = numChannels > 0 ? (int64_t) (interleaved.size() / (size_t) numChannels) : 0;
    zone.sampleData.resize (interleaved.size() * sizeof (Value));
    for (size_t i = 0; i < interleaved.size(); ++i)
        writeValue (zone.sampleData.data() + sizeof (Value) * i, interleaved[i]);
    return zone;
}

// Frames as int16.
inline InstrumentFileZone makeEmbeddedInt16Zone (const std::string& sampleName, int numChannels, int sampleRate,
                                                 const std::vector<int16_t>& interleaved)
{
    return makeEmbeddedZone (sampleName, numChannels, sampleRate, interleaved,
                             [] (uint8_t* p, int16_t v) { le::writeU16 (p, (uint16_t) v); });
}

// Frames as float32.
inline InstrumentFileZone makeEmbeddedFloatZone (const std::string& sampleName, int numChannels, int sampleRate,
                                                 const std::vector<float>& interleaved)
{
    return makeEmbeddedZone (sampleName, numChannels, sampleRate, interleaved, le::writeF32);
}
