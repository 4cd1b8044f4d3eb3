// The skins that once took the host down (tools/fuzz/HostileSkins.h), each carried by an
// instrument and opened in a real editor on its processor: the editor opens; a refused layout
// leaves the panel without widgets and the editor at its own size, and the message goes out with
// the parser's reason; a picture refused for its scans leaves the panel standing without it.

#include "tests/editor/EditorFixture.h"
#include "tests/editor/EditorTestSupport.h"
#include "tools/fuzz/HostileSkins.h"

#include <gtest/gtest.h>

namespace
{
class HostileSkinEditorTest : public edtest::EditorFixture
{
protected:
    // An instrument of one group carrying the skin, alone in a folder of its own.
    juce::String writeSkinnedInstrument (const TempFolder& into, const HostileSkin& skin)
    {
        WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (into.pathOf ("sample.wav"));
        InstrumentSpec spec;
        spec.name = "Skinned";
        spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
        spec.settings.instrumentColour = 0xff35506b;
        spec.layout = skin.layout;
        spec.image = skin.background;
        spec.groups.push_back (InstrumentGroupSpec ("Keys", { plainZone ("sample.wav") }));
        into.writeFile ("Skinned.tvq", encodeInstrument (spec));
        return into.getPathUtf8();
    }
};
} // namespace

TEST_F (HostileSkinEditorTest, EachOpensAndTellsWhatItRefused)
{
    int index = 0;
    for (const HostileSkin& skin : hostileSkins())
    {
        SCOPED_TRACE (skin.name);
        TempFolder caseFolder;
        openProcessorOn (writeSkinnedInstrument (caseFolder, skin));
        ASSERT_TRUE (proctest::drainLoads (*processor));
        ASSERT_TRUE (processor->didLastLoadSucceed());

        openEditor();
        const bool refused = *skin.layoutError != 0;
        if (refused)
        {
            EXPECT_EQ (dialogs->messageTitles, juce::StringArray ("Layout XML Format Error"));
            EXPECT_EQ (dialogs->messages, juce::StringArray (skin.layoutError));
            EXPECT_EQ (dialogs->messageStyles, juce::Array<UserDialogs::BoxStyle> { UserDialogs::BoxStyle::lookAndFeel });
            EXPECT_EQ (panel().allWidgets.size(), 0);
            EXPECT_EQ (panel().getNumChildComponents(), 0);
            EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> ());
            EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
        }
        else
        {
            EXPECT_TRUE (dialogs->messages.isEmpty());
            EXPECT_EQ (editor->getBounds(), panel().getBounds());
        }
        if (! skin.background.empty())
        {
            EXPECT_FALSE (panel().backgroundImage.isValid());
            EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
            EXPECT_EQ (panel().allWidgets.size(), 2);
        }
        EXPECT_TRUE (edtest::savePicture (*editor, "hostile-skin-" + juce::String (++index)));

        editor.reset();
        ASSERT_TRUE (proctest::drainLoads (*processor));
        processor.reset();
    }
}
