// The instrument list as host programs, load requests, the load jobs and the engine's progress,
// activation and settings reports.

#include "processor/CKRV.h"

#include "engine/CheckedInstrumentFile.h"
#include "engine/MGroup.h"
#include "processor/InstrumentScan.h"
#include "processor/PluginStateBlock.h"
#include "processor/PluginSettings.h"
#include "processor/Utf8Text.h"

namespace
{
// The wait cursor is a desktop object; only the message thread touches it.
void postWaitCursor (bool show)
{
    juce::MessageManager::callAsync ([show]
    {
        if (show)
            juce::MouseCursor::showWaitCursor();
        else
            juce::MouseCursor::hideWaitCursor();
    });
}
} // namespace

// ---- Scan --------------------------------------------------------------------------------------

void CKRV::scanInstrumentFolder (juce::String folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto listed = scanInstruments (folder, engine);
    {
        const std::lock_guard<std::mutex> guard (listLock);
        library.replace (folder, listed);
        currentInstrumentIndex = -1;
    }

    if (listed.empty())
        return;

    selectInstrument (0, {}, {}, false);
    settingsFile->setValue (PluginSettings::instrumentFolderKey(), folder);
    settingsFile->saveIfNeeded();
}

// ---- Programs ----------------------------------------------------------------------------------

int CKRV::getNumPrograms()
{
    const std::lock_guard<std::mutex> guard (listLock);
    return library.size();
}

int CKRV::getCurrentProgram()
{
    const std::lock_guard<std::mutex> guard (listLock);
    // Until the job of the last request has run, the program is the one requested last: a host
    // that reads the program right after a restore must see what will play, not a load that an
    // earlier request started and that ends meanwhile. After that it is what plays, also while
    // saves return a restored chunk whose instrument failed to load: that instrument has no
    // place in the list, and a host sending back the program it shows then reloads what plays,
    // which leaves the restored chunk held.
    const juce::String& path = requests.isPending() ? requests.getRequestedPath() : currentInstrumentPath;
    return juce::jmax (0, library.indexOfPath (path));
}

void CKRV::setCurrentProgram (int index) { selectInstrument (index, {}, {}, false); }

const juce::String CKRV::getProgramName (int index)
{
    const std::lock_guard<std::mutex> guard (listLock);
    return library.nameAt (index);
}

void CKRV::changeProgramName (int, const juce::String&) {}

juce::Array<juce::File> CKRV::getInstrumentFiles() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return library.getFiles();
}

juce::String CKRV::getInstrumentName (const juce::String& fullPath) const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return library.nameOf (fullPath);
}

juce::String CKRV::getInstrumentFolder() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return library.getFolder();
}

juce::String CKRV::getCurrentInstrumentPath() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return currentInstrumentPath;
}

int CKRV::getCurrentInstrumentIndex() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return currentInstrumentIndex;
}

juce::String CKRV::getRequestedInstrumentPath() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return requests.getRequestedPath();
}

uint64_t CKRV::getInstrumentListGeneration() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return library.generation();
}

// ---- Requests ----------------------------------------------------------------------------------

void CKRV::selectInstrument (int index, juce::String path, juce::MemoryBlock stateBlock, bool restoreOnly)
{
    selectInstrumentRemembering (index, std::move (path), std::move (stateBlock), restoreOnly, nullptr);
}

void CKRV::selectInstrumentRemembering (int index, juce::String path, juce::MemoryBlock stateBlock, bool restoreOnly,
                                        const juce::MemoryBlock* restoredChunk)
{
    if (shuttingDown)
        return;

    // Two host threads (or a host thread and the editor) must not both pass the comparison with
    // the requested path before either has recorded its own.
    const std::lock_guard<std::mutex> oneRequestAtATime (requestLock);

    bool loads = false;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        if (index < 0 || index >= library.size() || path.isNotEmpty())
        {
            if (const int listed = library.indexOfPathIgnoringCase (path); listed >= 0)
                index = listed;
        }
        else
        {
            path = library.pathAt (index);
        }
        loads = requests.acceptsLoadOf (path, currentInstrumentPath);
    }

    if (loads)
    {
        std::string ignoredName;
        const auto colour = (uint32_t) engine.readInstrumentHeader (toStdString (path), ignoredName, false);

        uint64_t serial = 0;
        {
            const std::lock_guard<std::mutex> guard (listLock);
            loading = true;
            // A project restored while its instrument could not load is held; asking for that
            // instrument again (the menu, a chooser, a program change) restores the project with
            // it, as the restore would have done had the instrument been there.
            const juce::MemoryBlock* restore = restoredChunk;
            if (restore == nullptr)
            {
                restore = requests.heldRestoreOf (path);
                if (restore != nullptr)
                    stateBlock = PluginStateBlock::split (restore->getData(), restore->getSize()).rest;
            }
            // rememberRestore takes its chunk by value, so the held chunk itself may be passed.
            serial = restore != nullptr ? requests.rememberRestore (*restore)
                                        : requests.rememberChoice (path, path == currentInstrumentPath);
            requests.acceptLoad (path, serial);
        }

        editorBridge.setLoadingColour (colour);
        editorBridge.showLoadingOverlay (1000);

        loadPool.dropQueuedJobs (kRequestWaitMs);
        loadPool.addJob (InstrumentLoadJob { this, path, index, std::move (stateBlock), serial });
    }
    else if (restoreOnly && stateBlock.getSize() > 0)
    {
        uint64_t serial = 0;
        {
            const std::lock_guard<std::mutex> guard (listLock);
            if (restoredChunk != nullptr)
                serial = requests.rememberRestore (*restoredChunk);
        }
        loadPool.addJob (StateApplyJob { this, path, std::move (stateBlock), serial });
    }
}

