/*
 * Tests the plug-in state block from both ends. On the writing side it checks the layout: a
 * zero-terminated path, a 600-byte section with the settings and two little-endian 32-bit counts,
 * then 580-byte group records, with the path field capped at 4096 bytes. On the reading side it
 * checks that a chunk is split into path and rest without reading past it, that header and record
 * reads are bounds-checked, and which saved fields a restore copies. The helpers fill whole
 * records with a single byte, so byte comparisons show exactly where each copied field landed.
 */
#include "processor/PluginStateBlock.h"

#include "engine/LittleEndian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Views a block's contents as raw bytes for the memcmp and index checks below.
const uint8_t* bytes (const juce::MemoryBlock& block) { return static_cast<const uint8_t*> (block.getData()); }

InstrumentSettings patternSettings (uint8_t fill)
{
    InstrumentSettings s;
    // memset fills every byte, padding included, so that memcmp against the written block compares
    // whole records deterministically.
    std::memset (&s, fill, sizeof (s));
    return s;
}

GroupSettings patternGroup (uint8_t fill)
{
    GroupSettings g;
    std::memset (&g, fill, sizeof (g));
    return g;
}
} // namespace

TEST (PluginStateBlockTest, WritesPathSettingsCountsAndGroupRecordsInOrder)
{
    juce::MemoryBlock block;
    const auto settings = patternSettings (0x11);
    const std::vector<GroupSettings> groups = { patternGroup (0x22), patternGroup (0x33) };
    PluginStateBlock::append (block, "/lib/Grand.tvq", settings, 1, groups);

    const size_t L = std::strlen ("/lib/Grand.tvq") + 1;
    // Example: the path has 14 characters, so L is 15 and the block is 15 + 600 + 2 * 580 = 1775
    // bytes.
    ASSERT_EQ (block.getSize(), L + 600 + 2 * 580);
    EXPECT_EQ (std::memcmp (bytes (block), "/lib/Grand.tvq", L), 0) << "path and its zero byte";
    EXPECT_EQ (std::memcmp (bytes (block) + L, &settings, 592), 0);
    // The first count equals the number of group records passed; the second is the value passed to
    // append, stored as it was given.
    EXPECT_EQ (le::readI32 (bytes (block) + L + 592), 2);
    EXPECT_EQ (le::readI32 (bytes (block) + L + 596), 1);
    EXPECT_EQ (std::memcmp (bytes (block) + L + 600, &groups[0], 580), 0);
    EXPECT_EQ (std::memcmp (bytes (block) + L + 1180, &groups[1], 580), 0);

    juce::MemoryBlock none;
    // With an empty path and no groups, only the zero byte and the 600-byte section are written,
    // and the -1 passed in lands unchanged at offset 1 + 596.
    PluginStateBlock::append (none, "", settings, -1, {});
    ASSERT_EQ (none.getSize(), 601u) << "an empty path is the zero byte alone, no group records";
    EXPECT_EQ (bytes (none)[0], 0);
    EXPECT_EQ (le::readI32 (bytes (none) + 1 + 596), -1);
}

TEST (PluginStateBlockTest, APathFieldHoldsAtMost4095BytesCutBeforeACharacter)
{
    struct Row { const char* name; juce::String path; size_t expectedFieldBytes; };
    const juce::String ascii4094 = juce::String::repeatedString ("a", 4094);
    // 4095 ASCII bytes plus the zero make 4096, and a 4096th byte is cut. With 4094 bytes, the
    // two-byte character would need 4097, so the whole character is dropped and the field is 4095
    // rather than a split character.
    const Row rows[] = {
        { "fits exactly", juce::String::repeatedString ("a", 4095), 4096 },
        { "one byte too long", juce::String::repeatedString ("a", 4096), 4096 },
        { "a two-byte character that would not fit", ascii4094 + juce::String::fromUTF8 ("\xc3\xa9"), 4095 },
    };
    for (const auto& row : rows)
    {
        juce::MemoryBlock block;
        PluginStateBlock::appendPathField (block, row.path);
        ASSERT_EQ (block.getSize(), row.expectedFieldBytes) << row.name;
        EXPECT_EQ (bytes (block)[block.getSize() - 1], 0) << row.name;
        // No zero byte may come before the last one, or a reader would stop at a shorter path.
        EXPECT_EQ (std::memchr (bytes (block), 0, block.getSize() - 1), nullptr) << row.name;
    }
}

