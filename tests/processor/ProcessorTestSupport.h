#pragma once

// Fixtures for processor tests: a processor made the way the plug-in clients make it, a pump
// for the message thread (the test's main thread), an editor stand-in that records what the
// processor asks of it, dialogs that answer from the test, an in-memory playable instrument and
// a stand-in audio thread that counts what a real-time step allocates and locks.
//
// The test program points XDG_CONFIG_HOME and HOME at a private folder (ProcessorTestMain), so
// the settings file every processor opens is the test's own.

#include "engine/MGroup.h"
#include "engine/MZone.h"
#include "processor/CKRV.h"
#include "processor/PluginSettings.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own message dispatch (declared in its message manager's source only).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace proctest
{
// Dispatches messages on this (the message) thread until done() holds or timeoutMs pass.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return done();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::yield();
    }
    return true;
}

// Dispatches whatever is queued right now.
inline void pumpPending()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

// Waits (pumping) until the load thread has run every job queued so far, then runs the messages
// they posted.
inline bool drainLoads (CKRV& processor, int timeoutMs = 20000)
{
    const bool drained = pumpUntil ([&] { return processor.getNumLoadJobs() == 0; }, timeoutMs);
    pumpPending();
    return drained;
}

// Asks for the instrument file at path and cuts it to half its size once its load has checked
// it and waits to suspend the audio (a copy or sync rewriting the file meanwhile). An embedded
// instrument, whose samples are read after the check, then fails part-way through replacing
// the instrument that played.
inline ::testing::AssertionResult requestCuttingAfterTheCheck (CKRV& processor, const std::string& path)
{
    const auto bytes = std::filesystem::file_size (path);
    const int suspensions = processor.getNumLoadSuspensions();
    const juce::ScopedLock audioHeld (processor.getCallbackLock());
    processor.selectInstrument (-1, juce::String (path), {}, false);
    if (! pumpUntil ([&] { return processor.getNumLoadSuspensions() == suspensions + 1; }))
        return ::testing::AssertionFailure() << "the load of " << path << " never came to suspend the audio";
    std::filesystem::resize_file (path, bytes / 2);
    return ::testing::AssertionSuccess();
}

// Holds the load thread with a job of its own until released (at the latest when
// it goes), so that the jobs queued meanwhile wait, and a save made meanwhile sees their
// requests pending. A request that loads waits up to CKRV::kRequestWaitMs for the held job
// before it queues its own.
class LoadThreadHold
{
public:
    explicit LoadThreadHold (CKRV& processor)
    {
        processor.runOnLoadThreadForTesting ([gate = gate, running = running, finished = finished]
        {
            *running = true;
            gate->wait (-1);
            *finished = true;
        });
        EXPECT_TRUE (pumpUntil ([this] { return running->load(); })) << "the load thread is held";
    }

    ~LoadThreadHold() { release(); }

    void release() { gate->signal(); }
    bool hasFinished() const { return finished->load(); }

private:
    std::shared_ptr<juce::WaitableEvent> gate = std::make_shared<juce::WaitableEvent> (true);
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>> (false);
};

// Settings file: removes it, or writes one holding the given key/value pairs.
inline void resetSettingsFile (const std::vector<std::pair<juce::String, juce::String>>& values = {})
{
    const auto file = PluginSettings::location();
    file.deleteFile();
    if (values.empty())
        return;
    auto settings = PluginSettings::open();
    for (const auto& [key, value] : values)
        settings->setValue (key, value);
    settings->saveIfNeeded();
}

inline juce::String readSetting (const juce::String& key) { return PluginSettings::open()->getValue (key); }

// A processor as the plug-in clients create it, prepared for 44.1 kHz.
inline std::unique_ptr<CKRV> makeProcessor()
{
    std::unique_ptr<CKRV> processor (dynamic_cast<CKRV*> (createPluginFilter()));
    processor->prepareToPlay (44100.0, 64);
    return processor;
}

// A processor whose stored instrument folder is `folder` (it scans it when constructed).
inline std::unique_ptr<CKRV> makeProcessorScanning (const juce::String& folder)
{
    resetSettingsFile ({ { PluginSettings::instrumentFolderKey(), folder } });
    return makeProcessor();
}

// Renders as a plug-in client does: under the callback lock, silence while suspended.
inline void renderLikeAPluginClient (CKRV& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock (processor.getCallbackLock());
    if (processor.isSuspended())
        buffer.clear();
    else
        processor.processBlock (buffer, midi);
}

