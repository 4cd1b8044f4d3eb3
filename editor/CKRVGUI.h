#pragma once

// CKRVGUI is the plug-in's editor: it shows the instrument's player panel and listens to every
// widget on it. It owns the panel; it stores no settings of its own.

#include "editor/RFaderDelegate.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

class CKRV;

class CKRVGUI : public juce::AudioProcessorEditor,
                public juce::MidiKeyboardState::Listener,
                public juce::Slider::Listener,
                public juce::Button::Listener,
                public juce::ComboBox::Listener,
                public juce::AsyncUpdater,
                public RFaderDelegate,
                public juce::MessageListener,
                public juce::MultiTimer
{
public:
    explicit CKRVGUI (CKRV& processor);
    ~CKRVGUI() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void handleNoteOn (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;

    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;

    void comboBoxChanged (juce::ComboBox* comboBox) override;

    void handleAsyncUpdate() override;

    void faderValueChanged (RFader* fader, bool isFinal) override;

    void handleMessage (const juce::Message& message) override;

    void timerCallback (int timerId) override;

private:
    CKRV& pluginProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CKRVGUI)
};
