// The editor of each plug-in file played with the real mouse, as a host shows it: the editor in a
// window of the host, a key of its on-screen keyboard pressed through the X server (XTest), the
// editor closed with the button still down, the button released, the editor opened again. What
// sounds is the plug-in's output. Each format's client tears its editor down its own way, and a
// note left held, or a first click lost, shows only through it.

#include "host/PluginHost.h"
#include "host/PluginSession.h"
#include "tests/plugin/PluginTestPaths.h"
#include "tests/plugin/PluginTestSettings.h"
#include "tests/plugin/onscreen/HostEditorWindow.h"
#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/ServerMouse.h"

namespace
{
struct PluginFile
{
    const char* format;
    const char* path;
};

// A keyboard from C3 to B4 at (10, 10); the framework draws its white keys 16 pixels wide, so
// middle C, the eighth white key, has its middle at x 130, and its lower part (no black key
// beside it) around y 75.
const char* const kLayout = "<Player width=\"300\" height=\"100\">"
                            "<keyboard x=\"10\" y=\"10\" width=\"280\" height=\"80\" 4=\"48,71\"/></Player>";
constexpr int kMiddleCX = 10 + 7 * 16 + 8, kMiddleCY = 75;
constexpr int kWindowX = 50, kWindowY = 50;

class PluginEditorOnScreenWithTheMouse : public ::testing::TestWithParam<PluginFile>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (mouse.isUsable()) << "no display with the XTest extension";
        const auto sample = folder.pathOf ("loop.wav");
        WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (sample);
        folder.writeFile ("Loop.tvq", encodeInstrument (heldNoteInstrument ("loop.wav", 0, kLayout)));
        plugintest::storeInstrumentFolder (juce::String (folder.getPathUtf8()));

        loaded = host::loadPlugin (plugintest::pluginPath (GetParam().path), options.sampleRate, options.blockSize);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        loaded.instance->enableAllBuses();
        loaded.instance->prepareToPlay (options.sampleRate, options.blockSize);
        ASSERT_TRUE (host::waitForInstrument (*loaded.instance));
    }

    void TearDown() override
    {
        mouse.release();
        window.reset();
        if (loaded.instance != nullptr)
            loaded.instance->releaseResources();
    }

    // Opens the editor and waits until the plug-in's own window is what the server shows under
    // middle C's key, so that the press reaches it: a window of the framework (which gives each
    // of its windows the process id property) below the host's window, not one the host's
    // embedding put between them.
    bool openEditorUnderThePointer()
    {
        window = std::make_unique<HostEditorWindow> (*loaded.instance, juce::Point<int> (kWindowX, kWindowY));
        if (window->editor == nullptr)
            return false;
        return host::waitUntil ([this]
        {
            mouse.moveTo (kWindowX + kMiddleCX, kWindowY + kMiddleCY);
            const auto under = mouse.windowsUnderPointer();
            return under.size() >= 2 && under.front() == window->nativeWindow()
                   && mouse.hasProperty (under.back(), "_NET_WM_PID");
        }, 10000);
    }

    // The RMS of output 1's left channel over the last 10 ms of a tenth of a second rendered now.
    float loudness()
    {
        host::RenderOptions tenth = options;
        tenth.seconds = 0.1;
        const auto audio = host::render (*loaded.instance, {}, tenth);
        const int n = (int) (options.sampleRate / 100);
        return audio.getRMSLevel (0, audio.getNumSamples() - n, n);
    }

    // Runs the message loop, rendering, until the output is loud (or silent) or timeoutMs pass.
    bool soundsWithin (bool loud, int timeoutMs)
    {
        return host::waitUntil ([&] { return loud ? loudness() > 0.05f : loudness() < 1.0e-4f; }, timeoutMs);
    }

    TempFolder folder;
    host::RenderOptions options { 48000, 256, 0.1, false };
    host::LoadResult loaded;
    ServerMouse mouse;
    std::unique_ptr<HostEditorWindow> window;
};

TEST_P (PluginEditorOnScreenWithTheMouse, AKeyHeldWhenTheEditorClosesStopsAndTheReopenedEditorTakesTheFirstClick)
{
    ASSERT_TRUE (openEditorUnderThePointer());
    mouse.press();
    ASSERT_TRUE (soundsWithin (true, 5000)) << "the pressed key plays";

    window.reset();
    mouse.release();
    EXPECT_TRUE (soundsWithin (false, 3000)) << "no voice sounds once the editor has gone";

    ASSERT_TRUE (openEditorUnderThePointer());
    mouse.press();
    EXPECT_TRUE (soundsWithin (true, 5000)) << "the first click of the reopened editor plays";
    mouse.release();
    EXPECT_TRUE (soundsWithin (false, 3000)) << "its release stops the note";
}

INSTANTIATE_TEST_SUITE_P (BothFormats, PluginEditorOnScreenWithTheMouse,
                          ::testing::Values (PluginFile { "VST3", TESSALY_TEST_VST3_PATH },
                                             PluginFile { "VST", TESSALY_TEST_VST2_PATH }),
                          [] (const auto& info) { return std::string (info.param.format); });
} // namespace
