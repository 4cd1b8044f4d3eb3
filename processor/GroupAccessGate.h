#pragma once

// GroupAccessGate keeps short-lived users of the engine's group list (host parameters, state
// saves, the editor) away from an instrument load that deletes and rebuilds that list: users
// enter with GroupAccessGate::Scope and are turned away while a load holds a ClosedScope. It
// guards nothing else and owns nothing. Entering is lock-free, so the audio thread may use it
// (host parameters can arrive there).

#include "engine/SpinGate.h"

class GroupAccessGate : public SpinGate
{
};
