#include "engine/ZoneMap.h"

#include <algorithm>
#include <unordered_map>

ZoneMap::ZoneMap()
{
    clear();
}

void ZoneMap::clear()
{
    cellList.assign ((size_t) kKeys * kVelocities, 0);
    lists.clear();
    lists.emplace_back();
    lists.shrink_to_fit();
    cellsUsingList.assign (1, (uint32_t) cellList.size());
    freeLists.clear();
}

uint32_t ZoneMap::takeFreeList()
{
    if (! freeLists.empty())
    {
        const uint32_t index = freeLists.back();
        freeLists.pop_back();
        return index;
    }
    lists.emplace_back();
    cellsUsingList.push_back (0);
    return (uint32_t) (lists.size() - 1);
}

void ZoneMap::insert (MZone* zone, int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh)
{
    const int k0 = std::max (keyLow, 0), k1 = std::min (keyHigh, kKeys - 1);
    const int v0 = std::max (velocityLow, 0), v1 = std::min (velocityHigh, kVelocities - 1);
    if (k0 > k1 || v0 > v1)
        return;

    // Every cell that shared a list before shares the extended list after: one new list per
    // distinct old list covered, not one per cell.
    std::unordered_map<uint32_t, uint32_t> extended;
    std::vector<uint32_t> released;

    for (int key = k0; key <= k1; ++key)
    {
        for (int velocity = v0; velocity <= v1; ++velocity)
        {
            uint32_t& entry = cellList[(size_t) key * kVelocities + (size_t) velocity];
            const uint32_t old = entry;

            auto found = extended.find (old);
            if (found == extended.end())
            {
                const uint32_t fresh = takeFreeList();
                auto& list = lists[fresh];
                list.reserve (lists[old].size() + 1);
                list.assign (lists[old].begin(), lists[old].end());
                list.push_back (zone);
                found = extended.emplace (old, fresh).first;
            }

            entry = found->second;
            ++cellsUsingList[entry];
            if (--cellsUsingList[old] == 0 && old != 0)
                released.push_back (old);
        }
    }

    // Released only now, so that no list index is reused while `extended` still names it.
    for (const uint32_t index : released)
    {
        std::vector<MZone*>().swap (lists[index]);
        freeLists.push_back (index);
    }
}
