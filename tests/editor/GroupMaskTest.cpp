/*
 * Checks GroupMask::selectedGroups, which reads a decimal text as a bit mask and returns the
 * ascending indices of its set bits below the group count, and GroupMaskCache, which keeps one
 * reading per text and group count. Expected lists come from a table of chosen cases, from
 * juce::BigInteger parsing the same random digits, and from a 200,000-digit mask that only a
 * single pass reads quickly.
 */
#include "editor/GroupMask.h"

#include <gtest/gtest.h>

TEST (GroupMask, SelectsTheGroupsOfTheSetBitsBelowTheGroupCount)
{
    // Each row holds a text, a group count and the expected ascending indices: "6" is binary 110,
    // so groups 1 and 2; "16" sets only bit 4, which four groups do not reach.
    const struct
    {
        const char* name;
        juce::String text;
        int groupCount;
        std::vector<int> selected;
    } rows[] = {
        { "empty", "", 4, {} },
        { "zero", "0", 4, {} },
        { "bit 0", "1", 4, { 0 } },
        { "bits 1 and 2", "6", 4, { 1, 2 } },
        { "three on four groups", "3", 4, { 0, 1 } },
        { "only a bit beyond the last group", "16", 4, {} },
        { "group 10", "1024", 11, { 10 } },
        { "other characters are skipped", " -1x0 2;4", 11, { 10 } },   // reads 1024
        { "no groups", "7", 0, {} },
        { "2^64 + 1 across a word boundary", "18446744073709551617", 70, { 0, 64 } },
        { "2^100 - 1 on 100 groups", "1267650600228229401496703205375", 100, {} },  // filled below
    };

    for (const auto& r : rows)
    {
        auto expected = r.selected;
        // The 2^100 - 1 row has all 100 low bits set, so its expected list of 0 to 99 is filled
        // here rather than written in the table.
        if (juce::String (r.name).startsWith ("2^100"))
            for (int i = 0; i < 100; ++i)
                expected.push_back (i);
        EXPECT_EQ (GroupMask::selectedGroups (r.text, r.groupCount), expected) << r.name;
    }
}

TEST (GroupMask, AgreesWithTheFrameworksBigIntegerOnLongNumbers)
{
    // The fixed seed repeats the same rounds on every run; lengths of 1 to 200 digits against 1 to
    // 300 groups give masks both shorter and longer than the group count.
    juce::Random random (16);
    for (int round = 0; round < 20; ++round)
    {
        juce::String digits;
        const int length = 1 + random.nextInt (200);
        for (int i = 0; i < length; ++i)
            digits << juce::String (random.nextInt (10));
        const int groupCount = 1 + random.nextInt (300);

        // BigInteger parses the same digits in base 10 and reference[i] is bit i, so the expected
        // list is every set bit below groupCount in ascending order.
        juce::BigInteger reference;
        reference.parseString (digits, 10);
        std::vector<int> expected;
        for (int i = 0; i < groupCount; ++i)
            if (reference[i])
                expected.push_back (i);
        EXPECT_EQ (GroupMask::selectedGroups (digits, groupCount), expected) << digits << " on " << groupCount;
    }
}

TEST (GroupMask, AHugeMaskOnFewGroupsIsReadInOnePass)
{
    // 200,000 digits: a quadratic reading would take many seconds; the test only needs the bits.
    const juce::String huge = juce::String::repeatedString ("9", 199999) + "7";
    // ...99997 is odd, and 10^k - 3 leaves 1 modulo 4, so groups 0 and not 1 (k >= 2).
    EXPECT_EQ (GroupMask::selectedGroups (huge, 2), std::vector<int> ({ 0 }));
}

TEST (GroupMaskCache, ReadsEachTextOncePerGroupCount)
{
    GroupMaskCache cache;
    // selectedGroups returns a reference, so its address shows whether a second call hands back
    // the stored reading or reads anew.
    const auto* firstReading = &cache.selectedGroups ("3", 4);
    EXPECT_EQ (*firstReading, std::vector<int> ({ 0, 1 }));
    EXPECT_EQ (&cache.selectedGroups ("3", 4), firstReading) << "the same reading is kept";
    EXPECT_EQ (cache.selectedGroups ("3", 1), std::vector<int> ({ 0 })) << "a new group count reads anew";
    // After clear a text is read from scratch: "6" gives bits 1 and 2.
    cache.clear();
    EXPECT_EQ (cache.selectedGroups ("6", 4), std::vector<int> ({ 1, 2 }));
}
