#include "editor/CKRVGUI.h"

#include "editor/CLoadingComponent.h"
#include "editor/CPlayerGUI.h"
#include "editor/ControlMapping.h"
#include "editor/EditorControls.h"
#include "editor/LayoutText.h"
#include "editor/RLevelMeter.h"
#include "engine/MGroup.h"
#include "processor/CKRV.h"
#include "processor/Utf8Text.h"
#include "processor/WindowManagerAtoms.h"

namespace
{
constexpr int kInitialWidth = 600, kInitialHeight = 250;
constexpr int kPromptLabelBottomMargin = 60;
constexpr int kPromptButtonWidth = 150, kPromptButtonHeight = 30;
constexpr int kNoteButtonVelocity = 100;

// Button control ids; the group switches (100 to 102) are ControlMapping's.
enum ButtonCode
{
    instrumentMenuButton = 1,
    groupMenuButton = 2,
    loadInstrumentButton = 3,
    previousInstrumentButton = 4,
    nextInstrumentButton = 5,
    previousGroupButton = 6,
    nextGroupButton = 7,
    allNotesOffButton = 9,
    noteButton = 10,
    websiteButton = 11,
};

enum LabelCode
{
    instrumentLabel = 1,
    groupLabel = 2,
    activeGroupsLabel = 3,
};

// The name a note button carries while the editor itself sets its state.
const juce::String kReflectingName = "reflecting";
const juce::Identifier kWasDownProperty = "wasDown";

// The folder prompt: a label over a button, both owned with it.
class FolderPrompt : public juce::Component
{
public:
    explicit FolderPrompt (std::function<void()> onChoose)
    {
        label.setText ("Cannot find any instruments.", juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
        button.setButtonText ("Choose folder...");
        button.onClick = std::move (onChoose);
        addAndMakeVisible (button);
    }

    void resized() override
    {
        label.setBounds (0, 0, getWidth(), getHeight() - kPromptLabelBottomMargin);
        button.setSize (kPromptButtonWidth, kPromptButtonHeight);
        button.setCentrePosition (getLocalBounds().getCentre());
    }

private:
    juce::Label label;
    juce::TextButton button;
};
} // namespace

// ---- Construction ---------------------------------------------------------------------------------

CKRVGUI::CKRVGUI (CKRV& processor)
    : juce::AudioProcessorEditor (processor),
      pluginProcessor (processor),
      editorDialogs (processor, *this, [this] (int groupIndex) { selectGroupExclusively (groupIndex); })
{
    setSize (kInitialWidth, kInitialHeight);

    playerPanel = std::make_unique<CPlayerGUI> (&processor.engine, this,
                                                [this] { return &pluginProcessor.getUserDialogs(); });
    addAndMakeVisible (*playerPanel);

    if (processor.getInstrumentFiles().isEmpty())
    {
        noInstrumentPanel = std::make_unique<FolderPrompt> ([this] { chooseInstrumentFolder(); });
        noInstrumentPanel->setBounds (0, 0, kInitialWidth, kInitialHeight);
        addAndMakeVisible (*noInstrumentPanel);
        playerPanel->setVisible (false);
    }

    loadingOverlay = std::make_unique<CLoadingComponent>();

    // Attached before the load status is read: a load that ends from here on reaches this editor
    // (a second instrumentLoaded is harmless), so none is missed.
    processor.editorBridge.attach (*this);
    processor.editorBridge.setEditorVisible (isVisible());
    // Also while the folder prompt or the overlay shows: notifications wait for it.
    startTimer (kMeterTimer, kMeterPeriodMs);

    if (processor.isLoading())
        showOverlayIfLoading();
    else if (processor.getCurrentInstrumentPath().isNotEmpty())
        instrumentLoaded();

    if (! processor.didLastLoadSucceed())
    {
        // Ignored by the processor when nothing was ever loaded (the path is empty).
        const juce::ScopedValueSetter<bool> quietly (reRequesting, true);
        processor.selectInstrument (-1, processor.getCurrentInstrumentPath(), {}, false);
    }
}

CKRVGUI::~CKRVGUI()
{
    // First, so that nothing the processor posts from now on reaches this editor.
    pluginProcessor.editorBridge.detach (*this);
    // While the panel still listens: its held notes end through the engine like any release.
    const bool heldByMouse = isHeldByMouse();
    releaseHeldNotes();
    playerPanel->keyboardState.removeListener (this);
    stopTimer (kMeterTimer);
    stopTimer (kOverlayTimer);

    loadingOverlay.reset();
    noInstrumentPanel.reset();
    playerPanel.reset();

    if (heldByMouse)
        forgetHeldMouseButton();
}

void CKRVGUI::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xffd3d3d3)); }

