#include "engine/MGroup.h"
#include "engine/MZone.h"
#include "engine/platform/Platform.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// A zone without sample: enough for the map and the selection modes.
MZone* makeZone (int keyLow, int keyHigh, int velocityLow = 0, int velocityHigh = 127)
{
    auto* zone = new MZone (ZoneFormat {}, "", nullptr, 0);
    zone->settings.keyLow = keyLow;
    zone->settings.keyHigh = keyHigh;
    zone->settings.velocityLow = velocityLow;
    zone->settings.velocityHigh = velocityHigh;
    return zone;
}

// Replays a fixed list of random values, then repeats the last one.
struct ScriptedRandom
{
    ScriptedRandom (std::vector<int> values)
    {
        script() = std::move (values);
        next() = 0;
        setRandomSourceForTesting (&ScriptedRandom::read);
    }
    ~ScriptedRandom() { setRandomSourceForTesting (nullptr); }

    static std::vector<int>& script() { static std::vector<int> v; return v; }
    static size_t& next() { static size_t n = 0; return n; }
    static int read()
    {
        const auto& v = script();
        const size_t i = next() < v.size() ? next()++ : v.size() - 1;
        return v[i];
    }
};

// Indices (in the group's zone list) of the zones picked on successive notes.
std::vector<int> picks (MGroup& group, uint8_t key, uint8_t velocity, int notes)
{
    std::vector<int> result;
    for (int i = 0; i < notes; ++i)
    {
        const MZone* zone = group.pickZone (key, velocity);
        int index = -1;
        for (int z = 0; z < group.getNumZones(); ++z)
            if (group.getZone (z) == zone)
                index = z;
        result.push_back (index);
    }
    return result;
}
} // namespace

// Rows of zone ranges, added one by one, each checked against the obvious map. The shapes mix
// columns and lists that are extended in place (all their cells covered) with ones that must be
// copied (some cells left out), in both orders.
TEST (MGroupZoneMap, AddingZonesOneByOneGivesTheMapOfAFullRebuild)
{
    struct Range
    {
        int keyLow, keyHigh, velocityLow, velocityHigh;
    };
    std::vector<Range> randomRanges;
    std::mt19937 random (7);
    std::uniform_int_distribution<int> bound (-20, 150);
    for (int i = 0; i < 60; ++i)
        randomRanges.push_back ({ bound (random), bound (random), bound (random), bound (random) });
    randomRanges.push_back ({ 0, 127, 0, 127 }); // covers every cell

    std::vector<Range> layersThenSplits, splitsThenLayers, velocityLayers;
    for (int i = 0; i < 5; ++i)
        layersThenSplits.push_back ({ 0, 127, 0, 127 });
    for (int key = 0; key < 128; key += 16)
        layersThenSplits.push_back ({ key, key + 15, 0, 127 });
    layersThenSplits.push_back ({ 40, 40, 64, 64 });
    layersThenSplits.push_back ({ 0, 127, 0, 127 });
    for (auto it = layersThenSplits.rbegin(); it != layersThenSplits.rend(); ++it)
        splitsThenLayers.push_back (*it);
    for (int velocity = 0; velocity < 128; velocity += 32)
        velocityLayers.push_back ({ 0, 127, velocity, velocity + 31 });
    velocityLayers.push_back ({ 10, 20, 0, 127 });
    velocityLayers.push_back ({ 0, 127, 0, 127 });

    const struct
    {
        const char* name;
        const std::vector<Range>& ranges;
    } rows[] = {
        { "random ranges", randomRanges },
        { "full-range layers, then key splits", layersThenSplits },
        { "key splits, then full-range layers", splitsThenLayers },
        { "velocity layers over all keys", velocityLayers },
    };

    for (const auto& row : rows)
    {
        MGroup group;
        for (const auto& r : row.ranges)
            ASSERT_TRUE (group.addZone (makeZone (r.keyLow, r.keyHigh, r.velocityLow, r.velocityHigh))) << row.name;

        // The slow, obvious map: every zone in list order whose ranges hold the cell.
        for (int key = 0; key < 128; ++key)
            for (int velocity = 0; velocity < 128; ++velocity)
            {
                std::vector<MZone*> expected;
                for (auto* zone : group.zones)
                {
                    const auto& s = zone->settings;
                    if (s.keyLow <= key && key <= s.keyHigh && s.velocityLow <= velocity && velocity <= s.velocityHigh)
                        expected.push_back (zone);
                }
                const auto cell = group.getZoneMap().cell ((unsigned) key, (unsigned) velocity);
                ASSERT_EQ (std::vector<MZone*> (cell.begin(), cell.end()), expected)
                    << row.name << ", key " << key << " velocity " << velocity;
            }

        // Cells that hold the same zones share their storage: far fewer lists than cells.
        EXPECT_LT (group.getZoneMap().getNumLists(), 16384u / 4) << row.name;
        EXPECT_LE (group.getZoneMap().getNumColumns(), 129u) << row.name;

        group.deleteAllZones();
        EXPECT_EQ (group.getNumZones(), 0);
        EXPECT_TRUE (group.getZoneMap().cell (60, 100).empty());
        EXPECT_EQ (group.getZoneMap().getNumLists(), 1u);
    }
}

