// Hostile values in every field of the three stored records (instrument, group, zone), loaded
// from an instrument file and played with every effect on: the output stays finite.

#include "engine/MInstrument.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
struct Hostile32
{
    const char* name;
    uint32_t bits;
};

const Hostile32 kHostile32[] = {
    { "NaN", 0x7fc00000u },
    { "+Inf", 0x7f800000u },
    { "-Inf", 0xff800000u },
    { "1e30f", std::bit_cast<uint32_t> (1e30f) },
    { "-1e30f", std::bit_cast<uint32_t> (-1e30f) },
    { "1000.0f", std::bit_cast<uint32_t> (1000.0f) },
    { "1000", 1000u },
    { "-1000", (uint32_t) -1000 },
    { "INT_MAX", (uint32_t) INT_MAX },
    { "INT_MIN", (uint32_t) INT_MIN },
};

const uint64_t kHostile64[] = { ~0ull, 1ull << 63, 0x7ff0000000000000ull, 1000000000000000000ull };

// Where a field lies: the record (0 instrument, 1 group, 2 zone), its offset and its size.
struct Field
{
    int record;
    size_t offset;
    size_t bytes;
};

std::vector<Field> everyField()
{
    std::vector<Field> fields;
    for (size_t at = 0; at < offsetof (InstrumentSettings, reserved); at += 4)
        fields.push_back ({ 0, at, 4 });
    for (size_t at = 0; at < offsetof (GroupSettings, reserved); at += 4)
        fields.push_back ({ 1, at, 4 });
    for (size_t at = 0; at < offsetof (ZoneSettings, startFrame); at += 4)
        fields.push_back ({ 2, at, 4 });
    for (size_t at = offsetof (ZoneSettings, startFrame); at <= offsetof (ZoneSettings, loopEndFrame); at += 8)
        fields.push_back ({ 2, at, 8 });
    for (size_t at = offsetof (ZoneSettings, volumeDb); at < offsetof (ZoneSettings, reserved); at += 4)
        fields.push_back ({ 2, at, 4 });
    return fields;
}

// One looping zone of a sine over every key, in one group, with the effects, the filter and a
// pitch LFO on, so that each field reaches the part of the sound it feeds.
InstrumentSpec everythingOn()
{
    InstrumentSpec spec;
    auto& s = spec.settings;
    s = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 4);
    s.filterType = toInt (FilterType::lowPass);
    s.filterCutoff = 0.5f;
    s.lfoDepth = 0.5f;
    s.distortionEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = 1;
    s.velocityCurve = toInt (VelocityCurve::strong);
    s.clipOutput = 0; // clipping would hide an infinity (though not a NaN)

    InstrumentZoneSpec zone = plainZone ("sine.wav");
    zone.settings.loopMode = toInt (LoopMode::loop);
    zone.settings.loopStartFrame = 100;
    zone.settings.loopEndFrame = 1100;
    spec.groups = { InstrumentGroupSpec ("G", { zone }) };
    return spec;
}

void writeField (InstrumentSpec& spec, const Field& field, uint64_t value)
{
    uint8_t* record = field.record == 0 ? reinterpret_cast<uint8_t*> (&spec.settings)
                    : field.record == 1 ? reinterpret_cast<uint8_t*> (&spec.groups[0].settings)
                                        : reinterpret_cast<uint8_t*> (&spec.groups[0].zones[0].settings);
    if (field.bytes == 4)
    {
        const auto v = (uint32_t) value;
        std::memcpy (record + field.offset, &v, 4);
    }
    else
    {
        std::memcpy (record + field.offset, &value, 8);
    }
}

const char* recordName (int record) { return record == 0 ? "instrument" : record == 1 ? "group" : "zone"; }
} // namespace

TEST (DamagedRecordsTest, HostileValuesInEveryFieldOfTheThreeRecordsRenderFiniteAudio)
{
    TempFolder folder;
    std::vector<int32_t> sine (2000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (int32_t) std::lround (20000.0 * std::sin ((double) i * 0.0628318530718));
    WavWriter (1, 16, sine).writeTo (folder.pathOf ("sine.wav"));

    MInstrument engine;
    engine.setSampleRate (44100.0f);

    // Without effects a wild gain reaches the output as it is; with them, it reaches every
    // effect's state. (The cabinet, which has no numeric field, stays off: it is the slowest.)
    for (const bool effectsOn : { false, true })
    {
        InstrumentSpec base = everythingOn();
        base.settings.cabinetEnabled = 0;
        if (! effectsOn)
            base.settings.distortionEnabled = base.settings.delayEnabled = base.settings.chorusEnabled
                = base.settings.reverbEnabled = 0;

        // The undamaged instrument sounds, so that the rows below play what they damage.
        ASSERT_TRUE (engine.loadInstrumentFile (folder.writeFile ("i.tvq", encodeInstrument (base))));
        engine.enqueueMidi (0x90, 0, 60, 127, 0);
        enginetest::OutputBlock undamaged (2, 512);
        undamaged.render (engine);
        float peak = 0.0f;
        for (float v : undamaged.data[0])
            peak = std::max (peak, std::abs (v));
        ASSERT_GT (peak, 0.01f);

        for (const Field& field : everyField())
        {
            std::vector<std::pair<std::string, uint64_t>> values;
            if (field.bytes == 4)
                for (const auto& h : kHostile32)
                    values.emplace_back (h.name, h.bits);
            else
                for (uint64_t v : kHostile64)
                    values.emplace_back (std::to_string (v), v);

            for (const auto& [valueName, value] : values)
            {
                const std::string where = std::string (effectsOn ? "effects on, " : "effects off, ") + recordName (field.record)
                                        + " offset " + std::to_string (field.offset) + " = " + valueName;
                InstrumentSpec spec = base;
                writeField (spec, field, value);
                ASSERT_TRUE (engine.loadInstrumentFile (folder.writeFile ("i.tvq", encodeInstrument (spec)))) << where;
                if (effectsOn)
                    engine.requestPlaybackRestart(); // no tail of the row before

                enginetest::OutputBlock block (2 * MInstrument::kMaxOutputPairs, 512);
                engine.enqueueMidi (0x90, 0, 60, 127, 0);
                engine.enqueueMidi (0xB0, 0, 1, 127, 0); // the modulation wheel moves the LFO depth
                bool finite = true;
                for (int pass = 0; pass < 2 && finite; ++pass)
                {
                    block.render (engine);
                    for (const auto& channel : block.data)
                        for (float v : channel)
                            finite = finite && std::isfinite (v);
                }
                EXPECT_TRUE (finite) << where;
            }
        }
    }
}
