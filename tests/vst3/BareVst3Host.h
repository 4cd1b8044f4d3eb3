#pragma once

// A VST3 host as bare as a Linux host without the framework can be: the plug-in module loaded by
// hand, its component and edit controller made through the module's factory and connected to
// each other directly, states handed over as plain byte streams, and the editor's view attached
// to an X window of the host's own. The host's event loop is the run loop it offers the view (the
// VST3 interface for Linux hosts): it polls the descriptors the plug-in registers and calls their
// handlers and the plug-in's timers from the host's thread, as Linux hosts do. It keeps the X
// library's default error handler, which ends the process on any X error.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace barevst3
{
// A growable byte stream for states.
class MemoryStream : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<uint8_t> content) : bytes (std::move (content)) {}
    virtual ~MemoryStream() = default;

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// One plug-in instance, from its module file to its editor in a window of the host's.
class BareVst3Host
{
public:
    // bundleLibrary: the .so inside the .vst3 bundle. Check error afterwards.
    explicit BareVst3Host (const std::string& bundleLibrary);
    ~BareVst3Host();

    std::string error;
    bool isOpen() const { return component != nullptr && controller != nullptr; }

    // The component's state as the plug-in writes it, and a state handed in as the host restores one.
    std::vector<uint8_t> getState();
    bool setState (std::vector<uint8_t> state);

    // The editor's view attached to a new top-level X window at (x, y); false with error set.
    bool openEditor (int x, int y);
    // The view removed and released, then the host's window destroyed, in the order hosts do.
    void closeEditor();
    unsigned long editorWindow() const { return window; }

    // Runs the host's event loop (the plug-in's registered descriptors and timers) for ms, or
    // until done holds; returns done's last value.
    bool runLoop (int ms, const std::function<bool()>& done = [] { return false; });

    // Ends the instance the way a host unloads a plug-in: both halves terminated and released,
    // the module's exit called. The library stays loaded when keepLibrary (so the plug-in's
    // threads may still run their code), otherwise it is closed.
    void unload (bool keepLibrary);

private:
    struct RunLoop;
    void connectHalves (bool connect);
    void* library = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::IPlugView* view = nullptr;
    RunLoop* runLoopImpl = nullptr;
    void* display = nullptr;
    unsigned long window = 0;
    bool unloaded = false;
};
} // namespace barevst3
