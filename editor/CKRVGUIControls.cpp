// CKRVGUI: the knobs, faders, combo boxes and switches of the panel, bound to the engine by their
// control code and group mask (the codes themselves are ControlMapping's).

#include "editor/CKRVGUI.h"

#include "editor/CPlayerGUI.h"
#include "editor/ControlMapping.h"
#include "editor/EditorControls.h"
#include "editor/RFader.h"
#include "processor/CKRV.h"
#include "processor/ControlCodes.h"

// Reads the engine through ControlMapping for the widget's control code; a widget without a code
// reads as 0.
double CKRVGUI::getControlValue (MGroup* group, const juce::var& controlId)
{
    const auto code = EditorControls::controlCode (controlId);
    return code.has_value() ? ControlMapping::getControlValue (pluginProcessor.engine, group, *code) : 0.0;
}

// A widget without a code gives -1, which refreshKnobsAndFaders takes as no default, so
// alt-double-click is turned off for such a knob.
double CKRVGUI::getDefaultControlValue (const juce::var& controlId)
{
    const auto code = EditorControls::controlCode (controlId);
    return code.has_value() ? ControlMapping::getDefaultControlValue (*code) : -1.0;
}

// Writes x to every group in groups; a widget without a control code writes nothing.
void CKRVGUI::setControlValue (const std::vector<MGroup*>& groups, const juce::var& controlId, double x)
{
    if (const auto code = EditorControls::controlCode (controlId))
        ControlMapping::setControlValue (pluginProcessor.engine, groups, *code, x);
}

void CKRVGUI::sliderValueChanged (juce::Slider* knob)
{
    if (knob == nullptr)
        return;
    // The engine's groups are touched only while the gate is entered; when the scope cannot enter,
    // the move is dropped and the knob shows a value the engine does not have until a later
    // refresh or move.
    const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
    if (access.isEntered())
        setControlValue (getGroupsForMask (maskOf (*knob)), EditorControls::controlIdOf (*knob), knob->getValue());
}

// Nothing to do when a drag ends: sliderValueChanged has already written each step.
void CKRVGUI::sliderDragEnded (juce::Slider*) {}

void CKRVGUI::faderValueChanged (RFader* fader, bool)
{
    // Every step of a drag writes the engine, not only the last.
    if (fader == nullptr)
        return;
    const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
    if (access.isEntered())
        setControlValue (getGroupsForMask (maskOf (*fader)), EditorControls::controlIdOf (*fader),
                         (double) fader->getValue());
}

void CKRVGUI::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr)
        return;
    // Sends the selected item's index, not its item ID, which fillComboItems sets one higher;
    // nothing selected gives -1, which is passed on as it is.
    const auto code = EditorControls::controlCode (*box);
    const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
    if (code.has_value() && access.isEntered())
        ControlMapping::setComboIndex (pluginProcessor.engine, getGroupsForMask (maskOf (*box)), *code,
                                       box->getSelectedItemIndex());
}

// Pulls the engine's values into the panel without notifications, so the listeners above do not
// write them straight back. Each widget shows the first group its mask selects, even where a move
// writes several groups.
void CKRVGUI::refreshKnobsAndFaders()
{
    const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
    if (! access.isEntered())
        return;

    for (auto* knob : playerPanel->knobs)
    {
        const auto& controlId = EditorControls::controlIdOf (*knob);
        auto* group = getFirstGroupForMask (maskOf (*knob));
        const auto code = EditorControls::controlCode (controlId);
        // Only these two codes get the skewed response; other knobs keep whatever skew they
        // already have.
        if (code == toInt (ControlCode::filterCutoff) || code == toInt (ControlCode::glideTime))
            knob->setSkewFactor (kSkewedControlFactor, false);
        knob->setValue (getControlValue (group, controlId), juce::dontSendNotification);
        const double d = getDefaultControlValue (controlId);
        // With the alt key held, a double-click returns the knob to the engine's default; a
        // negative default turns that off.
        knob->setDoubleClickReturnValue (d >= 0.0, d >= 0.0 ? d : 0.0, juce::ModifierKeys::altModifier);
    }

    for (auto* fader : playerPanel->faders)
    {
        auto* group = getFirstGroupForMask (maskOf (*fader));
        // The position read is always finite, so setValue's own comparison, limit and repaint
        // are the whole refresh; without notification the delegate is not called.
        fader->setValue ((float) getControlValue (group, EditorControls::controlIdOf (*fader)), true, false);
    }
}

// The caller holds the scope.
void CKRVGUI::refreshComboBoxes()
{
    // A combo whose code gives no index from the engine keeps its current selection; buttons below
    // follow the same rule.
    for (auto* box : playerPanel->comboBoxes)
        if (const auto code = EditorControls::controlCode (*box))
            if (const auto index = ControlMapping::getComboIndex (pluginProcessor.engine, getFirstGroupForMask (maskOf (*box)), *code))
                box->setSelectedItemIndex (*index, juce::dontSendNotification);
}

// The caller holds the scope.
void CKRVGUI::refreshButtons()
{
    for (auto* button : playerPanel->buttons)
        if (const auto code = EditorControls::controlCode (*button))
            if (const auto on = ControlMapping::getButtonToggle (pluginProcessor.engine, getFirstGroupForMask (maskOf (*button)), *code))
                button->setToggleState (*on, juce::dontSendNotification);
}
