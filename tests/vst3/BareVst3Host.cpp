/*
 * Hosts one VST3 plug-in by hand for tests: the module is opened with dlopen, its factory yields
 * the component and the edit controller, and both are initialised with one process-wide host
 * context and connected to each other. States pass through MemoryStream, a byte vector with a
 * read/write position, first to the component and then, rewound, to the controller. The editor
 * view is embedded in an X window the host creates, and RunLoop is both the view's frame and its
 * Linux run loop, so the plug-in's descriptors and timers are served only while runLoop calls turn
 * on the host's thread. unload tears everything down in a fixed order and acts at most once,
 * including when the destructor calls it.
 */
#include "tests/vst3/BareVst3Host.h"

#include "pluginterfaces/base/funknown.h"

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

// The interface identifiers this host asks for or answers to (the SDK's own definitions of the
// base interfaces are compiled with it: pluginterfaces/base/coreiids.cpp).
namespace Steinberg
{
// Each expands to the storage for that interface's iid, which the queryInterface comparisons and
// queryFrom below read.
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
namespace Linux
{
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
DEF_CLASS_IID (IRunLoop)
} // namespace Linux
namespace Vst
{
DEF_CLASS_IID (IComponent)
DEF_CLASS_IID (IEditController)
DEF_CLASS_IID (IConnectionPoint)
DEF_CLASS_IID (IHostApplication)
DEF_CLASS_IID (IComponentHandler)
} // namespace Vst
} // namespace Steinberg

using namespace Steinberg;

namespace barevst3
{
// ---- MemoryStream ------------------------------------------------------------------------------

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Bytes available are size minus position, clamped at zero when a seek left position past the
    // end; for example size 10, position 8 and a request for 5 read 2. A short or empty read still
    // returns kResultTrue, with the count in numBytesRead.
    const auto n = (size_t) std::max<int32> (0, std::min<int32> (numBytes, (int32) (bytes.size() - std::min (position, bytes.size()))));
    if (n > 0)
        std::memcpy (buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = (int32) n;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    // Writing past the end, also after a seek beyond it, grows the vector, and resize zero-fills
    // any gap before the written bytes.
    if (bytes.size() < position + (size_t) numBytes)
        bytes.resize (position + (size_t) numBytes);
    std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
    position += (size_t) numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    // kIBSeekSet counts from 0, kIBSeekCur from position and any other mode from the end; a target
    // before the start is refused and leaves position unchanged, while one past the end is
    // accepted.
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position : (int64) bytes.size();
    if (base + pos < 0)
        return kResultFalse;
    position = (size_t) (base + pos);
    if (result != nullptr)
        *result = (int64) position;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos != nullptr)
        *pos = (int64) position;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::queryInterface (const TUID iid, void** obj)
{
    // Only IBStream and FUnknown are answered; no count is kept, since addRef and release return a
    // constant.
    if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// ---- Host context and run loop -----------------------------------------------------------------

namespace
{
// The host context handed to both halves' initialize; its addRef and release return a constant, so
// the plug-in's releases never free it.
class HostApplication : public Vst::IHostApplication
{
public:
    virtual ~HostApplication() = default;
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "Bare VST3 host";
        // Copies the ASCII text into the UTF-16 buffer one character at a time, including the
        // terminating zero, then stops.
        for (int i = 0; i < 128; ++i)
        {
            name[i] = (char16) text[i];
            if (text[i] == 0)
                break;
        }
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        // The host offers no object creation; the plug-in gets null and kNotImplemented.
        return kNotImplemented;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }
};

HostApplication& hostApplication()
{
    // Built on first use and shared by every BareVst3Host in the process.
    static HostApplication host;
    return host;
}

// Gives the requested interface, or null when object is null or refuses it; by the FUnknown
// convention a successful query adds a reference the caller must release, as connectHalves does.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object != nullptr && object->queryInterface (Interface::iid, &result) == kResultOk)
        return static_cast<Interface*> (result);
    return nullptr;
}
} // namespace

// The plug-in frame the view is given, which is also the host's run loop.
struct BareVst3Host::RunLoop : public IPlugFrame, public Linux::IRunLoop
{
    virtual ~RunLoop() = default;

