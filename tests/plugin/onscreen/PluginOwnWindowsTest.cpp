// The windows each plug-in file opens on its own, under the framework's hosting with the host's
// message loop driving the plug-in, and the host closing the editor while one is up, then
// unloading the plug-in, a few times over (what went wrong did so about once in eight): the
// "Unable to load" message of a damaged instrument is drawn inside the editor and goes with it;
// the missing-sample question's folder chooser and the editor's "Load Instrument" chooser come up
// in windows of their own, drawn, answering keys; the editor's chooser goes with the editor, the
// processor's question stays and still answers; nothing takes the host down.

#include "host/EditorSnapshot.h"
#include "host/PluginHost.h"
#include "host/PluginSession.h"
#include "tests/plugin/PluginTestPaths.h"
#include "tests/plugin/PluginTestSettings.h"
#include "tests/plugin/onscreen/HostEditorWindow.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowOpeningInstruments.h"

#include <gtest/gtest.h>

// After the test framework: the X headers define None, Bool and Status as macros.
#include "tests/support/ScreenWindows.h"
#include "tests/support/ServerMouse.h"

namespace
{
struct PluginFile
{
    const char* format;
    const char* path;
};

constexpr juce::Point<int> kWindowAt { 40, 40 };
// Rounds of opening a window and closing the editor over it, each with the plug-in loaded anew.
constexpr int kRounds = 3;

class PluginOwnWindowsOnScreen : public ::testing::TestWithParam<PluginFile>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (mouse.isUsable() && screen.isUsable()) << "no display with the XTest extension";
        programs = windowtest::writeWindowOpeningInstruments (folder.getPathUtf8());
        plugintest::storeInstrumentFolder (juce::String (folder.getPathUtf8()));
    }

    void TearDown() override { unload(); }

    // The plug-in loaded, its first program playing, its editor in a window of the host's.
    void start()
    {
        loaded = host::loadPlugin (plugintest::pluginPath (GetParam().path), 48000, 256);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        loaded.instance->enableAllBuses();
        loaded.instance->prepareToPlay (48000, 256);
        ASSERT_TRUE (host::waitForInstrument (*loaded.instance));
        window = std::make_unique<HostEditorWindow> (*loaded.instance, kWindowAt);
        ASSERT_NE (window->editor, nullptr);
        ASSERT_TRUE (host::waitUntil ([this] { return editorPicture().getWidth() == windowtest::kPanelWidth; }, 10000));
        host::waitUntil ([] { return false; }, 300);  // the panel drawn
        panelAlone = editorPicture();
    }

    // The host's way: the editor's window closed, then the plug-in deleted.
    void unload()
    {
        window.reset();
        host::waitUntil ([] { return false; }, 300);
        if (loaded.instance != nullptr)
        {
            loaded.instance->releaseResources();
            loaded.instance.reset();
        }
    }

    juce::Image editorPicture() const
    {
        juce::String error;
        return window == nullptr ? juce::Image()
                                 : host::readWindowPixels ((void*) (juce::pointer_sized_uint) window->nativeWindow(), error);
    }

    // The message is drawn over the middle of the panel.
    bool showsABox() const
    {
        const auto now = editorPicture();
        const int x = windowtest::kPanelWidth / 2, y = windowtest::kPanelHeight / 2;
        return now.isValid() && now.getBounds() == panelAlone.getBounds() && now.getPixelAt (x, y) != panelAlone.getPixelAt (x, y);
    }

    // The box's one button, found in the middle column: up from the editor's lower edge over the
    // panel to the box's edge, then over the box's own colour to the button.
    juce::Point<int> okButton() const
    {
        const auto now = editorPicture();
        const int x = now.getWidth() / 2;
        int y = now.getHeight() - 1;
        while (y > 0 && now.getPixelAt (x, y) == panelAlone.getPixelAt (x, y))
            --y;
        y -= 2;  // inside the box's outline
        const auto box = now.getPixelAt (x, y);
        while (y > 0 && now.getPixelAt (x, y) == box)
            --y;
        return kWindowAt + juce::Point<int> (x, y - 4);
    }

    bool isOnScreen (const char* title) const { return screen.find (title).window != 0; }

    // A key typed with the pointer over the titled window, as a person answers it.
    void typeKeyOn (const char* title, unsigned long keysym)
    {
        const auto shown = screen.find (title);
        mouse.moveTo (shown.x + shown.width / 2, shown.y + shown.height / 2);
        screen.typeKey (keysym);
    }

    void clickLoadButton() { mouse.clickAt (kWindowAt.x + windowtest::kLoadButtonX, kWindowAt.y + windowtest::kLoadButtonY); }

    // The program's load, waited for: a complete state again.
    bool switchTo (int program)
    {
        loaded.instance->setCurrentProgram (program);
        return host::waitForInstrument (*loaded.instance);
    }

    void savePicture (const juce::Image& picture, const juce::String& name)
    {
        ASSERT_TRUE (picture.isValid());
        juce::File pictures (TESSALY_TEST_PICTURE_DIR);
        pictures.createDirectory();
        const auto file = pictures.getChildFile ("plugin-" + juce::String (GetParam().format) + "-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    TempFolder folder;
    windowtest::Programs programs;
    host::LoadResult loaded;
    std::unique_ptr<HostEditorWindow> window;
    juce::Image panelAlone;
    ServerMouse mouse;
    ScreenWindows screen;
};

TEST_P (PluginOwnWindowsOnScreen, TheLoadFailureMessageIsDrawnInTheEditorAndGoesWithIt)
{
    for (int round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        start();
        if (HasFatalFailure())
            return;

        loaded.instance->setCurrentProgram (windowtest::kDamaged);
        ASSERT_TRUE (host::waitUntil ([this] { return showsABox(); }, 10000)) << "the message comes up in the editor";
        EXPECT_FALSE (isOnScreen ("Tessaly")) << "and in no window of its own";
        if (round == 0)
        {
            host::waitUntil ([] { return false; }, 200);  // its text drawn
            savePicture (editorPicture(), "load-failure-message");
            const auto ok = okButton();
            mouse.clickAt (ok.x, ok.y);
            EXPECT_TRUE (host::waitUntil ([this] { return ! showsABox(); }, 10000)) << "its button closes it";

            ASSERT_TRUE (switchTo (windowtest::kPlays));
            loaded.instance->setCurrentProgram (windowtest::kDamaged);
            ASSERT_TRUE (host::waitUntil ([this] { return showsABox(); }, 10000)) << "it comes up again";
        }
        unload();
    }
}

TEST_P (PluginOwnWindowsOnScreen, ClosingTheEditorOverAChooserLeavesTheHostRunning)
{
    struct Chooser
    {
        const char* title;
        bool goesWithTheEditor;
    };
    for (const Chooser chooser : { Chooser { windowtest::kMissingSampleTitle, false }, Chooser { "Load Instrument", true } })
    {
        SCOPED_TRACE (chooser.title);
        const auto open = [&]
        {
            if (chooser.goesWithTheEditor)
                clickLoadButton();
            else
                loaded.instance->setCurrentProgram (windowtest::kMissingSample);
            return host::waitUntil ([&] { return isOnScreen (chooser.title); }, 10000);
        };

        for (int round = 0; round < kRounds; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            start();
            if (HasFatalFailure())
                return;
            ASSERT_TRUE (open()) << "the chooser comes up";
            if (round == 0)
            {
                host::waitUntil ([] { return false; }, 300);  // drawn, the folder listed
                juce::String error;
                const auto picture = host::readWindowPixels ((void*) (juce::pointer_sized_uint) screen.find (chooser.title).window, error);
                savePicture (picture, juce::String (chooser.goesWithTheEditor ? "load-instrument" : "missing-sample") + "-chooser");
                typeKeyOn (chooser.title, XK_Escape);
                EXPECT_TRUE (host::waitUntil ([&] { return ! isOnScreen (chooser.title); }, 10000)) << "Escape cancels it";
                if (! chooser.goesWithTheEditor)
                {
                    ASSERT_TRUE (host::waitForInstrument (*loaded.instance)) << "the load goes on without the sample";
                    ASSERT_TRUE (switchTo (windowtest::kPlays));
                }
                ASSERT_TRUE (open()) << "it comes up again";
            }

            window.reset();
            if (chooser.goesWithTheEditor)
            {
                EXPECT_TRUE (host::waitUntil ([&] { return ! isOnScreen (chooser.title); }, 10000)) << "gone with the editor";
            }
            else
            {
                host::waitUntil ([] { return false; }, 300);
                ASSERT_TRUE (isOnScreen (chooser.title)) << "the processor's question outlives the editor";
                typeKeyOn (chooser.title, XK_Escape);
                EXPECT_TRUE (host::waitUntil ([&] { return ! isOnScreen (chooser.title); }, 10000)) << "and still answers";
                EXPECT_TRUE (host::waitForInstrument (*loaded.instance)) << "the load goes on without the sample";
                // Once more, left open as the plug-in goes.
                loaded.instance->setCurrentProgram (windowtest::kPlays);
                ASSERT_TRUE (host::waitForInstrument (*loaded.instance));
                loaded.instance->setCurrentProgram (windowtest::kMissingSample);
                ASSERT_TRUE (host::waitUntil ([&] { return isOnScreen (chooser.title); }, 10000));
            }
            unload();
            EXPECT_TRUE (host::waitUntil ([&] { return ! isOnScreen (chooser.title); }, 10000)) << "gone with the plug-in";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, PluginOwnWindowsOnScreen,
                          ::testing::Values (PluginFile { "VST3", TESSALY_TEST_VST3_PATH },
                                             PluginFile { "VST", TESSALY_TEST_VST2_PATH }),
                          [] (const auto& info) { return std::string (info.param.format); });
} // namespace
