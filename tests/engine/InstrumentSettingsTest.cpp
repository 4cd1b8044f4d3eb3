/*
 * Checks that the settings record's stored form puts each field at a fixed byte offset in
 * little-endian order, and that reading it back restores the object byte for byte. It also checks
 * that the reader rejects input that is too short or null without touching its destination.
 * Further tests cover the values MInstrument sets at construction and the exact text of the
 * built-in player layout, which is rebuilt here from an element table.
 */
#include "engine/DefaultPlayerLayout.h"
#include "engine/InstrumentSettings.h"
#include "engine/LittleEndian.h"
#include "engine/MInstrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Sizes and offsets are checked at compile time beside the struct; these tests check that the
// stored bytes mean what the fields say, that the reader refuses short input, and the defaults.

TEST (InstrumentSettingsRecord, FieldsLandAtTheirStoredOffsetsLittleEndian)
{
    // Each value shows a different fault: distinct bytes expose byte order, negatives expose sign
    // handling, and reserved[399] lands on byte 591, the record's last byte.
    InstrumentSettings s {};
    s.bufferFrames = 0x01020304;
    s.voiceCountNext = -2;
    s.glideTimeMs = 1.5f;
    s.instrumentColour = 0xAABBCCDDu;
    s.filterCutoff = 0.25f;
    s.reverbMix = -3.0f;
    s.reserved[399] = 0x5A;

    std::vector<uint8_t> bytes (kInstrumentSettingsBytes);
    writeStoredRecord (s, bytes.data());

    EXPECT_EQ (le::readI32 (&bytes[0]), 0x01020304);
    // Checking the raw first byte proves the low byte comes first, whatever le::readI32 itself
    // does.
    EXPECT_EQ (bytes[0], 0x04);
    EXPECT_EQ (le::readI32 (&bytes[28]), -2);
    EXPECT_EQ (le::readF32 (&bytes[44]), 1.5f);
    EXPECT_EQ (le::readU32 (&bytes[100]), 0xAABBCCDDu);
    // The offsets are not in ascending order: filterCutoff at 96 sits just before instrumentColour
    // at 100.
    EXPECT_EQ (le::readF32 (&bytes[96]), 0.25f);
    EXPECT_EQ (le::readF32 (&bytes[188]), -3.0f);
    EXPECT_EQ (bytes[591], 0x5A);

    InstrumentSettings back {};
    ASSERT_TRUE (readStoredRecord (bytes.data(), bytes.size(), back));
    // Comparing whole objects catches any field the writer or reader skipped or shifted, not only
    // the ones set above.
    EXPECT_EQ (std::memcmp (&back, &s, sizeof (s)), 0);
}

TEST (InstrumentSettingsRecord, ReaderRefusesFewerThan592BytesAndLeavesTheRecord)
{
    // The buffer is one byte short and filled with 0xFF, so any partial read would overwrite
    // voiceCount's 7.
    std::vector<uint8_t> bytes (kInstrumentSettingsBytes - 1, 0xFF);
    InstrumentSettings s {};
    s.voiceCount = 7;
    EXPECT_FALSE (readStoredRecord (bytes.data(), bytes.size(), s));
    // A null pointer must be refused even when the size given is large.
    EXPECT_FALSE (readStoredRecord (nullptr, 4096, s));
    EXPECT_EQ (s.voiceCount, 7);
}

TEST (InstrumentSettingsRecord, EngineConstructionDefaults)
{
    MInstrument engine;
    const InstrumentSettings& s = engine.settings;

    // Casting every field to double lets integers, flags and floats share one table. Float
    // expectations such as 0.7f are written as floats on purpose: 0.7f widened to double equals
    // the widened field exactly, whereas the literal 0.7 would not.
    struct Row { const char* name; double actual, expected; };
    const Row rows[] = {
        { "bufferFrames", (double) s.bufferFrames, 44100 }, { "bufferFramesNext", (double) s.bufferFramesNext, 44100 },
        { "use16Bit", (double) s.use16Bit, 1 }, { "use16BitNext", (double) s.use16BitNext, 1 },
        { "streaming", (double) s.streaming, 1 }, { "streamingNext", (double) s.streamingNext, 1 },
        { "voiceCount", (double) s.voiceCount, 32 }, { "voiceCountNext", (double) s.voiceCountNext, 32 },
        { "interpolation", (double) s.interpolation, 2 }, { "velocityCurve", (double) s.velocityCurve, 0 },
        { "voiceMode", (double) s.voiceMode, 0 }, { "glideTimeMs", s.glideTimeMs, 0 },
        { "volumeDb", s.volumeDb, 0 }, { "pan", s.pan, 0 }, { "lfoShape", (double) s.lfoShape, 0 },
        { "lfoTarget", (double) s.lfoTarget, 1 }, { "modSource", (double) s.modSource, 1 },
        { "lfoRateHz", s.lfoRateHz, 3.0 }, { "lfoDepth", s.lfoDepth, 0 }, { "effectDepth", s.effectDepth, 0 },
        { "velocityFloorDb", (double) s.velocityFloorDb, -48 }, { "velocityCeilingDb", (double) s.velocityCeilingDb, 0 },
        { "reserved88", (double) s.reserved88, 0 }, { "filterType", (double) s.filterType, 0 },
        { "filterCutoff", s.filterCutoff, 0 }, { "instrumentColour", (double) s.instrumentColour, 0 },
        { "clipOutput", (double) s.clipOutput, 1 }, { "distortionEnabled", (double) s.distortionEnabled, 0 },
        { "distortionDrive", s.distortionDrive, 1.0 }, { "distortionGain", s.distortionGain, 0.7f },
        { "distortionMix", s.distortionMix, 0.5 }, { "fixedVelocity", (double) s.fixedVelocity, 0 },
        { "cabinetEnabled", (double) s.cabinetEnabled, 0 }, { "delaySyncRight", (double) s.delaySyncRight, 0 },
        { "delayEnabled", (double) s.delayEnabled, 0 }, { "delayTime", s.delayTime, 0.25 },
        { "delaySyncLeft", (double) s.delaySyncLeft, 0 }, { "delayFeedback", s.delayFeedback, 0.01f },
        { "delayMix", s.delayMix, 0.5 }, { "chorusEnabled", (double) s.chorusEnabled, 0 },
        { "chorusFrequency", s.chorusFrequency, 0.5 }, { "chorusMod", s.chorusMod, 0.5 },
        { "chorusMix", s.chorusMix, 0.5 }, { "reverbEnabled", (double) s.reverbEnabled, 0 },
        { "reverbSize", s.reverbSize, 0.6f }, { "reverbDamping", s.reverbDamping, 1.0 },
        { "reverbWidth", s.reverbWidth, 0.7f }, { "reverbMix", s.reverbMix, 0.5 },
    };
    // Streaming the name reports which row failed, because the table rows all look alike
    // otherwise.
    for (const Row& row : rows)
        EXPECT_EQ (row.actual, row.expected) << row.name;

    // ASSERT stops at the first nonzero reserved byte instead of reporting every one.
    for (uint8_t b : s.reserved)
        ASSERT_EQ (b, 0);

    EXPECT_EQ (engine.name, "Untitled");
    EXPECT_EQ (engine.author, "Quarrowsoft");
    EXPECT_EQ (engine.imageData, nullptr);
    EXPECT_EQ (engine.imageSize, 0);
    EXPECT_EQ (engine.layoutXml, std::string (kDefaultPlayerLayout));
}