    // Grants any size the view asks for by passing it straight back to onSize; the X window itself
    // is not resized here.
    tresult PLUGIN_API resizeView (IPlugView* resized, ViewRect* newSize) override
    {
        if (resized != nullptr && newSize != nullptr)
            resized->onSize (newSize);
        return kResultOk;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        // Descriptors are polled only inside turn, so nothing is watched between runLoop calls.
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        // Drops every registration of this handler, whatever its descriptor.
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [&] (auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        // The interval is measured from registration, so the first onTimer comes no earlier than
        // ms after this call.
        timers.push_back ({ handler, (int) ms, std::chrono::steady_clock::now() });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [&] (auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // Each interface hands out its own subobject pointer, since IPlugFrame and IRunLoop sit at
        // different addresses within RunLoop.
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    // One turn: wait up to 10 ms for a registered descriptor, call the handlers of those ready,
    // then the timers that are due. A handler may unregister handlers meanwhile.
    void turn()
    {
        // The poll set is rebuilt each turn from the registrations current at its start.
        std::vector<pollfd> fds;
        for (auto& h : handlers)
            fds.push_back ({ h.fd, POLLIN, 0 });
        // With nothing registered the turn still lasts about 10 ms, so runLoop does not spin.
        if (fds.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        else if (poll (fds.data(), fds.size(), 10) > 0)
        {
            for (auto& ready : fds)
            {
                // Hang-up and error count as ready too, so a handler can learn its descriptor was
                // closed.
                if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                // The handler is looked up again by descriptor for every ready entry, because an
                // earlier handler may have unregistered it; a descriptor no longer registered is
                // skipped.
                for (size_t i = 0; i < handlers.size(); ++i)
                    if (handlers[i].fd == ready.fd)
                    {
                        handlers[i].handler->onFDIsSet (ready.fd);
                        break;
                    }
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // A due timer fires at most once per turn however late it is, and its next interval starts
        // from now rather than from when it was due.
        for (size_t i = 0; i < timers.size(); ++i)
            if (now - timers[i].last >= std::chrono::milliseconds (timers[i].ms))
            {
                timers[i].last = now;
                timers[i].handler->onTimer();
            }
    }

    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct TimerEntry
    {
        Linux::ITimerHandler* handler;
        int ms;
        std::chrono::steady_clock::time_point last;
    };
    std::vector<Handler> handlers;
    std::vector<TimerEntry> timers;
};

// ---- The instance ------------------------------------------------------------------------------

BareVst3Host::BareVst3Host (const std::string& bundleLibrary) : runLoopImpl (new RunLoop())
{
    // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace; on failure the dlerror
    // text is kept and every pointer stays null.
    library = dlopen (bundleLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        error = dlerror();
        return;
    }
    using Entry = bool (*) (void*);
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();
    auto entry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
    // The short-circuit fetches the factory only after ModuleEntry returned true, and factory is
    // left non-null only when GetPluginFactory gave one.
    if (entry == nullptr || getFactory == nullptr || ! entry (library) || (factory = getFactory()) == nullptr)
    {
        error = "not a VST3 module";
        return;
    }

    // Takes the first class in the audio module category that the factory can build as an
    // IComponent; the loop stops as soon as one is made.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, "Audio Module Class") != 0)
            continue;
        void* made = nullptr;
        if (factory->createInstance (info.cid, Vst::IComponent::iid, &made) == kResultOk)
            component = static_cast<Vst::IComponent*> (made);
    }
    if (component == nullptr || component->initialize (&hostApplication()) != kResultOk)
    {
        error = "the component cannot be made";
        return;
    }

    // The controller is a separate class named by the component; failing either step leaves
    // controller null, so isOpen is false.
    TUID controllerId {};
    void* made = nullptr;
    if (component->getControllerClassId (controllerId) == kResultOk
        && factory->createInstance (controllerId, Vst::IEditController::iid, &made) == kResultOk)
        controller = static_cast<Vst::IEditController*> (made);
    if (controller == nullptr || controller->initialize (&hostApplication()) != kResultOk)
    {
        error = "the edit controller cannot be made";
        return;
    }

    // Connected before activation; unload reverses this, deactivating before disconnecting.
    connectHalves (true);
    component->setActive (true);
}

// The component and the controller told of each other directly, as hosts without proxies do.
void BareVst3Host::connectHalves (bool connect)
{
    auto* componentPoint = queryFrom<Vst::IConnectionPoint> (component);
    auto* controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        if (connect)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        else
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
    }
    // Releases the references queryFrom took, whether or not both halves offered a connection
    // point.
    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();
}

BareVst3Host::~BareVst3Host()
{
    // Keeps the library loaded; unload does nothing here if it already ran.
    unload (true);
    delete runLoopImpl;
}

std::vector<uint8_t> BareVst3Host::getState()
{
    MemoryStream stream;
    // An empty vector is returned when there is no component or it refuses to write.
    if (component == nullptr || component->getState (&stream) != kResultOk)
        return {};
    return stream.bytes;
}

bool BareVst3Host::setState (std::vector<uint8_t> state)
{
    MemoryStream stream (std::move (state));
    if (component == nullptr || component->setState (&stream) != kResultOk)
        return false;
    // The component's read moved position to where it stopped; rewinding gives the controller the
    // same bytes from their start. The controller's result is not checked, so true means only that
    // the component accepted the state.
    stream.position = 0;
    controller->setComponentState (&stream);
    return true;
}

bool BareVst3Host::openEditor (int x, int y)
{
    if (controller == nullptr)
        return false;
    view = controller->createView (Vst::ViewType::kEditor);
    // The view must support embedding by X11 window id before a frame or window is set up for it.
    if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
    {
        error = "no X11 editor view";
        return false;
    }
    // The frame is set before attached, so the view can register descriptors and timers with the
    // run loop while attaching.
    view->setFrame (runLoopImpl);
    ViewRect size;
    view->getSize (&size);

    auto* x11 = XOpenDisplay (nullptr);
    display = x11;
    if (x11 == nullptr)
    {
        error = "no display";
        return false;
    }
    // Width and height are raised to at least 1 because X rejects zero-sized windows, and the
    // default error handler would end the process.
    window = XCreateSimpleWindow (x11, DefaultRootWindow (x11), x, y, (unsigned) std::max (1, size.getWidth()),
                                  (unsigned) std::max (1, size.getHeight()), 0, 0, 0);
    XMapWindow (x11, window);
    // XSync has the server create and map the window before the plug-in embeds into it by id.
    XSync (x11, False);
    if (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) != kResultOk)
    {
        error = "the view refused the window";
        return false;
    }
    return true;
}

void BareVst3Host::closeEditor()
{
    if (view != nullptr)
    {
        // removed comes before setFrame (nullptr) and before the X window is destroyed, so the
        // view detaches from a window that still exists.
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
    }
    if (display != nullptr)
    {
        auto* x11 = static_cast<Display*> (display);
        XDestroyWindow (x11, window);
        XSync (x11, False);
        XCloseDisplay (x11);
        // A null display and window 0 mark the editor closed, so another close does nothing.
        display = nullptr;
        window = 0;
    }
}

bool BareVst3Host::runLoop (int ms, const std::function<bool()>& done)
{
    // done is checked before every turn and once more after time runs out, so a condition met
    // during the last turn is still reported; each turn takes about 10 ms plus handler time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (done())
            return true;
        runLoopImpl->turn();
    }
    return done();
}

void BareVst3Host::unload (bool keepLibrary)
{
    // Runs once; later calls, including the destructor's, return at once.
    if (unloaded)
        return;
    unloaded = true;
    // The editor closes first, then the component is deactivated and the halves disconnected
    // before either is terminated; the controller is terminated and released before the component.
    closeEditor();
    if (component != nullptr)
        component->setActive (false);
    connectHalves (false);
    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
        controller = nullptr;
    }
    if (component != nullptr)
    {
        component->terminate();
        component->release();
        component = nullptr;
    }
    if (factory != nullptr)
    {
        factory->release();
        factory = nullptr;
    }
    if (library != nullptr)
    {
        // ModuleExit is optional and runs only after the factory and both halves have been
        // released.
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
            exit();
        if (! keepLibrary)
            dlclose (library);
        library = nullptr;
    }
}
} // namespace barevst3
