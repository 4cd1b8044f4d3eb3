#pragma once

// ZoneMap is the 128 x 128 key/velocity map of one group: each cell lists, in the order the
// zones were inserted, every zone whose key and velocity ranges contain it. Note dispatch finds a
// cell's zones with two indices. The map does not own the zones.
//
// Cells that hold the same zones share one list, so a large instrument costs one small index per
// cell plus its distinct lists, and adding a zone touches only the cells it covers.

#include <cstdint>
#include <span>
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
        const auto& list = lists[cellList[key * kVelocities + velocity]];
        return { list.data(), list.size() };
    }

    // Distinct lists in use, the empty one included (for tests and memory checks).
    size_t getNumLists() const noexcept { return lists.size() - freeLists.size(); }

private:
    uint32_t takeFreeList();

    std::vector<uint32_t> cellList;            // [key * 128 + velocity] -> index into lists
    std::vector<std::vector<MZone*>> lists;    // lists[0] is the empty list, never freed
    std::vector<uint32_t> cellsUsingList;      // reference count per list
    std::vector<uint32_t> freeLists;           // indices of released lists, for reuse
};
