// The demo instrument as a musician meets it in the editor: both layers play when it loads, and
// the panel's KEYS and PAD switches choose which of them do. What sounds is read from the
// processor's outputs: the keys on output 1, the pad on output 2.

#include "editor/EditorControls.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/EditorTestSupport.h"

#include <cmath>

namespace
{
struct Loudness
{
    float keys = 0, pad = 0;  // RMS of output 1 and output 2 (left channels)
};

struct DemoInstrumentInTheEditor : edtest::EditorFixture
{
    void SetUp() override
    {
        juce::ChildProcess makeDemo;
        ASSERT_TRUE (makeDemo.start (juce::StringArray { TESSALY_TEST_MAKE_DEMO, juce::String (folder.getPathUtf8()) }));
        ASSERT_TRUE (makeDemo.waitForProcessToFinish (120000));
        ASSERT_EQ (makeDemo.getExitCode(), 0u);
        openProcessorOn (juce::String (folder.getPathUtf8()));
        ASSERT_TRUE (proctest::drainLoads (*processor, 60000));
        // The first program: the variant that holds its samples in memory, so nothing streams.
        ASSERT_TRUE (processor->getCurrentInstrumentPath().endsWith ("Demo Keys Embedded.tvq"));
        openEditor();
    }

    // The group switch of the panel that selects the groups of mask ("1": Keys, "2": Pad).
    juce::Button& groupSwitch (const juce::String& mask)
    {
        for (auto* button : panel().buttons)
            if (EditorControls::controlCode (*button) == 102 && EditorControls::groupMask (*button) == mask)
                return *button;
        ADD_FAILURE() << "no group switch with mask " << mask;
        return *panel().buttons[0];
    }

    // What a click on a toggling button does: the state flips and the editor hears of it.
    static void click (juce::Button& button)
    {
        button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
        proctest::pumpPending();
    }

    // Renders blocks of 64 samples for seconds, the first with the events; the RMS of both
    // outputs over the whole run.
    Loudness render (double seconds, const juce::MidiBuffer& events = {})
    {
        juce::AudioBuffer<float> buffer (32, 64);
        double keys = 0, pad = 0;
        const int blocks = (int) (seconds * 44100.0 / 64);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi = events;
            buffer.clear();
            proctest::renderLikeAPluginClient (*processor, buffer, midi);
            for (int i = 0; i < 64; ++i)
            {
                keys += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                pad += (double) buffer.getSample (2, i) * buffer.getSample (2, i);
            }
        }
        const double n = blocks * 64.0;
        return { (float) std::sqrt (keys / n), (float) std::sqrt (pad / n) };
    }

    // Middle C held for half a second; then released and rendered until both outputs are silent
    // again (release and reverb tails), so that the next note starts from silence.
    Loudness playNote()
    {
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        const Loudness held = render (0.5, on);
        render (0.1, off);
        for (int i = 0; i < 100; ++i)
            if (const Loudness tail = render (0.1); tail.keys < 1.0e-5f && tail.pad < 1.0e-5f)
                break;
        return held;
    }
};

TEST_F (DemoInstrumentInTheEditor, GroupSwitchesChooseTheLayersThatPlay)
{
    constexpr float audible = 1.0e-3f, silent = 1.0e-5f;
    juce::Button& keys = groupSwitch ("1");
    juce::Button& pad = groupSwitch ("2");
    ASSERT_TRUE (keys.getToggleState() && pad.getToggleState()) << "both layers are on when it loads";

    const Loudness both = playNote();
    EXPECT_GT (both.keys, audible);
    EXPECT_GT (both.pad, audible);

    click (keys);
    const Loudness padAlone = playNote();
    EXPECT_LT (padAlone.keys, silent) << "KEYS off silences the keys, also after the note";
    EXPECT_GT (padAlone.pad, audible);
    EXPECT_FALSE (keys.getToggleState());
    EXPECT_TRUE (edtest::savePicture (*editor, "editor-demo-keys-switched-off"));

    click (keys);
    click (pad);
    const Loudness keysAlone = playNote();
    EXPECT_GT (keysAlone.keys, audible);
    EXPECT_LT (keysAlone.pad, silent) << "PAD off silences the pad";
}
} // namespace
