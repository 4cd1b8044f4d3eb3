#pragma once

// MGroup is one group of an instrument: its settings record, its name, the zones it owns and the
// key/velocity map through which note dispatch finds them, with the zone selection modes. It
// does not start voices or decide whether it is active; the engine does both.

#include "engine/GroupSettings.h"
#include "engine/ZoneMap.h"

#include <cstdint>
#include <string>
#include <vector>

class MZone;

class MGroup
{
public:
    // Default settings (GroupSettings::makeDefault), no name, no zones, empty map.
    // allocates: message or loading thread
    MGroup();
    // Deletes every zone (deleteAllZones).
    ~MGroup();

    MGroup (const MGroup&) = delete;
    MGroup& operator= (const MGroup&) = delete;

    // Takes ownership of zone, sets its group, recalculates it and enters it into the map.
    // False (and nothing changes) for a null zone.
    // allocates: loading thread only, while the engine is suspended
    bool addZone (MZone* zone);

    // Rebuilds every cell of the map from the zone list.
    // allocates: loading thread only, while the engine is suspended
    void rebuildZoneMap();

    // Deletes every zone with its sound file and sample memory, then empties the list and the
    // map. No voice may play them any more (the engine stops its voices first).
    void deleteAllZones();

    // audio thread: one zone of the cell for modes Round Robin, Random Robin and Total Random
    // (Stack is served like Round Robin); null outside the group's key or velocity range and
    // for an empty cell.
    MZone* pickZone (uint8_t key, uint8_t velocity) noexcept;

    // audio thread: the next zone of the cell for mode Stack; the caller loops until null, which
    // also rewinds the walk for the next note.
    MZone* nextStackedZone (uint8_t key, uint8_t velocity) noexcept;

    // MZone::recalculate for every zone, in order: after any change of the group's scales,
    // volume or pan, and after a sample-rate change.
    void recalculate();
    // MZone::setSampleRate for every zone (no recalculation).
    void setSampleRate (float rate) noexcept;

    int getNumZones() const noexcept { return (int) zones.size(); }
    MZone* getZone (int index) const noexcept
    {
        return index >= 0 && index < (int) zones.size() ? zones[(size_t) index] : nullptr;
    }
    const ZoneMap& getZoneMap() const noexcept { return zoneMap; }

    GroupSettings settings;
    std::string name;
    std::vector<MZone*> zones;   // owned, in the order they were added
    int roundRobinIndex = 0;     // cell index of the last pick, shared by all cells
    int stackIndex = 0;          // position of the Stack walk in its cell

private:
    bool isInRange (uint8_t key, uint8_t velocity) const noexcept;

    ZoneMap zoneMap;
};
