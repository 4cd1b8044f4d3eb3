// The editor open and visible while the audio thread plays the host's notes, controllers and
// bends, switches groups, applies host parameters and restarts: the audio thread allocates
// nothing, locks nothing but the MIDI queue and posts no message, and the editor's own timer
// then shows all of it (keys held, the knob and switch the parameters moved, the meters).

#include "editor/CKRVGUI.h"

#include "editor/EditorControls.h"
#include "editor/RLevelMeter.h"
#include "engine/MGroup.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/EditorTestSupport.h"
#include "tools/make_demo/DemoSkin.h"

#include <gtest/gtest.h>

using edtest::EditorFixture;

namespace
{
constexpr uint32_t kSkinColour = 0xff2b4c6f;

// The demo skin (meters, a volume knob of code 2, effect switches, a keyboard of keys 24 to 103)
// over two groups of a loud constant sample, every effect on.
void writeSkinnedInstrument (const TempFolder& folder)
{
    WavWriter (1, 16, std::vector<int32_t> (44100, 16384)).writeTo (folder.pathOf ("sample.wav"));
    const DemoSkin skin = makeDemoSkin (kSkinColour, "Demo Keys");

    InstrumentSpec spec;
    spec.name = "Skinned";
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 16, 4096);
    spec.settings.instrumentColour = kSkinColour;
    auto& s = spec.settings;
    s.distortionEnabled = s.delayEnabled = s.chorusEnabled = s.reverbEnabled = s.cabinetEnabled = 1;
    spec.image = skin.background;
    spec.layout = skin.layout;
    spec.groups.push_back (InstrumentGroupSpec ("Keys", { plainZone ("sample.wav") }));
    spec.groups.push_back (InstrumentGroupSpec ("Pad", { plainZone ("sample.wav") }));
    folder.writeFile ("Skinned.tvq", encodeInstrument (spec));
}

// The first widget of the list with that control code.
template <typename Widget>
Widget* withCode (const juce::OwnedArray<Widget>& widgets, int code)
{
    for (auto* widget : widgets)
        if (EditorControls::controlCode (*widget) == code)
            return widget;
    return nullptr;
}

juce::RangedAudioParameter* parameterWithId (CKRV& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}
} // namespace

TEST_F (EditorFixture, TheAudioThreadLeavesEverythingForTheEditorsTimer)
{
    writeSkinnedInstrument (folder);
    openProcessorOn (juce::String (folder.getPathUtf8()));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    auto& e = openEditor();
    ASSERT_TRUE (e.isTimerRunning (CKRVGUI::kMeterTimer));

    auto& engine = processor->engine;
    {
        // The second group follows MIDI channel 2, so the host's notes switch it.
        const GroupAccessGate::Scope access (processor->groupAccess);
        ASSERT_TRUE (access.isEntered());
        engine.getGroup (1)->settings.activationMode = toInt (GroupActivation::channel);
        engine.getGroup (1)->settings.activationChannel = 1;
    }
    auto* volumeKnob = withCode (panel().knobs, 2);
    auto* chorusSwitch = withCode (panel().buttons, 202);
    auto* meter = withCode (panel().meters, 1);
    auto* volume = parameterWithId (*processor, "2");
    auto* chorus = parameterWithId (*processor, "202");
    ASSERT_TRUE (volumeKnob != nullptr && chorusSwitch != nullptr && meter != nullptr);
    ASSERT_TRUE (volume != nullptr && chorus != nullptr);
    juce::AudioBuffer<float> buffer (32, 256);
    juce::MidiBuffer midi;
    const auto render = [&] { processor->processBlock (buffer, midi); };
    for (int warmUp = 0; warmUp < 2; ++warmUp)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 40), 100);
        render();
    }

    // The chorus off and the meters at their floor, so that what follows shows.
    chorus->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (proctest::pumpUntil ([&] { return ! chorusSwitch->getToggleState(); }, 10000));
    processor->clearOutputLevels();
    for (auto* each : panel().meters)
        while (each->getLevelDb() >= each->getMinimumDb())
            each->decay();
    const double volumeBefore = volumeKnob->getValue();
    EXPECT_TRUE (edtest::savePicture (e, "editor-before-audio-thread-notifications"));

    const struct
    {
        const char* name;
        std::function<void()> onHostThread;
        std::function<void()> onAudioThread;
    } steps[] = {
        { "a chord, a bend and a controller", [&]
          {
              midi.clear();
              for (int note : { 60, 64, 67 })
                  midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 5);
              midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 30);
              midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 40);
          }, render },
        { "a note on channel 2 switching the second group", [&]
          {
              midi.clear();
              midi.addEvent (juce::MidiMessage::noteOn (2, 72, (juce::uint8) 100), 10);
          }, render },
        { "host parameters", [] {}, [&]
          {
              volume->setValue (0.8f);
              chorus->setValue (1.0f);
          } },
        { "the first block after a reset", [&] { midi.clear(); }, [&] { processor->reset(); render(); } },
        { "held notes", [&] { midi.clear(); }, render },
    };
    for (const auto& step : steps)
    {
        step.onHostThread();
        proctest::expectRealTimeSafe (proctest::runOnAudioThread (*processor, step.onAudioThread), step.name);
    }
    EXPECT_EQ (engine.getDroppedMidiCount(), 0u);

    // The editor's timer (the real one, by itself) shows the notes, the refresh and the levels.
    auto& keys = panel().keyboardState;
    ASSERT_TRUE (proctest::pumpUntil ([&]
    {
        return keys.isNoteOn (1, 60) && keys.isNoteOn (1, 67) && keys.isNoteOn (2, 72)
               && chorusSwitch->getToggleState() && volumeKnob->getValue() != volumeBefore
               && meter->getLevelDb() > meter->getMinimumDb() + 10.0f;
    }, 10000));
    EXPECT_FALSE (keys.isNoteOn (1, 40)) << "released in its own block";
    EXPECT_DOUBLE_EQ (volumeKnob->getValue(), e.getControlValue (nullptr, 2));
    EXPECT_TRUE (edtest::savePicture (e, "editor-after-audio-thread-notifications"));
}
