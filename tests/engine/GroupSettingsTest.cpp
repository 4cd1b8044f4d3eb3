/*
 * Checks that group and zone settings are written and read as fixed-size little-endian byte
 * records. It also checks that the readers refuse short or null input without touching the target,
 * and that a new group starts from its defaults. Each round-trip test sets distinct values, writes
 * the record, reads single fields back at their byte offsets, then reads the whole record back and
 * compares it bytewise with the original.
 */
#include "engine/GroupSettings.h"
#include "engine/LittleEndian.h"
#include "engine/MGroup.h"
#include "engine/ZoneSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Sizes and offsets are checked at compile time beside the structs; these tests check that the
// stored bytes mean what the fields say, that the readers refuse short input, and the defaults.

TEST (GroupSettingsRecord, FieldsLandAtTheirStoredOffsetsLittleEndian)
{
    // Starting from the defaults lets the untouched fields check the defaults' stored bytes as
    // well.
    GroupSettings s = GroupSettings::makeDefault();
    s.activationMode = toInt (GroupActivation::controller);
    s.zoneSelection = toInt (ZoneSelection::randomRobin);
    s.sustainScale = 0.5f;
    s.velocityHigh = 100;
    s.velocityLow = 20;
    s.outputBus = 15;
    s.tuneSemitones = -12.5f;
    // A non-zero reserved byte shows that reserved space is carried through the write and read,
    // not zeroed.
    s.reserved[483] = 0xA5;

    std::vector<uint8_t> bytes (kGroupSettingsBytes);
    writeStoredRecord (s, bytes.data());

    // activationMode is stored first, at byte 0, and the controller mode reads back as 3.
    EXPECT_EQ (le::readI32 (&bytes[0]), 3);
    EXPECT_EQ (le::readI32 (&bytes[12]), 1);       // activationController default
    EXPECT_EQ (le::readI32 (&bytes[28]), 2);
    EXPECT_EQ (le::readF32 (&bytes[32]), 1.0f);    // attackScale default
    EXPECT_EQ (le::readF32 (&bytes[40]), 0.5f);
    EXPECT_EQ (le::readI32 (&bytes[52]), 127);     // keyHigh default
    EXPECT_EQ (le::readI32 (&bytes[56]), 100);     // velocityHigh stored before velocityLow
    EXPECT_EQ (le::readI32 (&bytes[60]), 20);
    EXPECT_EQ (le::readI32 (&bytes[80]), 15);
    EXPECT_EQ (le::readF32 (&bytes[92]), -12.5f);
    EXPECT_EQ (bytes[579], 0xA5);                  // reserved bytes written back unchanged

    GroupSettings back {};
    ASSERT_TRUE (readStoredRecord (bytes.data(), bytes.size(), back));
    // memcmp covers every byte, reserved space included, so the read has to restore the record
    // exactly.
    EXPECT_EQ (std::memcmp (&back, &s, sizeof (s)), 0);
}

TEST (GroupSettingsRecord, ReaderRefusesFewerThan580BytesAndLeavesTheRecord)
{
    std::vector<uint8_t> bytes (kGroupSettingsBytes - 1, 0xFF);
    GroupSettings s = GroupSettings::makeDefault();
    EXPECT_FALSE (readStoredRecord (bytes.data(), bytes.size(), s));
    // A null pointer is refused even when the stated size is large.
    EXPECT_FALSE (readStoredRecord (nullptr, 4096, s));
    // keyHigh still holds its default, so neither refused read wrote into the record.
    EXPECT_EQ (s.keyHigh, 127);
}

TEST (GroupSettingsRecord, NewGroupHasTheDefaultsAndNothingElse)
{
    MGroup group;
    GroupSettings expected {};
    // The memset clears the whole struct, so the bytewise comparison below covers every byte of
    // the defaults.
    std::memset (&expected, 0, sizeof (expected));
    expected.activationController = 1;
    expected.attackScale = expected.decayScale = expected.sustainScale = expected.releaseScale = 1.0f;
    expected.keyHigh = 127;
    expected.velocityHigh = 127;
    EXPECT_EQ (std::memcmp (&group.settings, &expected, sizeof (expected)), 0);
    EXPECT_TRUE (group.name.empty());
    EXPECT_EQ (group.getNumZones(), 0);
    EXPECT_EQ (group.roundRobinIndex, 0);
    EXPECT_EQ (group.stackIndex, 0);
}

TEST (ZoneSettingsRecord, FieldsLandAtTheirStoredOffsetsLittleEndian)
{
    ZoneSettings s {};
    s.rootKey = -56;
    s.velocityHigh = 90;
    s.velocityLow = 10;
    s.loopMode = toInt (LoopMode::loop);
    // Each byte of this 64-bit value differs, so a swapped or dropped byte shows. The loopEndFrame
    // value separately checks that the high half is stored.
    s.startFrame = 0x0102030405060708ull;
    s.endFrame = 5;
    s.loopStartFrame = 6;
    s.loopEndFrame = 0xFFFFFFFF00000001ull;
    s.releaseMs = 100.0f;
    s.fineTuneCents = -3.5f;
    s.exclusiveGroup = 7;
    s.reserved[511] = 0x3C;

    std::vector<uint8_t> bytes (kZoneSettingsBytes);
    writeStoredRecord (s, bytes.data());

    EXPECT_EQ (le::readI32 (&bytes[0]), -56);
    EXPECT_EQ (le::readI32 (&bytes[12]), 90);
    EXPECT_EQ (le::readI32 (&bytes[16]), 10);
    EXPECT_EQ (le::readI32 (&bytes[20]), 2);
    // Byte 24 holding 0x08 pins little-endian order without relying on readU64.
    EXPECT_EQ (bytes[24], 0x08);
    EXPECT_EQ (le::readU64 (&bytes[24]), 0x0102030405060708ull);
    EXPECT_EQ (le::readU64 (&bytes[32]), 5u);
    EXPECT_EQ (le::readU64 (&bytes[40]), 6u);
    EXPECT_EQ (le::readU64 (&bytes[48]), 0xFFFFFFFF00000001ull);
    EXPECT_EQ (le::readF32 (&bytes[76]), 100.0f);
    EXPECT_EQ (le::readF32 (&bytes[80]), -3.5f);
    EXPECT_EQ (le::readI32 (&bytes[92]), 7);
    EXPECT_EQ (bytes[607], 0x3C);

    ZoneSettings back {};
    ASSERT_TRUE (readStoredRecord (bytes.data(), bytes.size(), back));
    EXPECT_EQ (std::memcmp (&back, &s, sizeof (s)), 0);
}

TEST (ZoneSettingsRecord, ReaderRefusesFewerThan608Bytes)
{
    std::vector<uint8_t> bytes (kZoneSettingsBytes - 1, 0xFF);
    ZoneSettings s {};
    s.rootKey = 60;
    EXPECT_FALSE (readStoredRecord (bytes.data(), bytes.size(), s));
    EXPECT_FALSE (readStoredRecord (nullptr, 4096, s));
    EXPECT_EQ (s.rootKey, 60);
}
