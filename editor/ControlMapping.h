#pragma once

// ControlMapping turns a panel control's code into reads and writes of the engine: the 0-to-1
// position of a knob or fader for an engine value and the value a position writes back, the
// double-click value of a knob, the index of a combo box and the toggle state of a switch. It
// keeps no state and knows no widget; the editor finds the code and the groups of each widget
// and calls it on the message thread, inside a GroupAccessGate scope whenever groups are passed.

#include <optional>
#include <vector>

class MGroup;
class MInstrument;

namespace ControlMapping
{
// The knob of the pitch-bend position.
constexpr int kPitchBendCode = 9;
// A controller code minus this is the number of the MIDI controller it moves on channel 1.
constexpr int kFirstControllerCode = 200;
// The group switches: release trigger, disabled and active.
constexpr int kReleaseTriggerButton = 100, kDisabledButton = 101, kActiveButton = 102;

// The two decibel scales of the knobs: position 1 is the top (maxDb when it is above 0, else 0)
// and each step of 1 / |maxDb - minDb| is one decibel. Neither clamps.
float normalisedToDecibels (float x, float minDb, float maxDb);
float decibelsToNormalised (float dB, float minDb, float maxDb);

// Position of the engine value behind a knob or fader code; 0 for a code without one, for a group
// code without a group and for a value that is not finite (a damaged instrument may hold NaN).
double getControlValue (const MInstrument& engine, const MGroup* group, int code);
// The knob's double-click value; -1 when it has none.
double getDefaultControlValue (int code);
// Writes position x into the engine for the code (every group of the list for a group code) and
// applies or recalculates as the code needs. A position that is not finite writes nothing.
// Controller codes queue one controller event on MIDI channel 1; codes 328 to 399 would name
// controllers 128 and above, which MIDI does not have, so they queue nothing.
void setControlValue (MInstrument& engine, const std::vector<MGroup*>& groups, int code, double x);

// The item index a combo box with this code shows; nothing for a code the boxes do not map or a
// group code without a group.
std::optional<int> getComboIndex (const MInstrument& engine, const MGroup* group, int code);
// Stores the selected index for the code (every group of the list for a group code).
void setComboIndex (MInstrument& engine, const std::vector<MGroup*>& groups, int code, int index);

// The toggle state a button with this code mirrors; nothing for other codes and for a group code
// without a group.
std::optional<bool> getButtonToggle (const MInstrument& engine, const MGroup* group, int code);
// Writes an effect switch (codes 200 to 204) and applies the settings; false for other codes.
bool setEffectSwitch (MInstrument& engine, int code, bool on);
} // namespace ControlMapping
