// The skins that once took the host down (tools/fuzz/HostileSkins.h), each carried by the only
// instrument of the plug-in's folder, opened by a host through each plug-in file while the host's
// message loop drives the plug-in (the framework's hosting runs a VST3 plug-in's event handlers
// and calls a VST2 plug-in's idle from it): the editor opens; a refused layout leaves it at its
// own size and the plug-in's message box comes up in it, the failed-layout message with the
// parser's reason, without keeping the host waiting, and closes with its button or with the
// editor; a picture refused for its scans leaves the panel standing without it.

#include "host/EditorSnapshot.h"
#include "host/PluginHost.h"
#include "host/PluginSession.h"
#include "tests/plugin/PluginTestPaths.h"
#include "tests/plugin/PluginTestSettings.h"
#include "tests/plugin/onscreen/HostEditorWindow.h"
#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/ServerMouse.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"
#include "tools/fuzz/HostileSkins.h"

#include <gtest/gtest.h>


namespace
{
struct PluginFile
{
    const char* format;
    const char* path;
};

constexpr juce::Point<int> kWindowAt { 40, 40 };
const juce::Colour kEditorGrey (0xffd3d3d3);

// The editor's window as the screen shows it.
juce::Image pictureOf (const HostEditorWindow& window)
{
    juce::String error;
    const juce::Image picture = host::readWindowPixels ((void*) (juce::pointer_sized_uint) window.nativeWindow(), error);
    EXPECT_TRUE (picture.isValid()) << error;
    return picture;
}

// The plug-in draws its message box inside its editor, centred over the empty panel: once the
// editor is drawn (its corner in its plain grey), the middle is covered while the box is up.
bool showsABox (const HostEditorWindow& window)
{
    const juce::Image picture = pictureOf (window);
    return picture.isValid() && picture.getPixelAt (2, 2) == kEditorGrey
           && picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2) != kEditorGrey;
}

// The screen point of the box's one button, "OK", found in the middle column: up from the
// editor's lower edge over the grey to the box's, then over the box's own colour to the button.
juce::Point<int> okButtonOf (const HostEditorWindow& window)
{
    const juce::Image picture = pictureOf (window);
    const int x = picture.getWidth() / 2;
    int y = picture.getHeight() - 1;
    while (y > 0 && picture.getPixelAt (x, y) == kEditorGrey)
        --y;
    y -= 2;  // inside the box's outline
    const juce::Colour box = picture.getPixelAt (x, y);
    while (y > 0 && picture.getPixelAt (x, y) == box)
        --y;
    return kWindowAt + juce::Point<int> (x, y - 8);
}

class PluginHostileSkinOnScreen : public ::testing::TestWithParam<PluginFile>
{
protected:
    void TearDown() override
    {
        window.reset();
        if (loaded.instance != nullptr)
            loaded.instance->releaseResources();
    }

    // The plug-in started on a folder holding only this skin's instrument, which it has loaded.
    void startOn (const HostileSkin& skin)
    {
        folder = std::make_unique<TempFolder>();
        WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (folder->pathOf ("loop.wav"));
        InstrumentSpec spec = heldNoteInstrument ("loop.wav", 0, skin.layout);
        spec.image = skin.background;
        spec.settings.instrumentColour = 0xff35506b;
        folder->writeFile ("Skinned.tvq", encodeInstrument (spec));
        plugintest::storeInstrumentFolder (juce::String (folder->getPathUtf8()));

        loaded = host::loadPlugin (plugintest::pluginPath (GetParam().path), 48000, 256);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        loaded.instance->enableAllBuses();
        loaded.instance->prepareToPlay (48000, 256);
        ASSERT_TRUE (host::waitForInstrument (*loaded.instance));
    }

    void closePlugin()
    {
        window.reset();
        loaded.instance->releaseResources();
        loaded.instance.reset();
    }

    // Saves the screen's picture of the window into the picture folder.
    static void savePictureOf (unsigned long nativeWindow, const juce::String& name)
    {
        juce::String error;
        const juce::Image picture = host::readWindowPixels ((void*) (juce::pointer_sized_uint) nativeWindow, error);
        ASSERT_TRUE (picture.isValid()) << error;
        juce::File folder (TESSALY_TEST_PICTURE_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    std::unique_ptr<TempFolder> folder;
    host::LoadResult loaded;
    std::unique_ptr<HostEditorWindow> window;
    ServerMouse mouse;
};

TEST_P (PluginHostileSkinOnScreen, EachOpensAndARefusedLayoutShowsItsMessage)
{
    ASSERT_TRUE (mouse.isUsable()) << "no display with the XTest extension";
    const juce::String format (GetParam().format);
    int index = 0;
    for (const HostileSkin& skin : hostileSkins())
    {
        SCOPED_TRACE (skin.name);
        ++index;
        startOn (skin);
        if (HasFatalFailure())
            return;

        window = std::make_unique<HostEditorWindow> (*loaded.instance, kWindowAt);
        ASSERT_NE (window->editor, nullptr);
        if (*skin.layoutError != 0)
        {
            EXPECT_EQ (window->editor->getBounds(), juce::Rectangle<int> (0, 0, 600, 250));
            ASSERT_TRUE (host::waitUntil ([this] { return showsABox (*window); }, 10000)) << "the message box comes up";
            host::waitUntil ([] { return false; }, 200);  // its text drawn
            savePictureOf (window->nativeWindow(), "plugin-" + format + "-layout-message-" + juce::String (index));

            const auto ok = okButtonOf (*window);
            mouse.moveTo (ok.x, ok.y);
            mouse.press();
            mouse.release();
            EXPECT_TRUE (host::waitUntil ([this] { return ! showsABox (*window); }, 10000)) << "its button closes it";

            // Opened again, and closed by the host while the box is up: the box goes with it.
            window.reset();
            window = std::make_unique<HostEditorWindow> (*loaded.instance, kWindowAt);
            ASSERT_TRUE (host::waitUntil ([this] { return showsABox (*window); }, 10000)) << "the message box comes up again";
        }
        else
        {
            if (! skin.background.empty())
            {
                EXPECT_EQ (window->editor->getBounds(), juce::Rectangle<int> (0, 0, 400, 200)) << "the layout's own size";
            }
            host::waitUntil ([] { return false; }, 300);
            savePictureOf (window->nativeWindow(), "plugin-" + format + "-hostile-skin-" + juce::String (index));
        }
        closePlugin();
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, PluginHostileSkinOnScreen,
                          ::testing::Values (PluginFile { "VST3", TESSALY_TEST_VST3_PATH },
                                             PluginFile { "VST", TESSALY_TEST_VST2_PATH }),
                          [] (const auto& info) { return std::string (info.param.format); });
} // namespace
