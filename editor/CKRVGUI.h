#pragma once

// CKRVGUI is the plug-in's editor: it shows the instrument's player panel, the folder prompt when
// the processor found no instruments, or the loading overlay while an instrument loads. It turns
// the panel's widget events into engine and processor actions, mirrors the host's MIDI on note
// buttons and knobs, drives the meters and rereads every widget when the engine's settings
// change. It owns the panel, the prompt and the overlay; it stores no settings of its own.
//
// Everything here runs on the message thread. The processor reaches it only through its
// EditorBridge (attached in the constructor, detached first in the destructor); the audio thread
// never touches it. What the audio thread and the host's parameter changes report (mirrored
// MIDI, refresh requests) waits in the bridge until timer 1 collects it. Every read of the
// engine's groups, texts or layout happens inside a GroupAccessGate scope and is skipped while a
// load rebuilds them.

#include "editor/EditorDialogs.h"
#include "editor/GroupMask.h"
#include "editor/LinkOpener.h"
#include "editor/RFaderDelegate.h"
#include "processor/EditorBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <vector>

class CKRV;
class CLoadingComponent;
class CPlayerGUI;
class MGroup;
class RFader;

// A MIDI event the editor shows on its note buttons, posted to itself by a note button.
class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage (const juce::MidiMessage& m) : message (m) {}
    const juce::MidiMessage message;
};

class CKRVGUI : public juce::AudioProcessorEditor,
                public juce::MidiKeyboardState::Listener,
                public juce::Slider::Listener,
                public juce::Button::Listener,
                public juce::ComboBox::Listener,
                public RFaderDelegate,
                public juce::MessageListener,
                public juce::MultiTimer,
                public EditorHooks
{
public:
    // Timer 1 runs from construction to destruction, whatever the editor shows: each tick
    // collects the bridge's pending notifications, then polls the meters.
    static constexpr int kMeterTimer = 1, kOverlayTimer = 2;
    static constexpr int kMeterPeriodMs = 50;

    explicit CKRVGUI (CKRV& processor);
    ~CKRVGUI() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    // Tells the processor whether host MIDI is worth mirroring here; hidden, the editor lets go
    // of every note its panel holds.
    void visibilityChanged() override;

    // The panel's keyboard state: notes played on the panel reach the engine here.
    void handleNoteOn (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;

    void sliderValueChanged (juce::Slider* knob) override;
    void sliderDragEnded (juce::Slider* knob) override;
    void buttonClicked (juce::Button* button) override;
    // Momentary note buttons: one note-on at the press, one note-off at the release.
    void buttonStateChanged (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void faderValueChanged (RFader* fader, bool isFinal) override;
    // A CNoteButtonMessage: note buttons show the note, knobs follow controllers and bends.
    void handleMessage (const juce::Message& message) override;
    void timerCallback (int timerId) override;

    // ---- EditorHooks (the processor, through its bridge) ------------------------------------
    void setLoadingColour (uint32_t argb) override;
    // A delay of 0 shows the overlay at once (if still loading); otherwise timer 2 shows it then.
    void showLoadingOverlay (int delayMs) override;
    void hideLoadingOverlay() override;
    void instrumentLoaded() override;
    void setLoadProgress (float fraction) override;
    // Rereads every control, unless a load is running (its end rereads them anyway).
    void refreshControls() override;
    void mirrorMidi (const juce::MidiMessage& message) override;

    // ---- Refreshes ----------------------------------------------------------------------------
    void refreshAllControls();
    void refreshKnobsAndFaders();
    void updateMeters();
    // The level a meter with this control id is offered: the processor's output level n - 1 in
    // decibels for ids 1 to 34 (not below -100), else -100.
    static float meterLevelDb (const CKRV& processor, int controlId);

    // ---- Groups (callers hold a GroupAccessGate scope for the pointers they get) --------------
    // The groups whose bits the mask sets, in group order; the current group alone when it sets
    // none; empty without a current group.
    std::vector<MGroup*> getGroupsForMask (const juce::String& maskText);
    MGroup* getFirstGroupForMask (const juce::String& maskText);
    // Makes the group at index the only active and the current group; nothing out of range.
    void selectGroupExclusively (int groupIndex);

    // ---- Control mapping of one widget ------------------------------------------------------
    double getControlValue (MGroup* group, const juce::var& controlId);
    double getDefaultControlValue (const juce::var& controlId);
    void setControlValue (const std::vector<MGroup*>& groups, const juce::var& controlId, double x);

    // ---- Menus and choosers -----------------------------------------------------------------
    void showInstrumentMenu();
    void showGroupMenu();
    void chooseInstrumentFolder();
    // The "Open Instrument" chooser (a double-click on the instrument label).
    void chooseInstrumentToOpen();
    // The "Load Instrument" chooser (button 3).
    void chooseInstrumentToLoad();

    // ---- For tests and the snapshot command -------------------------------------------------
    CKRV& getProcessor() { return pluginProcessor; }
    CPlayerGUI& getPlayerPanel() { return *playerPanel; }
    CLoadingComponent& getLoadingOverlay() { return *loadingOverlay; }
    // Null unless the processor had no instruments when the editor opened.
    juce::Component* getFolderPrompt() { return noInstrumentPanel.get(); }
    LinkOpener& getLinkOpener() { return linkOpener; }
    EditorDialogs& getEditorDialogs() { return editorDialogs; }

private:
    // Parts of refreshAllControls: the caller holds the GroupAccessGate scope.
    void refreshComboBoxes();
    void refreshButtons();
    void refreshInstrumentLabels();
    void refreshGroupLabels();
    // Shows the overlay over the whole editor if the processor is still loading.
    void showOverlayIfLoading();
    // The widget's group-mask text.
    juce::String maskOf (const juce::Component& widget) const;
    // Feeds the panel's keyboard state without queueing the note a second time.
    void showOnKeyboard (const juce::MidiMessage& message);
    // Releases every note the panel holds (keys of its keyboards, momentary note buttons) through
    // the path that played it, and shows no key or note button pressed any more: neither the
    // mouse button's release nor the host's note-offs reach an editor that is gone or hidden.
    void releaseHeldNotes();
    // True while the mouse holds a button pressed on this editor or one of its children.
    bool isHeldByMouse() const;
    // Reports the held mouse button released to the framework, which would otherwise take the
    // next press (in the next editor) as part of the old drag. Only once no child of this editor
    // is left to receive the release.
    void forgetHeldMouseButton();
    void openWebAddress (const juce::String& address);

    CKRV& pluginProcessor;
    std::unique_ptr<CPlayerGUI> playerPanel;
    std::unique_ptr<CLoadingComponent> loadingOverlay;
    std::unique_ptr<juce::Component> noInstrumentPanel;

    GroupMaskCache maskCache;
    LinkOpener linkOpener;
    // Set while the editor itself feeds the keyboard state (host notes, note buttons): those
    // notes already reach the engine, so handleNoteOn must not queue them again.
    bool feedingKeyboard = false;
    // Set while the constructor asks for the last instrument again: that request neither colours
    // the overlay nor starts timer 2.
    bool reRequesting = false;
    // Last, so that its menus and chooser close first when the editor goes.
    EditorDialogs editorDialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CKRVGUI)
};
