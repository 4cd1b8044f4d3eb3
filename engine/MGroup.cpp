#include "engine/MGroup.h"

#include "engine/InstrumentSettings.h"
#include "engine/MZone.h"
#include "engine/platform/Platform.h"

MGroup::MGroup() : settings (GroupSettings::makeDefault())
{
}

MGroup::~MGroup()
{
    deleteAllZones();
}

bool MGroup::addZone (MZone* zone)
{
    if (zone == nullptr)
        return false;

    zones.push_back (zone);
    zone->group = this;
    zone->recalculate();

    // The zone joins the end of every cell it covers, which is where a full rebuild from the
    // list would put it: large instruments are built without a rebuild per zone.
    const auto& s = zone->settings;
    zoneMap.insert (zone, s.keyLow, s.keyHigh, s.velocityLow, s.velocityHigh);
    return true;
}

void MGroup::rebuildZoneMap()
{
    zoneMap.clear();
    for (auto* zone : zones)
    {
        const auto& s = zone->settings;
        zoneMap.insert (zone, s.keyLow, s.keyHigh, s.velocityLow, s.velocityHigh);
    }
}

void MGroup::deleteAllZones()
{
    for (auto* zone : zones)
        delete zone;
    zones.clear();
    rebuildZoneMap();
}

bool MGroup::isInRange (uint8_t key, uint8_t velocity) const noexcept
{
    return key >= loadRelaxed (settings.keyLow) && key <= loadRelaxed (settings.keyHigh)
        && velocity >= loadRelaxed (settings.velocityLow) && velocity <= loadRelaxed (settings.velocityHigh);
}

MZone* MGroup::pickZone (uint8_t key, uint8_t velocity) noexcept
{
    if (! isInRange (key, velocity))
        return nullptr;

    const auto cell = zoneMap.cell (key, velocity);
    const unsigned n = (unsigned) cell.size();
    if (n == 0)
        return nullptr;

    const int32_t mode = loadRelaxed (settings.zoneSelection);
    unsigned index;

    if (mode == toInt (ZoneSelection::randomRobin) || mode == toInt (ZoneSelection::totalRandom))
    {
        index = (unsigned) engineRand() % n;

        // Random Robin avoids repeating the last pick; a cell of one zone has nothing else to
        // offer and plays that zone every time.
        if (mode == toInt (ZoneSelection::randomRobin) && n > 1 && index == (unsigned) roundRobinIndex)
            index = (index + 1) % n;
    }
    else
    {
        // One index for the whole group: a note in another cell continues from the last pick.
        index = ((unsigned) roundRobinIndex + 1) % n;
    }

    roundRobinIndex = (int) index;
    return cell[index];
}

MZone* MGroup::nextStackedZone (uint8_t key, uint8_t velocity) noexcept
{
    if (! isInRange (key, velocity))
    {
        stackIndex = 0;
        return nullptr;
    }

    const auto cell = zoneMap.cell (key, velocity);
    if (stackIndex >= 0 && (size_t) stackIndex < cell.size())
        return cell[(size_t) stackIndex++];

    stackIndex = 0;
    return nullptr;
}

void MGroup::recalculate()
{
    for (auto* zone : zones)
        zone->recalculate();
}

void MGroup::setSampleRate (float rate) noexcept
{
    for (auto* zone : zones)
        zone->setSampleRate (rate);
}
