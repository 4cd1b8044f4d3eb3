#pragma once

// ZoneMap is the 128 x 128 key/velocity map of one group: each cell lists, in the order the
// zones were inserted, every zone whose key and velocity ranges contain it. Note dispatch finds a
// cell's zones with three indices (key -> column, velocity -> list). The map does not own the
// zones.
//
// Keys whose velocity columns hold the same lists share one column, and slots that hold the same
// zones share one list, so a large instrument costs one small index per key and per column slot
// plus its distinct lists. Adding a zone touches its keys and, once per distinct column it
// covers, that column's slots in its velocity range: a zone over all keys and velocities costs
// about 256 steps, not 16384 cells. A column or list that only the zone's cells use is extended
// in place.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class MZone;

class ZoneMap
{
public:
    static constexpr int kKeys = 128;
    static constexpr int kVelocities = 128;

    // allocates: loading thread only
    ZoneMap();

    // Empties every cell. allocates: loading thread only (releases the lists)
    void clear();

    // Appends zone to every cell with keyLow <= key <= keyHigh and velocityLow <= velocity <=
    // velocityHigh. Bounds outside 0-127 cover the cells they reach; a low bound above its high
    // bound covers none. Inserting zones one by one in list order gives the map that a full
    // rebuild from that list gives.
    // allocates: loading thread only
    void insert (MZone* zone, int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh);

    // audio thread: the zones of a cell in insertion order; empty for key or velocity above 127.
    std::span<MZone* const> cell (unsigned key, unsigned velocity) const noexcept
    {
        if (key >= (unsigned) kKeys || velocity >= (unsigned) kVelocities)
            return {};
        const auto& list = lists[columns[keyColumn[key]][velocity]];
        return { list.data(), list.size() };
    }

    // Distinct lists in use, the empty one included (for tests and memory checks).
    size_t getNumLists() const noexcept { return lists.size() - freeLists.size(); }
    // Distinct columns in use, the empty one included (for tests and memory checks).
    size_t getNumColumns() const noexcept { return columns.size(); }

private:
    using Column = std::array<uint32_t, kVelocities>;

    uint32_t takeFreeList();
    uint32_t addColumn();
    void releaseList (uint32_t index);

    std::array<uint32_t, kKeys> keyColumn {};  // key -> index into columns
    std::vector<Column> columns;               // columns[0] is all empty, never freed
    std::vector<uint32_t> keysUsingColumn;
    std::vector<std::vector<MZone*>> lists;    // lists[0] is the empty list, never freed
    std::vector<uint32_t> slotsUsingList;      // column slots naming each list
    std::vector<uint32_t> freeLists;

    // Per insert, kept to save allocations: old -> new (column or list) and reference counts.
    struct Remap
    {
        uint32_t from = 0, to = 0, count = 0;
        bool decided = false;
    };
    std::vector<Remap> columnRemaps, listRemaps;
};