// The layout text rebuilt from its element table, so a slip in the compiled text (an attribute
// order, a blank, a line feed) shows up here.
TEST (DefaultPlayerLayout, IsExactlyTheThirteenLinesOf1036Bytes)
{
    // Attributes are kept in an ordered vector because their order is part of the exact text being
    // compared.
    struct Element { const char* name; std::vector<std::pair<const char*, const char*>> attributes; };
    const std::vector<std::pair<const char*, const char*>> knobColours = { { "16782198", "66dfc4c4" }, { "16782197", "7fdadadc" } };
    // Each knob is 40 by 40 with its id in attribute "2", followed by the two shared colour
    // attributes.
    auto knob = [&] (const char* x, const char* y, const char* id)
    {
        Element e { "knob", { { "x", x }, { "y", y }, { "width", "40" }, { "height", "40" }, { "2", id } } };
        e.attributes.insert (e.attributes.end(), knobColours.begin(), knobColours.end());
        return e;
    };
    // Renders a self-closing tag with single spaces and double-quoted values, and applies no
    // escaping.
    auto text = [] (const Element& e)
    {
        std::string s = std::string ("<") + e.name;
        for (const auto& [name, value] : e.attributes)
            s += std::string (" ") + name + "=\"" + value + "\"";
        return s + "/>";
    };

    // Thirteen lines: the declaration, the player tag, images, two labels, the keyboard and six
    // knobs. The last line runs the button, both meters and the closing tag together with no line
    // feeds between them.
    std::vector<std::string> lines = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<player width=\"593\" height=\"242\">",
        text ({ "images", {} }),
        text ({ "label", { { "x", "173" }, { "y", "62" }, { "width", "286" }, { "height", "21" }, { "8", "" }, { "2", "1" }, { "16777957", "ffffffff" } } }),
        text ({ "label", { { "x", "149" }, { "y", "82" }, { "width", "317" }, { "height", "23" }, { "8", "" }, { "2", "2" }, { "16777957", "ffffffff" } } }),
        text ({ "keyboard", { { "x", "9" }, { "y", "180" }, { "width", "574" }, { "height", "60" }, { "4", "36,95" } } }),
        text (knob ("75", "123", "101")),
        text (knob ("148", "124", "102")),
        text (knob ("222", "123", "103")),
        text (knob ("309", "124", "104")),
        text (knob ("393", "124", "2")),
        text (knob ("477", "124", "3")),
        text ({ "button", { { "x", "471" }, { "y", "82" }, { "width", "24" }, { "height", "22" }, { "2", "9" }, { "1", "0" } } })
            + text ({ "meter", { { "x", "479" }, { "y", "67" }, { "width", "2" }, { "height", "14" }, { "2", "1" } } })
            + text ({ "meter", { { "x", "485" }, { "y", "67" }, { "width", "2" }, { "height", "14" }, { "2", "2" } } })
            + "</player>",
    };
    std::string expected;
    // Lines are joined with a line feed between them and none after the last, so the text has no
    // trailing newline.
    for (size_t i = 0; i < lines.size(); ++i)
        expected += (i == 0 ? "" : "\n") + lines[i];

    EXPECT_EQ (std::strlen (kDefaultPlayerLayout), 1036u);
    EXPECT_EQ (kDefaultPlayerLayoutBytes, 1036u);
    // A size of 1037 against a strlen of 1036 means the array holds the text plus one terminating
    // NUL and nothing after it.
    EXPECT_EQ (sizeof (kDefaultPlayerLayout), 1037u);
    EXPECT_EQ (expected.size(), 1036u);
    EXPECT_EQ (std::string (kDefaultPlayerLayout), expected);
}