// Zones over every cell share one column and one list, however many there are.
TEST (MGroupZoneMap, FullRangeZonesShareOneColumnAndList)
{
    MGroup group;
    for (int i = 0; i < 1000; ++i)
        group.addZone (makeZone (0, 127));
    EXPECT_EQ (group.getZoneMap().cell (0, 0).size(), 1000u);
    EXPECT_EQ (group.getZoneMap().cell (127, 127).data(), group.getZoneMap().cell (0, 0).data());
    EXPECT_EQ (group.getZoneMap().getNumLists(), 2u); // the empty list and the shared one
    EXPECT_EQ (group.getZoneMap().getNumColumns(), 2u);
    EXPECT_FALSE (group.addZone (nullptr));
    EXPECT_EQ (group.getNumZones(), 1000);
}

TEST (MGroupZoneMap, AddedZoneKnowsItsGroupAndOutOfRangeCellsAreEmpty)
{
    MGroup group;
    MZone* zone = makeZone (10, 12, 5, 5);
    group.addZone (zone);
    EXPECT_EQ (zone->group, &group);
    EXPECT_EQ (group.getZoneMap().cell (11, 5).size(), 1u);
    EXPECT_TRUE (group.getZoneMap().cell (11, 6).empty());
    EXPECT_TRUE (group.getZoneMap().cell (200, 5).empty());
    EXPECT_TRUE (group.getZoneMap().cell (11, 128).empty());
}

TEST (MGroupSelection, RoundRobinWalksTheCellWithOneIndexSharedByAllCells)
{
    MGroup group;
    group.settings.zoneSelection = toInt (ZoneSelection::roundRobin);
    for (int i = 0; i < 3; ++i)
        group.addZone (makeZone (60, 60)); // zones 0-2: a cell of three at key 60
    for (int i = 0; i < 2; ++i)
        group.addZone (makeZone (62, 62)); // zones 3-4: a cell of two at key 62

    EXPECT_EQ (picks (group, 60, 100, 4), (std::vector<int> { 1, 2, 0, 1 }));
    EXPECT_EQ (picks (group, 60, 100, 1), (std::vector<int> { 2 }));
    // Index 2 was picked last: the cell of two continues with (2 + 1) mod 2 = 1, i.e. zone 4.
    EXPECT_EQ (picks (group, 62, 100, 3), (std::vector<int> { 4, 3, 4 }));
}