void CKRVGUI::visibilityChanged()
{
    pluginProcessor.editorBridge.setEditorVisible (isVisible());
    if (! isVisible())
        releaseHeldNotes();
}

// ---- Held notes and the mouse --------------------------------------------------------------------

void CKRVGUI::releaseHeldNotes()
{
    for (auto* keyboard : playerPanel->keyboards)
        keyboard->releaseHeldKeys();

    // A note button the mouse holds sends its note-off as its state changes (buttonStateChanged);
    // one shown pressed for a host note only stops showing it.
    for (auto* button : playerPanel->buttons)
        if (button->getState() == juce::Button::buttonDown && EditorControls::controlCode (*button) == noteButton
            && ! button->getClickingTogglesState())
            button->setState (juce::Button::buttonNormal);

    // What is left pressed are the host's notes: their note-offs are not mirrored while hidden.
    const juce::ScopedValueSetter<bool> alreadyQueued (feedingKeyboard, true);
    playerPanel->keyboardState.allNotesOff (0);
}

bool CKRVGUI::isHeldByMouse() const
{
    // During a drag the framework keeps the component the press began on as the one under the mouse.
    const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto* pressed = mouse.getComponentUnderMouse();
    return mouse.isDragging() && pressed != nullptr && (pressed == this || isParentOf (pressed));
}

void CKRVGUI::forgetHeldMouseButton()
{
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (mouse.getScreenPosition()),
                            juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

// ---- Loading --------------------------------------------------------------------------------------

void CKRVGUI::showOverlayIfLoading()
{
    if (! pluginProcessor.isLoading())
        return;
    if (loadingOverlay->getParentComponent() != this)
        addChildComponent (*loadingOverlay);
    loadingOverlay->setBounds (getLocalBounds());
    loadingOverlay->setVisible (true);
    loadingOverlay->toFront (false);
}

void CKRVGUI::setLoadingColour (uint32_t argb)
{
    if (! reRequesting)
        loadingOverlay->setThemeColour (juce::Colour (argb));
}

void CKRVGUI::showLoadingOverlay (int delayMs)
{
    if (reRequesting)
        return;
    if (delayMs == 0)
    {
        showOverlayIfLoading();
        return;
    }
    stopTimer (kOverlayTimer);
    startTimer (kOverlayTimer, delayMs);
}

void CKRVGUI::hideLoadingOverlay()
{
    loadingOverlay->setVisible (false);
    stopTimer (kOverlayTimer);
}

void CKRVGUI::setLoadProgress (float fraction) { loadingOverlay->progress = (double) fraction; }

void CKRVGUI::instrumentLoaded()
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool hasInstrument = false;
    {
        // A load that starts meanwhile rebuilds the layout again and calls this once more.
        const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
        if (! access.isEntered())
            return;
        maskCache.clear();
        // A load that failed after it had begun to replace the instrument leaves the processor
        // with none, and the engine with no group: the editor then shows what it shows before
        // the first instrument loads, not the controls of an instrument that is gone.
        hasInstrument = pluginProcessor.getCurrentInstrumentPath().isNotEmpty();
        if (hasInstrument)
            playerPanel->loadLayout();
        else
            playerPanel->clearLayout();
    }

    if (! hasInstrument)
        setSize (kInitialWidth, kInitialHeight);
    // A layout that failed leaves the panel without a size; the editor then keeps its own.
    else if (playerPanel->getWidth() > 0 && playerPanel->getHeight() > 0)
        setSize (playerPanel->getWidth(), playerPanel->getHeight());
    refreshAllControls();
    setResizable (false, false);

    // The folder prompt stays until an instrument loads.
    if (hasInstrument)
    {
        playerPanel->setVisible (true);
        if (noInstrumentPanel != nullptr)
            noInstrumentPanel->setVisible (false);
    }
    if (loadingOverlay->isVisible())
        loadingOverlay->setBounds (getLocalBounds());
}

