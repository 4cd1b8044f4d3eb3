#pragma once

// Whole instrument files for processor tests, written as the instrument reader expects them:
// tag "TVQ ", version 200, samples named as WAV files beside the instrument (not embedded),
// no image, the given layout text, no extra strings, then the groups with their zones.

#include "engine/GroupSettings.h"
#include "engine/InstrumentSettings.h"
#include "engine/LittleEndian.h"
#include "engine/ZoneSettings.h"

#include <cstring>
#include <string>
#include <vector>

namespace proctest
{
struct TestZone
{
    std::string sampleName;    // as stored: a name beside the instrument, or a path
    ZoneSettings settings = makeZoneSettings();

    static ZoneSettings makeZoneSettings()
    {
        ZoneSettings s;
        std::memset (&s, 0, sizeof (s));
        s.rootKey = 60;
        s.keyHigh = 127;
        s.velocityHigh = 127;
        s.endFrame = 1u << 30;
        s.loopEndFrame = 1u << 30;
        s.releaseMs = 1.0f;
        return s;
    }
};

struct TestGroup
{
    std::string name = "Group";
    GroupSettings settings = GroupSettings::makeDefault();
    std::vector<TestZone> zones;
};

struct TestInstrument
{
    std::string name = "Instrument";
    std::string author = "Tester";
    InstrumentSettings settings = makeSettings();
    std::string layout;
    std::vector<TestGroup> groups;

    // Samples in memory, 16-bit, 8 voices: nothing depends on the streaming thread.
    static InstrumentSettings makeSettings()
    {
        InstrumentSettings s;
        std::memset (&s, 0, sizeof (s));
        s.bufferFrames = s.bufferFramesNext = 4096;
        s.use16Bit = s.use16BitNext = 1;
        s.voiceCount = s.voiceCountNext = 8;
        s.interpolation = 2;
        s.lfoRateHz = 3.0f;
        s.instrumentColour = 0xFF204060u;
        s.clipOutput = 1;
        return s;
    }

    std::vector<uint8_t> toBytes() const
    {
        std::vector<uint8_t> out = { 'T', 'V', 'Q', ' ' };
        appendI32 (out, 200);
        out.push_back (0); // samples beside the instrument
        appendString (out, name);
        appendString (out, author);
        appendRecord (out, settings);
        appendString (out, "");          // info
        appendI32 (out, 0);              // no image
        appendString (out, layout);
        appendI32 (out, 0);              // no extra strings
        appendI32 (out, (int32_t) groups.size());
        for (const auto& group : groups)
        {
            appendString (out, group.name);
            appendRecord (out, group.settings);
            appendI32 (out, (int32_t) group.zones.size());
            for (const auto& zone : group.zones)
            {
                appendString (out, zone.sampleName);
                appendRecord (out, zone.settings);
            }
        }
        return out;
    }

private:
    static void appendI32 (std::vector<uint8_t>& out, int32_t value)
    {
        uint8_t bytes[4];
        le::writeI32 (bytes, value);
        out.insert (out.end(), bytes, bytes + 4);
    }
    static void appendString (std::vector<uint8_t>& out, const std::string& text)
    {
        out.insert (out.end(), text.begin(), text.end());
        out.push_back (0);
    }
    template <typename Record>
    static void appendRecord (std::vector<uint8_t>& out, const Record& record)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*> (&record);
        out.insert (out.end(), bytes, bytes + sizeof (Record));
    }
};
} // namespace proctest
