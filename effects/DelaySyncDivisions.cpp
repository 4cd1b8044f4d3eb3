#include "effects/EffectTables.h"

// Whole, half, quarter ... sixty-fourth notes (1 - 7), then their triplets from the half note down
// (8 - 13); a division d makes the delay d times shorter than a whole note.
const float kDelaySyncDivisions[kDelaySyncDivisionCount] = {
    0.0f,
    1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f,
    3.0f, 6.0f, 12.0f, 24.0f, 48.0f, 96.0f,
};