void CKRVGUI::timerCallback (int timerId)
{
    if (timerId == kMeterTimer)
    {
        pluginProcessor.editorBridge.deliverPending();
        updateMeters();
    }
    else if (timerId == kOverlayTimer)
    {
        showOverlayIfLoading();
        stopTimer (kOverlayTimer);
    }
}

// ---- Refreshes ------------------------------------------------------------------------------------

void CKRVGUI::refreshControls()
{
    // Dropped, not deferred: the end of the load refreshes everything.
    if (! pluginProcessor.isLoading())
        refreshAllControls();
}

void CKRVGUI::refreshAllControls()
{
    const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
    if (! access.isEntered())
        return;
    refreshKnobsAndFaders();
    refreshComboBoxes();
    refreshButtons();
    refreshInstrumentLabels();
    refreshGroupLabels();
}

// The caller holds the scope.
void CKRVGUI::refreshInstrumentLabels()
{
    const auto name = layoutBytesToText (pluginProcessor.engine.name);
    for (auto* label : playerPanel->labels)
        if (EditorControls::controlCode (*label) == instrumentLabel)
            label->setText (name, juce::dontSendNotification);
}

// The caller holds the scope.
void CKRVGUI::refreshGroupLabels()
{
    auto& engine = pluginProcessor.engine;
    for (auto* label : playerPanel->labels)
    {
        const auto code = EditorControls::controlCode (*label);
        if (code == groupLabel)
        {
            if (engine.getCurrentGroup() == nullptr && engine.getNumGroups() > 0)
                engine.setCurrentGroup (0);
            if (auto* group = engine.getCurrentGroup())
                label->setText (layoutBytesToText (group->name), juce::dontSendNotification);
        }
        else if (code == activeGroupsLabel)
        {
            juce::String names;
            for (int i = 0; i < engine.getNumGroups(); ++i)
                if (auto* group = engine.getGroup (i); group != nullptr && engine.isGroupActive (group))
                    names << fromUtf8Bytes (group->name) << " ";
            label->setText (names, juce::dontSendNotification);
        }
    }
}

float CKRVGUI::meterLevelDb (const CKRV& processor, int controlId)
{
    if (controlId < 1 || controlId > CKRV::kNumOutputLevels)
        return RLevelMeter::kSilenceDb;
    return RLevelMeter::gainToDb (processor.getOutputLevel (controlId - 1));
}

void CKRVGUI::updateMeters()
{
    for (auto* meter : playerPanel->meters)
        meter->setLevel (meterLevelDb (pluginProcessor, EditorControls::controlCode (*meter).value_or (0)));
    pluginProcessor.clearOutputLevels();
}

// ---- Groups ---------------------------------------------------------------------------------------

std::vector<MGroup*> CKRVGUI::getGroupsForMask (const juce::String& maskText)
{
    auto& engine = pluginProcessor.engine;
    std::vector<MGroup*> groups;
    for (const int index : maskCache.selectedGroups (maskText, engine.getNumGroups()))
        if (auto* group = engine.getGroup (index))
            groups.push_back (group);

    if (groups.empty())
        if (auto* current = engine.getCurrentGroup())
            groups.push_back (current);
    return groups;
}

MGroup* CKRVGUI::getFirstGroupForMask (const juce::String& maskText)
{
    const auto groups = getGroupsForMask (maskText);
    return groups.empty() ? nullptr : groups.front();
}

void CKRVGUI::selectGroupExclusively (int groupIndex)
{
    const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
    if (! access.isEntered())
        return;

    auto& engine = pluginProcessor.engine;
    if (groupIndex < 0 || groupIndex >= engine.getNumGroups())
        return;
    auto* group = engine.getGroup (groupIndex);
    if (group == nullptr)
        return;

    engine.deactivateAllGroups();
    engine.activateGroup (group);
    engine.setCurrentGroup (groupIndex);
}

