// The VST2 plug-in file in a host as bare as a plug-in validator's: the host talks to it through
// the bare VST2 interface, keeps the X library's default error handler (which ends the process on
// any X error) and runs on an X server on which no window manager ever ran, so none of the
// window-manager atoms exist until some client creates them. Each test runs on a server of its own
// (scripts/with-xvfb.sh in tests/CMakeLists.txt), since the first window made on it leaves the
// atoms behind. The plug-in's windows must open there and the host must live on: the folder
// chooser of the missing-sample question, the editor in a window of the host's, and the host
// closing that editor while a window of the plug-in's is up, then unloading the plug-in.

#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/PrivateHome.h"
#include "tests/support/WindowOpeningInstruments.h"

#include "pluginterfaces/vst2.x/aeffectx.h"

#include <gtest/gtest.h>
// After the test framework: the X headers define None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tests/support/ScreenWindows.h"
#include "tests/support/ServerMouse.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include <filesystem>
#include <functional>
#include <string>

namespace
{
VstIntPtr VSTCALLBACK hostCallback (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

using PluginMain = AEffect* (*) (audioMasterCallback);

// The plug-in file copied into a folder of its own, with the instrument folder it lists beside
// it, opened the way a host starts a plug-in.
struct PluginBesideItsInstruments
{
    TempFolder folder;
    void* library = nullptr;
    AEffect* effect = nullptr;

    explicit PluginBesideItsInstruments (const std::function<void (const std::string& instrumentFolder)>& writeInstruments)
    {
        const auto plugin = folder.getPath() / "KRVWin.so";
        std::filesystem::copy_file (TESSALY_TEST_VST2_PATH, plugin);
        std::filesystem::create_directory (folder.getPath() / "KRVWin.instruments");
        writeInstruments (folder.pathOf ("KRVWin.instruments"));

        library = dlopen (plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        if (auto main = reinterpret_cast<PluginMain> (dlsym (library, "VSTPluginMain")))
            effect = main (hostCallback);
        if (effect == nullptr)
            return;
        dispatch (effOpen);
        dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (effSetBlockSize, 0, 256);
    }

    ~PluginBesideItsInstruments()
    {
        if (effect != nullptr)
            dispatch (effClose);
        // The framework's message thread lives in the library; leave it loaded for the process.
    }

    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    // Whether the plug-in's chunk is a whole state (the instrument's path, its settings and
    // groups): no requested instrument is still loading.
    bool hasCompleteState()
    {
        void* chunk = nullptr;
        const auto size = dispatch (effGetChunk, 0, 0, &chunk);
        if (chunk == nullptr || size <= 0)
            return false;
        const auto* bytes = static_cast<const char*> (chunk);
        const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, (size_t) size));
        return zero != nullptr && zero > bytes && (size_t) (zero - bytes) + 1 + 600 <= (size_t) size;
    }
};

// The host's own connection to the display. It looks atoms up only if they exist, so it creates
// none of the ones the plug-in needs.
struct HostDisplay
{
    Display* display = XOpenDisplay (nullptr);

    ~HostDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool hasAtom (const char* name) const { return XInternAtom (display, name, True) != None; }

    std::string nameOf (Window window) const
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty (display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                                &after, &data) == Success && data != nullptr)
            name.assign (reinterpret_cast<const char*> (data), items);
        if (data != nullptr)
            XFree (data);
        return name;
    }

    // Whether a child of parent that is on screen satisfies wanted.
    bool hasViewableChild (Window parent, const std::function<bool (Window)>& wanted) const
    {
        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned int count = 0;
        bool found = false;
        if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && ! found; ++i)
            {
                XWindowAttributes attributes {};
                found = XGetWindowAttributes (display, children[i], &attributes) != 0
                        && attributes.map_state == IsViewable && wanted (children[i]);
            }
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }
};

// Polls until done says so, doing idle between polls; a generous bound, not a measure of time.
bool waitUntil (const std::function<bool()>& done, const std::function<void()>& idle = [] {})
{
    for (int i = 0; i < 3000; ++i)
    {
        if (done())
            return true;
        idle();
        usleep (20 * 1000);
    }
    return false;
}

class Vst2BareDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (host.display, nullptr) << "needs a display of its own (scripts/with-xvfb.sh)";
        for (const char* name : { "WM_PROTOCOLS", "WM_STATE" })
            ASSERT_FALSE (host.hasAtom (name)) << name << " exists already: this test needs a server no client has "
                                                          "used yet (scripts/with-xvfb.sh)";
    }

    PrivateHome home { PrivateHome::Display::kept };
    HostDisplay host;
};
} // namespace

