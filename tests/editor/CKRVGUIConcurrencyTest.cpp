// The editor opened and closed over and over while the audio thread renders notes, controllers
// and bends (mirrored to the editor) and a host thread switches programs and restores states.
// Meant for the address sanitizer: an editor object touched after its deletion, or the audio
// thread reaching into an editor, shows there.

#include "editor/CKRVGUI.h"

#include "tests/editor/EditorFixture.h"

#include <gtest/gtest.h>

#include <thread>

using edtest::EditorFixture;

TEST_F (EditorFixture, OpenedAndClosedWhileTheAudioAndAHostThreadRun)
{
    openProcessorWithInstruments();
    const auto savedState = proctest::saveState (*processor);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (32, 64);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop; ++block)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 8);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 97) % 16384), 16);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block + 12) % 24), 32);
            proctest::renderLikeAPluginClient (*processor, buffer, midi);
        }
    });
    std::thread host ([&]
    {
        for (int round = 0; ! stop; ++round)
        {
            if (round % 2 == 0)
                processor->setCurrentProgram ((round / 2) % 2);
            else
                processor->setStateInformation (savedState.getData(), (int) savedState.getSize());
            juce::Thread::yield();
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        auto& e = openEditor();
        proctest::pumpPending();
        if (i % 3 == 0)
        {
            e.refreshAllControls();
            e.timerCallback (CKRVGUI::kMeterTimer); // what was mirrored and requested, then the meters
        }
        proctest::pumpPending();
        editor.reset();
    }

    stop = true;
    audio.join();
    host.join();
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (processor->didLastLoadSucceed());
}