juce::String CKRVGUI::maskOf (const juce::Component& widget) const { return EditorControls::groupMask (widget); }

// ---- Mouse ----------------------------------------------------------------------------------------

void CKRVGUI::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == nullptr)
        return;
    const auto code = EditorControls::controlCode (*e.eventComponent);
    if (code == instrumentLabel)
        showInstrumentMenu();
    else if (code == groupLabel)
        showGroupMenu();
}

void CKRVGUI::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != nullptr && EditorControls::controlCode (*e.eventComponent) == instrumentLabel)
        chooseInstrumentToOpen();
}

void CKRVGUI::showInstrumentMenu() { editorDialogs.showInstrumentMenu(); }
void CKRVGUI::showGroupMenu() { editorDialogs.showGroupMenu(); }
void CKRVGUI::chooseInstrumentFolder() { editorDialogs.chooseInstrumentFolder(); }
void CKRVGUI::chooseInstrumentToOpen() { editorDialogs.openInstrumentFile(); }
void CKRVGUI::chooseInstrumentToLoad() { editorDialogs.loadInstrumentFile(); }

void CKRVGUI::openWebAddress (const juce::String& address)
{
    if (address.isNotEmpty())
        linkOpener.open (address);
}

// ---- Buttons --------------------------------------------------------------------------------------

void CKRVGUI::buttonClicked (juce::Button* button)
{
    if (button == nullptr)
        return;
    const auto& controlId = EditorControls::controlIdOf (*button);
    if (controlId.isString())
    {
        // A text id is a web address; it never acts on the engine.
        openWebAddress (controlId.toString());
        return;
    }
    const auto code = EditorControls::controlCode (*button);
    if (! code.has_value())
        return;

    auto& engine = pluginProcessor.engine;
    switch (*code)
    {
        case instrumentMenuButton: showInstrumentMenu(); break;
        case groupMenuButton: showGroupMenu(); break;
        case loadInstrumentButton: chooseInstrumentToLoad(); break;
        case previousInstrumentButton:
        case nextInstrumentButton:
        {
            const int index = pluginProcessor.getCurrentInstrumentIndex() + (*code == nextInstrumentButton ? 1 : -1);
            pluginProcessor.selectInstrument (index, {}, {}, false);
            break;
        }
        case previousGroupButton:
        case nextGroupButton:
        {
            // One scope for the reading and the choice, so that no load replaces the groups
            // between them. Entering again inside is allowed; a load that shuts the gate
            // meanwhile turns the inner scope away and waits for this one.
            const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
            if (! access.isEntered())
                break;
            selectGroupExclusively (engine.getCurrentGroupIndex() + (*code == nextGroupButton ? 1 : -1));
            break;
        }
        case allNotesOffButton:
            // Does nothing while a load has the engine suspended.
            engine.releaseVoices (false, true);
            break;
        case noteButton:
            if (button->getClickingTogglesState())
            {
                const int note = EditorControls::noteNumber (*button) & 0xFF;
                if (button->getToggleState())
                    engine.enqueueMidi (0x90, 0, note, kNoteButtonVelocity, -1);
                else
                    engine.enqueueMidi (0x80, 0, note, 0, -1);
            }
            break;
        case websiteButton: openWebAddress (playerPanel->website); break;
        case ControlMapping::kReleaseTriggerButton:
        case ControlMapping::kDisabledButton:
        case ControlMapping::kActiveButton:
        {
            const GroupAccessGate::Scope access (pluginProcessor.groupAccess);
            if (! access.isEntered())
                break;
            const bool on = button->getToggleState();
            for (auto* group : getGroupsForMask (maskOf (*button)))
            {
                if (*code == ControlMapping::kReleaseTriggerButton)
                    storeRelaxed (group->settings.releaseTrigger, on ? 1 : 0);
                else if (*code == ControlMapping::kDisabledButton)
                    storeRelaxed (group->settings.disabled, on ? 1 : 0);
                else if (on)
                    engine.activateGroup (group);
                else
                    engine.deactivateGroup (group);
            }
            break;
        }
        default: break;
    }

    if (button->isToggleable())
        ControlMapping::setEffectSwitch (engine, *code, button->getToggleState());
}

