#include "engine/ZoneMap.h"

#include <algorithm>

namespace
{
// The entry for `from`, added with count 0 if missing. Ranges change the column or list rarely,
// so the last entry found is tried first.
template <typename Remap>
Remap& entryFor (std::vector<Remap>& remaps, uint32_t from, size_t& lastHit)
{
    if (lastHit < remaps.size() && remaps[lastHit].from == from)
        return remaps[lastHit];
    for (size_t i = 0; i < remaps.size(); ++i)
        if (remaps[i].from == from)
            return remaps[lastHit = i];
    remaps.push_back ({ from, from, 0 });
    lastHit = remaps.size() - 1;
    return remaps.back();
}
} // namespace

ZoneMap::ZoneMap()
{
    clear();
}

void ZoneMap::clear()
{
    keyColumn.fill (0);
    columns.assign (1, Column {});
    columns.shrink_to_fit();
    keysUsingColumn.assign (1, (uint32_t) kKeys);
    lists.clear();
    lists.emplace_back();
    lists.shrink_to_fit();
    slotsUsingList.assign (1, (uint32_t) kVelocities);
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
    slotsUsingList.push_back (0);
    return (uint32_t) (lists.size() - 1);
}

uint32_t ZoneMap::addColumn()
{
    columns.emplace_back();
    keysUsingColumn.push_back (0);
    return (uint32_t) (columns.size() - 1);
}

void ZoneMap::releaseList (uint32_t index)
{
    if (--slotsUsingList[index] == 0 && index != 0)
    {
        std::vector<MZone*>().swap (lists[index]);
        freeLists.push_back (index);
    }
}

void ZoneMap::insert (MZone* zone, int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh)
{
    const int k0 = std::max (keyLow, 0), k1 = std::min (keyHigh, kKeys - 1);
    const int v0 = std::max (velocityLow, 0), v1 = std::min (velocityHigh, kVelocities - 1);
    if (k0 > k1 || v0 > v1)
        return;

    // The covered keys per distinct column. A column whose keys are all covered changes in
    // place; any other is copied for the covered keys and keeps its other keys, so no column is
    // ever left without keys (the empty column aside) and there are at most 129.
    columnRemaps.clear();
    size_t lastColumn = 0;
    for (int key = k0; key <= k1; ++key)
        ++entryFor (columnRemaps, keyColumn[(size_t) key], lastColumn).count;

    // The slots in range per distinct list, among the columns that change in place: a list named
    // by no other slot is extended in place.
    listRemaps.clear();
    size_t lastList = 0;
    for (const Remap& c : columnRemaps)
        if (c.from != 0 && c.count == keysUsingColumn[c.from])
            for (int v = v0; v <= v1; ++v)
                ++entryFor (listRemaps, columns[c.from][(size_t) v], lastList).count;

    for (Remap& c : columnRemaps)
    {
        const bool inPlace = c.from != 0 && c.count == keysUsingColumn[c.from];
        if (! inPlace)
        {
            c.to = addColumn();
            columns[c.to] = columns[c.from];
            for (const uint32_t list : columns[c.to])
                ++slotsUsingList[list];
            keysUsingColumn[c.from] -= c.count;
            keysUsingColumn[c.to] += c.count;
        }

        Column& column = columns[c.to];
        for (int v = v0; v <= v1; ++v)
        {
            const uint32_t old = column[(size_t) v];
            Remap& l = entryFor (listRemaps, old, lastList);
            if (! l.decided)
            {
                l.decided = true;
                if (old != 0 && l.count == slotsUsingList[old])
                {
                    lists[old].push_back (zone);
                }
                else
                {
                    // Copied: some slot outside this zone's cells keeps the old list.
                    l.to = takeFreeList();
                    lists[l.to].reserve (lists[old].size() + 1);
                    lists[l.to].assign (lists[old].begin(), lists[old].end());
                    lists[l.to].push_back (zone);
                }
            }
            if (l.to != old)
            {
                column[(size_t) v] = l.to;
                ++slotsUsingList[l.to];
                releaseList (old);
            }
        }
    }

    for (int key = k0; key <= k1; ++key)
        keyColumn[(size_t) key] = entryFor (columnRemaps, keyColumn[(size_t) key], lastColumn).to;
}
