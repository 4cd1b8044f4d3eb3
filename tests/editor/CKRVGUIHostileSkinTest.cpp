// The skins that once took the host down (tools/fuzz/HostileSkins.h), each carried by an
// instrument and opened in a real editor on its processor: the editor opens; a refused layout
// leaves the panel without widgets and the editor at its own size, and the message goes out with
// the parser's reason; a picture refused for its scans leaves the panel standing without it.

#include "editor/CLookAndFeel.h"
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
            EXPECT_EQ (dialogs->messageOwners, juce::Array<juce::Component*> { editor.get() }) << "the box opens inside the editor";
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

// The box of the framework's dialogs, as a host's user sees it: inside the editor, centred, in
// the plug-in's look, with the parser's reason; its button closes it, and so does closing the
// editor.
TEST_F (HostileSkinEditorTest, TheMessageBoxOpensInsideTheEditorAndGoesWithIt)
{
    const auto refused = hostileSkins()[1];
    ASSERT_NE (*refused.layoutError, 0);
    TempFolder caseFolder;
    openProcessorOn (writeSkinnedInstrument (caseFolder, refused));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    processor->setUserDialogs (makeFrameworkDialogs());

    // The box: the editor's child named after its title, with a button.
    const auto boxIn = [] (juce::Component& editorComponent)
    {
        for (auto* child : editorComponent.getChildren())
            if (child->getName() == "Layout XML Format Error")
                return juce::Component::SafePointer<juce::Component> (child);
        return juce::Component::SafePointer<juce::Component>();
    };
    const auto okButtonOf = [] (juce::Component& box)
    {
        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                return button;
        return (juce::TextButton*) nullptr;
    };
    for (const bool closeTheEditor : { false, true })
    {
        openEditor();
        EXPECT_EQ (boxIn (*editor), nullptr) << "posted, not opened while the editor is built";
        ASSERT_TRUE (proctest::pumpUntil ([&] { return boxIn (*editor) != nullptr; }, 10000));
        const auto box = boxIn (*editor);
        EXPECT_FALSE (box->isOnDesktop());
        EXPECT_TRUE (box->isVisible());
        EXPECT_EQ (editor->getIndexOfChildComponent (box), editor->getNumChildComponents() - 1) << "above the panel";
        EXPECT_NE (dynamic_cast<CLookAndFeel*> (&box->getLookAndFeel()), nullptr);
        EXPECT_TRUE (editor->getLocalBounds().contains (box->getBounds()));
        EXPECT_LE (std::abs (box->getBounds().getCentreX() - editor->getWidth() / 2), 1);
        auto* ok = okButtonOf (*box);
        ASSERT_NE (ok, nullptr);
        EXPECT_EQ (ok->getButtonText(), "OK");
        EXPECT_TRUE (edtest::savePicture (*editor, "editor-layout-message-box"));

        if (closeTheEditor)
        {
            editor.reset();
            EXPECT_EQ (box, nullptr) << "gone with the editor";
        }
        else
        {
            ok->triggerClick();
            EXPECT_TRUE (proctest::pumpUntil ([&] { return box == nullptr; }, 10000)) << "closed by its button";
            editor.reset();
        }
    }
}
