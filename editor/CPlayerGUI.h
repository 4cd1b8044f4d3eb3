#pragma once

// CPlayerGUI is the instrument's skinned player panel: the knobs, faders, buttons, combo boxes,
// labels, meters and keyboards of the instrument's layout text over its background picture. It
// owns those widgets and the layout's decoded images, and stores each widget's layout settings
// as the widget's component properties "1" to "11" (and the colour attributes' numbers); it gives
// them no meaning beyond a combo box's items and a keyboard's channel (the editor reads them).
// It never changes the instrument. Message thread only: the editor feeds keyboardState there with
// the host's notes that the processor mirrors to it, so the audio thread never touches the panel.

#include "editor/CPlayerKeyboard.h"
#include "editor/RFader.h"
#include "editor/RLevelMeter.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

class CKRVGUI;
class MInstrument;
class UserDialogs;

// The panel's bounds on what a layout may ask for.
constexpr int kMaxPanelSide = 4096;
constexpr int kMaxWidgetCoordinate = 16384;
constexpr int kMaxLayoutWidgets = 10000;
constexpr int kMaxLayoutImages = 4096;

class CPlayerGUI : public juce::Component
{
public:
    // Where message boxes go: asked anew for each box, so the editor's dialogs may be replaced.
    // Null (or a null answer) drops the box.
    using DialogsProvider = std::function<UserDialogs*()>;

    // Registers editor (when given) as a listener of keyboardState. The panel is 0 x 0 until the
    // first layout succeeds.
    CPlayerGUI (MInstrument* instrument, CKRVGUI* editor, DialogsProvider dialogs = {});
    ~CPlayerGUI() override;

    // Message thread. Rebuilds the panel from the instrument's background and layout text; the
    // caller keeps the instrument from being rewritten meanwhile (the editor holds the group
    // access gate). Every widget and image of the previous layout is gone first.
    void loadLayout();
    // Message thread. Empties the panel as it is before its first layout: no widget, no picture,
    // 0 x 0. The editor shows it so while its processor has no instrument loaded.
    void clearLayout();

    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The first layout image whose "path" has the integer value number; null without one.
    juce::Image findImage (int number) const;

    juce::MidiKeyboardState keyboardState;
    juce::OwnedArray<CPlayerKeyboard> keyboards;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::ComboBox> comboBoxes;
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<RFader> faders;
    juce::OwnedArray<RLevelMeter> meters;
    juce::Array<juce::Image> layoutImages;
    juce::Array<juce::Component*> allWidgets;
    juce::Image backgroundImage;
    juce::String website;

private:
    void purgeUnusedImages();
    void clearWidgets();
    void readImagesBlock (const juce::XmlElement& block, int64_t& pixelBudget);
    void showMessage (const juce::String& title, const juce::String& message);

    // Widget creation and the property steps, in the order loadLayout applies them.
    juce::Component* createWidget (const juce::XmlElement& element);
    void applyBounds (juce::Component& widget, const juce::XmlElement& element, int defaultWidth, int defaultHeight);
    void applyJustification (juce::Component& widget, const juce::XmlElement& element);
    void applyFont (juce::Component& widget, const juce::XmlElement& element);
    void applyRange (juce::Component& widget, const juce::XmlElement& element);
    void applyNoteNumber (juce::Component& widget, const juce::XmlElement& element);
    void applyColours (juce::Component& widget, const juce::XmlElement& element);
    void applyText (juce::Component& widget, const juce::XmlElement& element);
    void applyOption (juce::Component& widget, const juce::XmlElement& element);
    void applyControlId (juce::Component& widget, const juce::XmlElement& element);
    void applyFrameCount (juce::Component& widget, const juce::XmlElement& element);
    void fillComboItems (juce::ComboBox& combo, const juce::XmlElement& element);

    MInstrument* const instrument;
    CKRVGUI* const editor;
    const DialogsProvider dialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPlayerGUI)
};