TEST_F (Vst2BareDisplay, TheMissingSampleQuestionOpensItsFolderChooser)
{
    PluginBesideItsInstruments plugin ([] (const std::string& instruments)
    {
        InstrumentSpec spec;
        spec.groups.push_back (InstrumentGroupSpec ("Keys", { plainZone ("gone.wav", 64) }));
        writeInstrumentFile (instruments + "/Missing.tvq", spec);
    });
    ASSERT_NE (plugin.effect, nullptr) << dlerror();

    // The plug-in loads the folder's instrument as it starts, finds its sample nowhere and asks
    // the user for a folder, in a top-level window of its own.
    const auto root = DefaultRootWindow (host.display);
    EXPECT_TRUE (waitUntil ([&]
    {
        return host.hasViewableChild (root, [&] (Window w) { return host.nameOf (w) == "Locate Sample Folder for gone.wav"; });
    })) << "the folder chooser never came on screen";
}

TEST_F (Vst2BareDisplay, TheEditorOpensInTheHostsWindow)
{
    PluginBesideItsInstruments plugin ([] (const std::string&) {});
    ASSERT_NE (plugin.effect, nullptr) << dlerror();

    const auto parent = XCreateSimpleWindow (host.display, DefaultRootWindow (host.display), 0, 0, 600, 250, 0, 0, 0);
    XMapWindow (host.display, parent);
    XSync (host.display, False);

    ASSERT_NE (plugin.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (parent)), 0);
    // On Linux the host's thread becomes the plug-in's message thread while an editor is open,
    // and the host's idle calls run its messages.
    EXPECT_TRUE (waitUntil ([&] { return host.hasViewableChild (parent, [] (Window) { return true; }); },
                            [&] { plugin.dispatch (effEditIdle); }))
        << "the editor never came on screen";
    plugin.dispatch (effEditClose);
    XDestroyWindow (host.display, parent);
}

TEST_F (Vst2BareDisplay, ClosingTheEditorOverAWindowOfThePluginsLeavesTheHostRunning)
{
    ScreenWindows screen;
    ServerMouse mouse;
    ASSERT_TRUE (screen.isUsable() && mouse.isUsable());
    for (const auto& opened : windowtest::kOpenedWindows)
    {
        SCOPED_TRACE (opened.what);
        PluginBesideItsInstruments plugin ([] (const std::string& instruments) { windowtest::writeWindowOpeningInstruments (instruments); });
        ASSERT_NE (plugin.effect, nullptr) << dlerror();
        ASSERT_TRUE (waitUntil ([&] { return plugin.hasCompleteState(); })) << "the first instrument loads";

        constexpr int kAtX = 50, kAtY = 50;
        const auto parent = XCreateSimpleWindow (host.display, DefaultRootWindow (host.display), kAtX, kAtY,
                                                 windowtest::kPanelWidth, windowtest::kPanelHeight, 0, 0, 0);
        XMapWindow (host.display, parent);
        XSync (host.display, False);
        ASSERT_NE (plugin.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (parent)), 0);
        const auto idle = [&] { plugin.dispatch (effEditIdle); };
        const auto middle = [&] (const ScreenWindows::Picture& p)
        {
            return p.isEmpty() ? 0u : p.at (windowtest::kPanelWidth / 2, windowtest::kPanelHeight / 2);
        };
        // The panel drawn: more than the host window's one colour.
        ASSERT_TRUE (waitUntil ([&]
        {
            const auto p = screen.pictureOf (parent);
            return std::set<uint32_t> (p.pixels.begin(), p.pixels.end()).size() > 10;
        }, idle)) << "the editor draws";
        for (int i = 0; i < 15; ++i)
            idle(), usleep (20 * 1000);
        const auto panelAlone = screen.pictureOf (parent);

        if (opened.program >= 0)
            plugin.dispatch (effSetProgram, 0, opened.program);
        else
            mouse.clickAt (kAtX + windowtest::kLoadButtonX, kAtY + windowtest::kLoadButtonY);
        if (*opened.ownWindowTitle == 0)
        {
            EXPECT_TRUE (waitUntil ([&] { return middle (screen.pictureOf (parent)) != middle (panelAlone); }, idle))
                << "the message comes up inside the editor";
            EXPECT_EQ (screen.find ("Tessaly").window, 0u) << "and in no window of its own";
        }
        else
        {
            EXPECT_TRUE (waitUntil ([&] { return screen.find (opened.ownWindowTitle).window != 0; }, idle)) << "it comes up";
        }

        // The host closes the editor and its window, calls the plug-in's idle no more, and later
        // unloads it. With the window of the plug-in's still up, this once ended the host here.
        plugin.dispatch (effEditClose);
        XDestroyWindow (host.display, parent);
        XSync (host.display, False);
        usleep (300 * 1000);
    }
    SUCCEED() << "the host lives on";
}