TEST (MGroupSelection, RandomModesUseTheInjectedGenerator)
{
    MGroup group;
    for (int i = 0; i < 3; ++i)
        group.addZone (makeZone (0, 127));

    {
        // Random Robin: a draw equal to the last pick moves on by one.
        group.settings.zoneSelection = toInt (ZoneSelection::randomRobin);
        ScriptedRandom random ({ 5, 5, 2, 32767, 1 }); // mod 3: 2, 2, 2, 1, 1
        EXPECT_EQ (picks (group, 60, 64, 5), (std::vector<int> { 2, 0, 2, 1, 2 }));
    }
    {
        // Total Random may repeat.
        group.settings.zoneSelection = toInt (ZoneSelection::totalRandom);
        ScriptedRandom random ({ 4, 4, 4 }); // mod 3: 1
        EXPECT_EQ (picks (group, 60, 64, 3), (std::vector<int> { 1, 1, 1 }));
    }
}

TEST (MGroupSelection, RandomRobinNeverRepeatsAndPlaysASingleZoneEveryTime)
{
    MGroup group;
    group.settings.zoneSelection = toInt (ZoneSelection::randomRobin);
    for (int i = 0; i < 4; ++i)
        group.addZone (makeZone (60, 60));
    group.addZone (makeZone (61, 61)); // zone 4 alone in its cell

    ScriptedRandom random ({ 3, 3, 3, 7, 11, 0, 0, 4, 8, 1, 2, 2, 6 });
    auto sequence = picks (group, 60, 1, 13);
    for (size_t i = 1; i < sequence.size(); ++i)
        EXPECT_NE (sequence[i], sequence[i - 1]) << "note " << i;

    // A cell of one zone has nothing else to offer: it plays that zone, also after itself.
    EXPECT_EQ (picks (group, 61, 1, 3), (std::vector<int> { 4, 4, 4 }));
}

TEST (MGroupSelection, StackYieldsEveryZoneInOrderThenNullAndStartsOverForTheNextNote)
{
    MGroup group;
    for (int i = 0; i < 3; ++i)
        group.addZone (makeZone (40, 80));
    group.addZone (makeZone (81, 90));

    for (int note = 0; note < 2; ++note)
    {
        EXPECT_EQ (group.nextStackedZone (60, 90), group.getZone (0)) << note;
        EXPECT_EQ (group.nextStackedZone (60, 90), group.getZone (1)) << note;
        EXPECT_EQ (group.nextStackedZone (60, 90), group.getZone (2)) << note;
        EXPECT_EQ (group.nextStackedZone (60, 90), nullptr) << note;
        EXPECT_EQ (group.stackIndex, 0);
    }
    EXPECT_EQ (group.nextStackedZone (30, 90), nullptr) << "empty cell";
}

TEST (MGroupSelection, KeyOrVelocityOutsideTheGroupFindsNoZoneInAnyMode)
{
    MGroup group;
    group.addZone (makeZone (0, 127));
    group.addZone (makeZone (0, 127));
    group.settings.keyHigh = 59;
    group.settings.velocityLow = 10;

    ScriptedRandom random ({ 1 });
    const ZoneSelection modes[] = { ZoneSelection::roundRobin, ZoneSelection::randomRobin, ZoneSelection::totalRandom };
    for (auto mode : modes)
    {
        group.settings.zoneSelection = toInt (mode);
        EXPECT_EQ (group.pickZone (60, 100), nullptr) << "key above the group, mode " << toInt (mode);
        EXPECT_EQ (group.pickZone (59, 9), nullptr) << "velocity below the group, mode " << toInt (mode);
        EXPECT_NE (group.pickZone (59, 10), nullptr) << "inside, mode " << toInt (mode);
    }

    group.stackIndex = 1;
    EXPECT_EQ (group.nextStackedZone (60, 100), nullptr);
    EXPECT_EQ (group.stackIndex, 0);

    // A damaged group range reaching past 127 still never indexes past the map.
    group.settings.keyHigh = 1000;
    group.settings.velocityHigh = 1000;
    EXPECT_EQ (group.pickZone (200, 200), nullptr);
    EXPECT_EQ (group.nextStackedZone (255, 255), nullptr);
}
