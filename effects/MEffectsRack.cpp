#include "effects/MEffectsRack.h"

// The units arrive with the effects work; until then every stage stays off and the rack passes
// pair 0 through unchanged.

MEffectsRack::MEffectsRack() = default;
MEffectsRack::~MEffectsRack() = default;

void MEffectsRack::applySettings (const InstrumentSettings&) {}

void MEffectsRack::prepare (double rate) { sampleRate = rate; }

void MEffectsRack::setTempo (float newBpm, int denominator)
{
    bpm = newBpm;
    timeSigDenominator = denominator;
}

void MEffectsRack::processStereoSample (float&, float&) {}
