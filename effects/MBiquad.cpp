#include "effects/MBiquad.h"

void MBiquad::design (int newType, double frequencyHz, double sampleRate, double newQ, double newGainDb) noexcept
{
    frequency = (float) frequencyHz;
    q = (float) newQ;
    gainDb = (float) newGainDb;
    type = newType;

    // Types other than 0 and 1 map to a value the designer answers with a pass-through.
    const auto designType = (newType == 0 || newType == 1) ? static_cast<BiquadType> (newType)
                                                           : static_cast<BiquadType> (-1);
    computeBiquadCoefficients (section, designType, frequencyHz, sampleRate, newQ, newGainDb);
}