inline juce::MemoryBlock saveState (CKRV& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// ---- Real-time steps -------------------------------------------------------------------------

// What one step did on the stand-in audio thread.
struct RealTimeCost
{
    size_t allocations = 0;
    size_t deallocations = 0;
    size_t foreignLocks = 0;  // locks of mutexes other than the engine's MIDI queue's
};

// The mutex of the engine's MIDI queue: the one lock the audio thread may take, since other
// threads hold it only to append an event or copy the queue. Null where locks are not counted.
inline const void* midiQueueMutex (CKRV& processor)
{
    ScopedLockCounter counter;
    (void) processor.engine.getQueuedMidiForTesting();
    return counter.onlyMutex();
}

// Runs step on a thread of its own, as a host's audio thread, and counts what it allocates and
// frees and how often it locks a mutex other than the MIDI queue's. Posting a message locks the
// framework's message queue, so it counts as such a lock.
template <typename Step>
RealTimeCost runOnAudioThread (CKRV& processor, Step&& step)
{
    const void* allowed = midiQueueMutex (processor);
    EXPECT_TRUE (allowed != nullptr || ! ScopedLockCounter::isAvailable()) << "the counter sees the MIDI queue's lock";
    RealTimeCost cost;
    std::thread audio ([&]
    {
        const ScopedAllocationCounter allocations;
        const ScopedLockCounter locks;
        step();
        cost = { allocations.allocations(), allocations.deallocations(), locks.locksOtherThan (allowed) };
    });
    audio.join();
    return cost;
}

inline void expectRealTimeSafe (const RealTimeCost& cost, const std::string& what)
{
    EXPECT_EQ (cost.allocations, 0u) << what;
    EXPECT_EQ (cost.deallocations, 0u) << what;
    EXPECT_EQ (cost.foreignLocks, 0u) << what << ": locks that another thread may hold";
}

// Records every call the processor makes into its editor.
struct RecordingEditor : EditorHooks
{
    void setLoadingColour (uint32_t argb) override { calls.add ("colour " + juce::String::toHexString ((int) argb)); }
    void showLoadingOverlay (int delayMs) override { calls.add ("show " + juce::String (delayMs)); }
    void hideLoadingOverlay() override { calls.add ("hide"); }
    void instrumentLoaded() override { calls.add ("loaded"); }
    void setLoadProgress (float fraction) override { calls.add ("progress " + juce::String (fraction)); }
    void refreshControls() override { ++refreshes; }
    void mirrorMidi (const juce::MidiMessage& message) override { mirrored.add (message); }

    juce::StringArray calls;
    int refreshes = 0;
    juce::Array<juce::MidiMessage> mirrored;
};

// Dialogs answered by the test: folder and file questions are recorded and answered through
// pendingAnswer (or at once, when autoAnswer is set); messages are recorded.
struct TestDialogs : UserDialogs
{
    struct State
    {
        juce::StringArray folderTitles;  // the title of every question, folder or file
        juce::Array<juce::File> startFolders;
        juce::StringArray filePatterns;  // "" for a folder question
        std::function<void (const juce::File&)> pendingAnswer;
        std::optional<juce::File> autoAnswer;
        juce::StringArray messages;
        juce::StringArray messageTitles;
        juce::Array<UserDialogs::BoxStyle> messageStyles;
        juce::Array<juce::Component*> messageOwners;
    };

    explicit TestDialogs (std::shared_ptr<State> s) : state (std::move (s)) {}

    void chooseFolder (const juce::String& title, const juce::File& startFolder,
                       std::function<void (const juce::File&)> onChosen) override
    {
        ask (title, startFolder, {}, std::move (onChosen));
    }

    void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                     std::function<void (const juce::File&)> onChosen) override
    {
        ask (title, startFolder, pattern, std::move (onChosen));
    }

    void ask (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
              std::function<void (const juce::File&)> onChosen)
    {
        state->folderTitles.add (title);
        state->startFolders.add (startFolder);
        state->filePatterns.add (pattern);
        if (state->autoAnswer.has_value())
            onChosen (*state->autoAnswer);
        else
            state->pendingAnswer = std::move (onChosen);
    }

    void showMessage (BoxStyle style, const juce::String& title, const juce::String& message, juce::Component* owner) override
    {
        state->messageOwners.add (owner);
        state->messageStyles.add (style);
        state->messageTitles.add (title);
        state->messages.add (message);
    }

    std::shared_ptr<State> state;
};

inline std::shared_ptr<TestDialogs::State> installTestDialogs (CKRV& processor)
{
    auto state = std::make_shared<TestDialogs::State>();
    processor.setUserDialogs (std::make_unique<TestDialogs> (state));
    return state;
}

// Replaces the engine's instrument by groupCount groups, each with one zone of constant samples
// over every key and velocity, samples in memory. Call with audio stopped.
inline void buildInstrumentInMemory (MInstrument& engine, const TempFolder& folder, int groupCount, int frames = 4096)
{
    engine.setSuspended (true);
    engine.deleteAllGroups();
    engine.settings.streamingNext = 0;
    engine.settings.voiceCountNext = 8;
    engine.applyPendingEngineSettings();
    engine.rebuildVoicePool();

    const auto samplePath = folder.pathOf ("constant.wav");
    WavWriter (1, 16, std::vector<int32_t> ((size_t) frames, 16384)).writeTo (samplePath);
    for (int g = 0; g < groupCount; ++g)
    {
        auto* group = engine.createGroup ("Group " + std::to_string (g + 1));
        auto* zone = new MZone (engine.zoneFormat(), samplePath, nullptr, 0);
        zone->settings.rootKey = 60;
        zone->settings.keyLow = 0;
        zone->settings.keyHigh = 127;
        zone->settings.velocityLow = 0;
        zone->settings.velocityHigh = 127;
        group->addZone (zone);
        group->recalculate();
        engine.activateGroup (group);
    }
    engine.setCurrentGroup (0);
    engine.setSuspended (false);
}
} // namespace proctest