void CKRVGUI::buttonStateChanged (juce::Button* button)
{
    if (button == nullptr || EditorControls::controlCode (*button) != noteButton || button->getClickingTogglesState()
        || button->getName() == kReflectingName)
        return;
    const int note = EditorControls::noteNumber (*button);
    if (note < 1 || note > 127)
        return;

    const bool wasDown = button->getProperties().getWithDefault (kWasDownProperty, false);
    const bool isDown = button->getState() == juce::Button::buttonDown;
    if (! isDown && ! wasDown)
        return;

    // One event per press and one per release reach the engine; the keyboard only shows them.
    auto& engine = pluginProcessor.engine;
    const auto message = isDown ? juce::MidiMessage::noteOn (1, note, (juce::uint8) kNoteButtonVelocity)
                                : juce::MidiMessage::noteOff (1, note, (juce::uint8) 0);
    if (isDown)
        engine.enqueueMidi (0x90, 0, note, kNoteButtonVelocity, -1);
    else
        engine.enqueueMidi (0x80, 0, note, 0, -1);
    showOnKeyboard (message);
    button->getProperties().set (kWasDownProperty, isDown);
    postMessage (new CNoteButtonMessage (message));
}

// ---- Notes ----------------------------------------------------------------------------------------

void CKRVGUI::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    if (feedingKeyboard || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    pluginProcessor.engine.enqueueMidi (0x90, midiChannel - 1, midiNoteNumber, (int) (velocity * 127.0f), -1);
}

void CKRVGUI::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (feedingKeyboard || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    pluginProcessor.engine.enqueueMidi (0x80, midiChannel - 1, midiNoteNumber, 0, -1);
}

void CKRVGUI::showOnKeyboard (const juce::MidiMessage& message)
{
    const juce::ScopedValueSetter<bool> alreadyQueued (feedingKeyboard, true);
    playerPanel->keyboardState.processNextMidiEvent (message);
}

void CKRVGUI::mirrorMidi (const juce::MidiMessage& message)
{
    // The host's event already reached the engine in the audio callback.
    showOnKeyboard (message);
    handleMessage (CNoteButtonMessage (message));
}

void CKRVGUI::handleMessage (const juce::Message& message)
{
    const auto* noteMessage = dynamic_cast<const CNoteButtonMessage*> (&message);
    if (noteMessage == nullptr)
        return;
    const auto& midi = noteMessage->message;
    if (midi.getRawDataSize() < 1)
        return;

    const auto* raw = midi.getRawData();
    const int status = raw[0] & 0xF0;
    const int data1 = midi.getRawDataSize() > 1 ? raw[1] : 0;
    const int data2 = midi.getRawDataSize() > 2 ? raw[2] : 0;

    if (status == 0x80 || status == 0x90)
    {
        const bool pressed = status == 0x90 && data2 > 0;
        for (auto* button : playerPanel->buttons)
            if (EditorControls::controlCode (*button) == noteButton && EditorControls::noteNumber (*button) == data1)
            {
                button->setName (kReflectingName);
                button->setState (pressed ? juce::Button::buttonDown : juce::Button::buttonNormal);
                button->setName ({});
            }
    }
    else if (status == 0xB0 || status == 0xE0)
    {
        for (auto* knob : playerPanel->knobs)
        {
            const int code = EditorControls::controlCode (*knob).value_or (0);
            if (status == 0xB0 && code == ControlMapping::kFirstControllerCode + data1)
                knob->setValue ((double) data2 / 127.0, juce::dontSendNotification);
            else if (status == 0xE0 && code == ControlMapping::kPitchBendCode)
                knob->setValue ((double) ((float) (data2 * 128 + data1) / 16383.0f), juce::dontSendNotification);
        }
    }
}

// The processor's factory for its editor; defined here so the processor needs no editor header.
juce::AudioProcessorEditor* CKRV::createEditor()
{
    // The host puts the editor in a window as soon as it has it.
    makeWindowManagerAtomsExist();
    return new CKRVGUI (*this);
}
