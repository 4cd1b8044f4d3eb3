#include "engine/VoiceRunInputs.h"

#include "engine/InstrumentSettings.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MZone.h"

int outputPairForZone (const MZone* zone, int numChannels)
{
    const MGroup* group = zone != nullptr ? zone->group : nullptr;
    if (group == nullptr)
        return 0;

    // Buses outside 0-15 come only from damaged records; they play on the main pair rather
    // than address channels outside the block.
    const int32_t bus = loadRelaxed (group->settings.outputBus);
    if (bus < 0 || bus >= MInstrument::kMaxOutputPairs)
        return 0;
    const int first = 2 * bus;
    return first + 1 < numChannels ? first : 0;
}
