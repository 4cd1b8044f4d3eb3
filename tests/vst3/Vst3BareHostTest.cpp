// The VST3 plug-in file in a host without the framework (tests/vst3/BareVst3Host.h): the host's
// own run loop drives the plug-in's editor, and the X library's default error handler ends the
// process on any X error. Each window the plug-in opens on its own comes up, drawn, and the host
// closes the editor while it is up, then unloads the plug-in, and lives on.

#include "tests/support/PrivateHome.h"
#include "tests/support/WindowOpeningInstruments.h"
#include "tests/vst3/BareVst3Host.h"

#include <gtest/gtest.h>

// After the test framework: the X headers define None, Bool and Status as macros.
#include "tests/support/ScreenWindows.h"
#include "tests/support/ServerMouse.h"

#include <cstring>
#include <filesystem>
#include <set>

namespace
{
// The chunk of a project that names this instrument and nothing else, as a host restores it.
std::vector<uint8_t> projectNaming (const std::string& path)
{
    std::vector<uint8_t> chunk (path.begin(), path.end());
    chunk.push_back (0);
    return chunk;
}

// Whether the plug-in's state is whole (path, settings, groups): nothing requested is loading.
bool isComplete (const std::vector<uint8_t>& state)
{
    const auto* zero = static_cast<const uint8_t*> (std::memchr (state.data(), 0, state.size()));
    return zero != nullptr && zero > state.data() && (size_t) (zero - state.data()) + 1 + 600 <= state.size();
}

size_t coloursOf (const ScreenWindows::Picture& p) { return std::set<uint32_t> (p.pixels.begin(), p.pixels.end()).size(); }
} // namespace

TEST (Vst3BareHost, ClosingTheEditorOverAWindowOfThePluginsLeavesTheHostRunning)
{
    PrivateHome home { PrivateHome::Display::kept };
    ScreenWindows screen;
    ServerMouse mouse;
    ASSERT_TRUE (screen.isUsable() && mouse.isUsable()) << "needs a display with the XTest extension";

    // The bundle copied beside its instrument folder, where the plug-in looks first.
    TempFolder folder;
    const auto bundle = folder.getPath() / "KRVWin.vst3";
    std::filesystem::copy (std::filesystem::canonical (TESSALY_TEST_VST3_BUNDLE), bundle, std::filesystem::copy_options::recursive);
    std::filesystem::create_directory (folder.getPath() / "KRVWin.instruments");
    const auto programs = windowtest::writeWindowOpeningInstruments (folder.pathOf ("KRVWin.instruments"));

    for (const auto& opened : windowtest::kOpenedWindows)
    {
        SCOPED_TRACE (opened.what);
        barevst3::BareVst3Host plugin ((bundle / "Contents/x86_64-linux/KRVWin.so").string());
        ASSERT_TRUE (plugin.isOpen()) << plugin.error;
        ASSERT_TRUE (plugin.runLoop (30000, [&] { return isComplete (plugin.getState()); })) << "the first instrument loads";

        constexpr int kAtX = 50, kAtY = 50;
        ASSERT_TRUE (plugin.openEditor (kAtX, kAtY)) << plugin.error;
        const auto editorWindow = plugin.editorWindow();
        ASSERT_TRUE (plugin.runLoop (30000, [&] { return coloursOf (screen.pictureOf (editorWindow)) > 10; })) << "the editor draws";
        plugin.runLoop (300);
        const auto panelAlone = screen.pictureOf (editorWindow);
        const auto middle = [] (const ScreenWindows::Picture& p)
        {
            return p.isEmpty() ? 0u : p.at (windowtest::kPanelWidth / 2, windowtest::kPanelHeight / 2);
        };

        // A host restores a project naming the program's instrument.
        if (opened.program >= 0)
            ASSERT_TRUE (plugin.setState (projectNaming (programs.pathOf (opened.program))));
        else
            mouse.clickAt (kAtX + windowtest::kLoadButtonX, kAtY + windowtest::kLoadButtonY);
        if (*opened.ownWindowTitle == 0)
        {
            EXPECT_TRUE (plugin.runLoop (30000, [&] { return middle (screen.pictureOf (editorWindow)) != middle (panelAlone); }))
                << "the message comes up inside the editor";
            EXPECT_EQ (screen.find ("Tessaly").window, 0u) << "and in no window of its own";
        }
        else
        {
            const char* title = opened.ownWindowTitle;
            ASSERT_TRUE (plugin.runLoop (30000, [&] { return screen.find (title).window != 0; })) << "it comes up";
            plugin.runLoop (300);
            EXPECT_GT (coloursOf (screen.pictureOf (screen.find (title).window)), 10u) << "drawn";
        }

        plugin.closeEditor();
        plugin.runLoop (300);
        plugin.unload (true);
    }
    SUCCEED() << "the host lives on";
}