void CKRV::finishRequest (uint64_t requestSerial, const juce::String& requestedPath, const juce::String& playingBefore)
{
    const std::lock_guard<std::mutex> guard (listLock);
    requests.finish (requestSerial, { requestedPath, playingBefore, currentInstrumentPath });
}

void CKRV::runOnLoadThreadForTesting (std::function<void()> work) { loadPool.addJob (std::move (work)); }

// ---- Jobs --------------------------------------------------------------------------------------

void InstrumentLoadJob::operator()() const { processor->loadOnJobThread (path, programIndex, stateBlock, requestSerial); }

void StateApplyJob::operator()() const
{
    // Only load jobs change what plays, and they run on this thread too. A block is another
    // instrument's settings when the load queued before it failed: it then changes nothing and
    // stays held for saves, as a restore whose own load failed does.
    const auto playing = processor->getCurrentInstrumentPath();
    if (playing == instrumentPath)
        processor->applySavedState (stateBlock);
    processor->finishRequest (requestSerial, instrumentPath, playing);
}

void CKRV::loadOnJobThread (const juce::String& path, int programIndex, const juce::MemoryBlock& stateBlock,
                            uint64_t requestSerial)
{
    const auto playingBefore = getCurrentInstrumentPath();

    // Opening and checking the file touch nothing that plays, so they run with audio going on: a
    // missing or damaged file costs no block of sound and shows no wait cursor.
    CheckedInstrumentFile checked;
    const bool changesInstrument = engine.checkInstrumentFile (toStdString (path), checked);
    const bool succeeded = changesInstrument && applyWhileSuspended (std::move (checked), stateBlock);
    lastLoadSucceeded = succeeded;

    if (succeeded)
    {
        const std::lock_guard<std::mutex> guard (listLock);
        currentInstrumentPath = path;
        currentInstrumentIndex = programIndex;
    }
    else if (changesInstrument)
    {
        // The load stopped after it had begun to replace the instrument (its file was cut
        // meanwhile, or the processor is going away): the engine holds nothing of the instrument
        // before, so no save may name that instrument with what the engine holds now.
        const std::lock_guard<std::mutex> guard (listLock);
        currentInstrumentPath.clear();
        currentInstrumentIndex = -1;
    }

    loading = false;
    finishRequest (requestSerial, path, playingBefore);

    if (editorBridge.isEditorOpen())
        messageThreadHandOff.runAndWait ([this, succeeded, changesInstrument, path] (std::function<void()> finish)
        {
            instrumentLoadFinished (succeeded, changesInstrument, path);
            finish();
        });
}

bool CKRV::applyWhileSuspended (CheckedInstrumentFile checked, const juce::MemoryBlock& stateBlock)
{
    ++loadSuspensions;
    postWaitCursor (true);
    suspendProcessing (true);

    bool succeeded = false;
    {
        // A rate the host prepares from here on waits for the end of the load (see below).
        {
            const std::lock_guard<std::mutex> guard (sampleRateLock);
            loadRunning = true;
        }

        const GroupAccessGate::ClosedScope groupsBeingRebuilt (groupAccess);
        engine.setSuspended (true);
        succeeded = engine.applyInstrumentFile (std::move (checked));

        // A restore's settings and groups go in before the audio comes back, so the restored
        // instrument's first block already plays them and never its file's own settings.
        if (succeeded)
            applySavedState (stateBlock);

        // The zones were computed for the rate the engine had while they loaded; take the host's
        // latest rate before anything renders, and recompute every group for it. The engine runs
        // again under the same lock: a rate prepared after it finds the engine running and
        // recomputes the groups itself, one prepared before it is taken here.
        {
            const std::lock_guard<std::mutex> guard (sampleRateLock);
            if (hostSampleRate > 0.0f && hostSampleRate != engine.getSampleRate())
            {
                engine.setSampleRate (hostSampleRate);
                for (int i = 0; i < engine.getNumGroups(); ++i)
                    if (auto* group = engine.getGroup (i))
                        group->recalculate();
            }
            loadRunning = false;
            engine.setSuspended (false);
        }
    }

    suspendProcessing (false);
    postWaitCursor (false);
    return succeeded;
}

void CKRV::instrumentLoadFinished (bool succeeded, bool changedInstrument, const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD
    editorBridge.hideLoadingOverlay();
    // The editor rebuilds its panel whenever the instrument changed, also after a load that
    // failed part-way: the instrument before is gone then, and its controls with it.
    if (changedInstrument)
        editorBridge.instrumentLoaded();
    // A failure names the path of this load, even when a newer request has been made since.
    // The message is drawn inside the editor and goes with it: the framework's box is a modal
    // window of its own, and a VST2 editor closed while one is up outlives the host's window
    // (ChooserWindow.h). An editor closed since the load job looked gets none, as when none was
    // open: without an owner the box would be that window.
    if (succeeded)
        updateHostDisplay();
    else if (editorBridge.isEditorOpen())
        dialogs->showMessage (UserDialogs::BoxStyle::native, pluginName, "Unable to load this instrument: " + path,
                              getActiveEditor());
}

// ---- Engine reports ----------------------------------------------------------------------------

bool CKRV::reportLoadProgress (float fraction)
{
    editorBridge.postLoadProgress (fraction);
    // A load still reading while the processor is destroyed stops at the next zone.
    return ! shuttingDown;
}

bool CKRV::spareQuery() { return true; }
void CKRV::groupActivationChanged() { editorBridge.refresh(); }
void CKRV::settingsApplied() { editorBridge.refresh(); }
void CKRV::spareNotification() {}