TEST (PluginStateBlockTest, SplittingStaysInsideTheChunkWhateverItHolds)
{
    struct Row
    {
        const char* name;
        std::vector<uint8_t> chunk;
        juce::String path;
        std::vector<uint8_t> rest;
    };
    // Without a zero byte, the whole chunk is the path and the rest is the whole chunk again.
    // Malformed sequences come out as the replacement text each row lists, so a bad chunk still
    // yields a path.
    const Row rows[] = {
        { "path then rest", { '/', 'a', 0, 7, 8 }, "/a", { 7, 8 } },
        { "only the zero byte", { 0 }, "", {} },
        { "zero first, rest after", { 0, 1, 2 }, "", { 1, 2 } },
        { "no zero byte: all path, rest is everything", { '/', 'b' }, "/b", { '/', 'b' } },
        { "lead byte cut off at the end", { '/', 'c', 0xE2, 0x82 }, juce::String::fromUTF8 ("/c\xef\xbf\xbd"), { '/', 'c', 0xE2, 0x82 } },
        { "stray continuation bytes", { 0x80, 0xBF, '/', 0 }, juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd/"), {} },
        { "overlong and surrogate forms", { 0xC0, 0xAF, 0xED, 0xA0, 0x80, 0 },
          juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd"), {} },
        { "valid multi-byte text", { 0xE2, 0x82, 0xAC, 0 }, juce::String::fromUTF8 ("\xe2\x82\xac"), {} },
    };
    for (const auto& row : rows)
    {
        // A copy of exactly the chunk's size, so that a read beyond it shows under the sanitizer.
        std::unique_ptr<uint8_t[]> exact (new uint8_t[row.chunk.size()]);
        std::memcpy (exact.get(), row.chunk.data(), row.chunk.size());
        // split gets only a pointer and a length, so the length is its only bound on reading.
        const auto split = PluginStateBlock::split (exact.get(), row.chunk.size());
        EXPECT_EQ (split.instrumentPath, row.path) << row.name;
        const std::vector<uint8_t> rest (static_cast<const uint8_t*> (split.rest.getData()),
                                         static_cast<const uint8_t*> (split.rest.getData()) + split.rest.getSize());
        EXPECT_EQ (rest, row.rest) << row.name;
    }

    // A null pointer with a nonzero size gives an empty path instead of a read.
    EXPECT_TRUE (PluginStateBlock::split (nullptr, 10).instrumentPath.isEmpty());
}

TEST (PluginStateBlockTest, RecordsAreReadOnlyWhenTheRestHoldsAllOfThem)
{
    // A 600-byte header, room for one 580-byte record and 100 spare bytes: 480 short of a second
    // record.
    juce::MemoryBlock rest (600 + 580 + 100, true);
    // Claims two groups, although only one record fits in what follows.
    le::writeI32 (static_cast<uint8_t*> (rest.getData()) + 592, 2);

    PluginStateHeader header;
    EXPECT_TRUE (PluginStateBlock::readHeader (rest, header));
    EXPECT_EQ (header.groupCount, 2);
    // 599 bytes is one short of the header.
    EXPECT_FALSE (PluginStateBlock::readHeader (juce::MemoryBlock (599, true), header));

    // A count fits only if 600 + count * 580 is within the 1280 bytes: 1 needs 1180 and 2 needs
    // 1760. A negative count and the int32 maximum must both be refused.
    EXPECT_TRUE (PluginStateBlock::holdsGroupRecords (rest, 1));
    EXPECT_FALSE (PluginStateBlock::holdsGroupRecords (rest, 2));
    EXPECT_FALSE (PluginStateBlock::holdsGroupRecords (rest, -1));
    EXPECT_FALSE (PluginStateBlock::holdsGroupRecords (rest, std::numeric_limits<int32_t>::max()));

    GroupSettings record;
    // Index 0 is the only record fully inside; index 1 would end at byte 1760.
    EXPECT_TRUE (PluginStateBlock::readGroupRecord (rest, 0, record));
    EXPECT_FALSE (PluginStateBlock::readGroupRecord (rest, 1, record));
    EXPECT_FALSE (PluginStateBlock::readGroupRecord (rest, -1, record));
    EXPECT_FALSE (PluginStateBlock::readGroupRecord (rest, std::numeric_limits<int>::max(), record));
}

TEST (PluginStateBlockTest, ARestoreAppliesExactlyTheListedSettingsFields)
{
    const auto saved = patternSettings (0x5A);
    auto target = patternSettings (0x00);
    applyRestoredSettingsFields (saved, target);

    auto restored = [] (size_t offset)
    {
        // The byte ranges a restore copies must hold saved's 0x5A, and all other bytes must keep
        // target's zeros. Any field added to or dropped from the restore fails at its first byte.
        return (offset >= 32 && offset < 76) || (offset >= 80 && offset < 88) || (offset >= 92 && offset < 100)
               || (offset >= 108 && offset < 192);
    };
    const auto* t = reinterpret_cast<const uint8_t*> (&target);
    for (size_t offset = 0; offset < sizeof (target); ++offset)
        ASSERT_EQ (t[offset], restored (offset) ? 0x5A : 0x00) << "byte " << offset;
}

TEST (PluginStateBlockTest, NonFiniteSavedFloatsLeaveTheirFieldsAlone)
{
    auto saved = patternSettings (0);
    // NaN and both infinities are skipped field by field, while the finite reverbMix beside them
    // is still copied.
    saved.volumeDb = std::numeric_limits<float>::quiet_NaN();
    saved.pan = std::numeric_limits<float>::infinity();
    saved.delayTime = -std::numeric_limits<float>::infinity();
    saved.reverbMix = 0.25f;
    auto target = patternSettings (0);
    target.volumeDb = -3.0f;
    target.pan = 0.5f;
    target.delayTime = 0.3f;
    applyRestoredSettingsFields (saved, target);
    EXPECT_EQ (target.volumeDb, -3.0f);
    EXPECT_EQ (target.pan, 0.5f);
    EXPECT_EQ (target.delayTime, 0.3f);
    EXPECT_EQ (target.reverbMix, 0.25f);

    auto savedGroup = patternGroup (0);
    savedGroup.volumeDb = std::numeric_limits<float>::quiet_NaN();
    savedGroup.tuneSemitones = std::numeric_limits<float>::infinity();
    savedGroup.pan = -0.5f;
    savedGroup.outputBus = 99;        // goes in as saved; the engine plays it on pair 0
    savedGroup.active = 1;
    savedGroup.reserved[10] = 7;
    auto group = GroupSettings::makeDefault();
    group.volumeDb = -6.0f;
    group.tuneSemitones = 2.0f;
    // A group restore likewise skips non-finite floats. It copies pan, outputBus and the reserved
    // bytes as saved, and keeps the target's active value of 0 instead of the saved 1.
    applyRestoredGroupRecord (savedGroup, group);
    EXPECT_EQ (group.volumeDb, -6.0f);
    EXPECT_EQ (group.tuneSemitones, 2.0f);
    EXPECT_EQ (group.pan, -0.5f);
    EXPECT_EQ (group.outputBus, 99);
    EXPECT_EQ (group.active, 0) << "the active flag is the engine's to set";
    EXPECT_EQ (group.reserved[10], 7);
}
