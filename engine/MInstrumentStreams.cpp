#include "engine/MInstrument.h"

// The streaming service. A pass announces itself like a render (EnginePass), so that a
// suspension or a structural change waits for it and no pass runs on a paused engine.
// The refills themselves arrive with the streaming thread; until then a pass serves nothing.

void MInstrument::serviceStreams()
{
    EnginePass pass (*this);
    if (! pass.entered())
        return;
}
