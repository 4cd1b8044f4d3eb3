#include "engine/ActiveGroupList.h"

#include <algorithm>
#include <utility>

void ActiveGroupList::resize (int groupCount)
{
    if (groupCount <= 0)
    {
        stamps.reset();
        capacity = 0;
        count = 0;
        ordered = {};
        orderedStamps = {};
        return;
    }

    // Grown geometrically: a load appends its groups one by one, and copying every stamp for
    // each of them made loads of many groups take quadratic time.
    const auto wanted = (size_t) groupCount;
    if (wanted > capacity)
    {
        const size_t newCapacity = std::max (wanted, 2 * capacity);
        auto newStamps = std::make_unique<std::atomic<uint64_t>[]> (newCapacity);
        for (size_t i = 0; i < (size_t) count; ++i)
            newStamps[i].store (stamps[i].load());
        stamps = std::move (newStamps);
        capacity = newCapacity;
        ordered.resize (newCapacity, nullptr);
        orderedStamps.resize (newCapacity, 0);
    }

    // Entries that come into use hold no stamp of a group deleted before.
    for (size_t i = (size_t) count; i < wanted; ++i)
        stamps[i].store (0);
    count = groupCount;
}

bool ActiveGroupList::activate (int index, int32_t& activeFlag) noexcept
{
    std::atomic<uint64_t>& stamp = stamps[(size_t) index];
    if (stamp.load() != 0)
        return false;

    uint64_t expected = 0;
    if (! stamp.compare_exchange_strong (expected, nextStamp.fetch_add (1)))
        return false; // another thread activated it meanwhile

    syncFlag (index, activeFlag);
    return true;
}

bool ActiveGroupList::deactivate (int index, int32_t& activeFlag) noexcept
{
    if (stamps[(size_t) index].exchange (0) == 0)
        return false;

    syncFlag (index, activeFlag);
    return true;
}

void ActiveGroupList::syncFlag (int index, int32_t& activeFlag) const noexcept
{
    // Another thread may change the membership between our look and our write; whoever writes a
    // value the stamp no longer agrees with sees that on the second look and writes again, so
    // the last write always matches the list.
    const std::atomic<uint64_t>& stamp = stamps[(size_t) index];
    std::atomic_ref<int32_t> flag (activeFlag);
    for (;;)
    {
        const bool isActiveNow = stamp.load() != 0;
        flag.store (isActiveNow ? 1 : 0); // sequentially consistent, like the stamp operations
        if ((stamp.load() != 0) == isActiveNow)
            return;
    }
}

bool ActiveGroupList::isActive (int index) const noexcept
{
    return index >= 0 && index < count && stamps[(size_t) index].load() != 0;
}

int ActiveGroupList::countActive() const noexcept
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (stamps[(size_t) i].load() != 0)
            ++n;
    return n;
}

int ActiveGroupList::collectInOrder (const std::vector<MGroup*>& groups) noexcept
{
    // Insertion sort by activation stamp: the list is short and nearly always already in order.
    int n = 0;
    const int limit = std::min ((int) groups.size(), count);
    for (int i = 0; i < limit; ++i)
    {
        const uint64_t stamp = stamps[(size_t) i].load (std::memory_order_relaxed);
        if (stamp == 0)
            continue;

        int j = n++;
        while (j > 0 && orderedStamps[(size_t) j - 1] > stamp)
        {
            orderedStamps[(size_t) j] = orderedStamps[(size_t) j - 1];
            ordered[(size_t) j] = ordered[(size_t) j - 1];
            --j;
        }
        orderedStamps[(size_t) j] = stamp;
        ordered[(size_t) j] = groups[(size_t) i];
    }
    return n;
}

std::vector<MGroup*> ActiveGroupList::activeInOrder (const std::vector<MGroup*>& groups) const
{
    std::vector<std::pair<uint64_t, MGroup*>> stamped;
    const int limit = std::min ((int) groups.size(), count);
    for (int i = 0; i < limit; ++i)
        if (const uint64_t stamp = stamps[(size_t) i].load(); stamp != 0)
            stamped.emplace_back (stamp, groups[(size_t) i]);
    std::sort (stamped.begin(), stamped.end());

    std::vector<MGroup*> result;
    result.reserve (stamped.size());
    for (const auto& entry : stamped)
        result.push_back (entry.second);
    return result;
}
