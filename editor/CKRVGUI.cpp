#include "editor/CKRVGUI.h"

#include "processor/CKRV.h"

CKRVGUI::CKRVGUI (CKRV& processor) : juce::AudioProcessorEditor (processor), pluginProcessor (processor)
{
    setSize (600, 250);
}

CKRVGUI::~CKRVGUI() = default;

void CKRVGUI::mouseDown (const juce::MouseEvent&) {}
void CKRVGUI::mouseDoubleClick (const juce::MouseEvent&) {}
void CKRVGUI::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xffd3d3d3)); }

void CKRVGUI::handleNoteOn (juce::MidiKeyboardState*, int, int, float) {}
void CKRVGUI::handleNoteOff (juce::MidiKeyboardState*, int, int, float) {}

void CKRVGUI::sliderValueChanged (juce::Slider*) {}
void CKRVGUI::sliderDragEnded (juce::Slider*) {}

void CKRVGUI::buttonClicked (juce::Button*) {}
void CKRVGUI::buttonStateChanged (juce::Button*) {}

void CKRVGUI::comboBoxChanged (juce::ComboBox*) {}

void CKRVGUI::handleAsyncUpdate() {}

void CKRVGUI::faderValueChanged (RFader*, bool) {}

void CKRVGUI::handleMessage (const juce::Message&) {}

void CKRVGUI::timerCallback (int) {}
