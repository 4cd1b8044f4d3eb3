// The process-wide streaming thread: its lifetime across engines, passes that serve several
// engines, suspension and destruction while a pass is in progress, and a stress run of loads,
// pool rebuilds and engine churn beside an engine that keeps streaming (run under the thread
// and address sanitizers).

#include "tests/engine/StreamingTestSupport.h"

#include "engine/MSoundFile.h"
#include "engine/ZoneSettings.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace streamtest;

namespace
{
constexpr int kGenerousWaitMs = 20000;

void noteOn (MInstrument& engine, int key = 60) { engine.enqueueMidi (0x90, 0, key, 127, 0); }
void noteOff (MInstrument& engine, int key) { engine.enqueueMidi (0x80, 0, key, 0, 0); }

void renderOneBlock (MInstrument& engine, int numSamples = 16)
{
    std::vector<float> l ((size_t) numSamples), r ((size_t) numSamples);
    float* channels[2] = { l.data(), r.data() };
    engine.render (channels, 2, numSamples);
}

// Waits (yielding) until condition holds or a generous bound passes.
template <typename Condition>
bool eventually (Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (kGenerousWaitMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Holds the first refill of a zone inside its sound file until the test lets it go, so that a
// test can act while a streaming pass is in progress.
struct RefillGate
{
    std::mutex mutex;
    std::condition_variable condition;
    bool armed = true;
    bool entered = false;
    bool released = false;
    int refillsFinished = 0;

    // streaming thread
    void holdIfArmed()
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! armed)
            return;
        armed = false;
        entered = true;
        condition.notify_all();
        condition.wait_for (lock, std::chrono::milliseconds (kGenerousWaitMs), [this] { return released; });
    }

    void finishRefill()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++refillsFinished;
    }

    bool waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return condition.wait_for (lock, std::chrono::milliseconds (kGenerousWaitMs), [this] { return entered; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            released = true;
        }
        condition.notify_all();
    }

    int finished()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return refillsFinished;
    }
};

// A zone's sound file with a gate in front of every refill (reopen starts one, close ends it).
class GatedSoundFile : public ForwardingSoundFile
{
public:
    GatedSoundFile (std::unique_ptr<MSoundFile> wrapped, RefillGate& g) : ForwardingSoundFile (std::move (wrapped)), gate (g) {}

    void reopen() override
    {
        gate.holdIfArmed();
        ForwardingSoundFile::reopen();
    }
    void close() override
    {
        ForwardingSoundFile::close();
        gate.finishRefill();
    }

private:
    RefillGate& gate;
};

// A zone's sound file whose every refill takes a while, as on a busy disk.
class SlowSoundFile : public ForwardingSoundFile
{
public:
    using ForwardingSoundFile::ForwardingSoundFile;

    void reopen() override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
        ForwardingSoundFile::reopen();
    }
};

// ---- Lifetime ---------------------------------------------------------------------------------

TEST (StreamingThreadTest, TwoEnginesShareOneThreadAndEachPassServesBoth)
{
    TempFolder folder;
    const int clientsBefore = getStreamClientCount();
    auto first = makeEngine ({ true, 64, false, 2, 2 });
    auto second = makeEngine ({ true, 100, false, 2, 2 });
    EXPECT_EQ (getStreamClientCount(), clientsBefore + 2);
    EXPECT_TRUE (isStreamThreadRunning());

    addZone (*first, folder, numberedFrames (1000), {});
    addZone (*second, folder, numberedFrames (1000), { .startFrame = 10 });
    noteOn (*first);
    noteOn (*second);
    renderOneBlock (*first);
    renderOneBlock (*second);

    ASSERT_TRUE (waitForStreamThreadIdle (kGenerousWaitMs));
    for (auto* engine : { first.get(), second.get() })
    {
        auto* voice = dynamic_cast<MDSVoice*> (firstActiveVoice (*engine));
        ASSERT_NE (voice, nullptr);
        EXPECT_EQ (voice->pendingRefills(), 0);
    }
    EXPECT_EQ (frameNumberOf (streamVoice (*first, 0)->floatHalves[0][0]), 64.0);
    EXPECT_EQ (frameNumberOf (streamVoice (*second, 0)->floatHalves[1][0]), 10.0 + 200.0);
}

TEST (StreamingThreadTest, LastEngineStopsTheThreadAndALaterOneStartsANewOne)
{
    if (getStreamClientCount() != 0)
        GTEST_SKIP() << "another engine of this process is alive";

    auto engine = makeEngine ({ true, 64, false, 2, 2 });
    EXPECT_TRUE (isStreamThreadRunning());
    engine.reset();
    EXPECT_FALSE (isStreamThreadRunning());
    EXPECT_EQ (getStreamClientCount(), 0);

    TempFolder folder;
    engine = makeEngine ({ true, 64, false, 2, 2 });
    EXPECT_TRUE (isStreamThreadRunning());
    addZone (*engine, folder, numberedFrames (1000), {});
    noteOn (*engine);
    renderOneBlock (*engine);
    ASSERT_TRUE (waitForStreamThreadIdle (kGenerousWaitMs));
    EXPECT_EQ (streamVoice (*engine, 0)->pendingRefills(), 0);
    EXPECT_EQ (frameNumberOf (streamVoice (*engine, 0)->floatHalves[1][0]), 128.0);
}

// ---- Suspension and destruction wait for a pass in progress ------------------------------------

enum class EngineAction { suspend, destroy };

TEST (StreamingThreadTest, SuspendingOrDestroyingAnEngineWaitsForItsPassInProgress)
{
    for (const auto action : { EngineAction::suspend, EngineAction::destroy })
    {
        SCOPED_TRACE (action == EngineAction::suspend ? "suspend" : "destroy");
        TempFolder folder;
        RefillGate gate;
        auto engine = makeEngine ({ true, 64, true, 2, 2 });
        SampleData sample;
        sample.values = noiseValues (1000, 1, 1000);
        MZone* zone = addZone (*engine, folder, sample, {});
        zone->soundFile = std::make_unique<GatedSoundFile> (std::move (zone->soundFile), gate);

        noteOn (*engine);
        renderOneBlock (*engine);
        MInstrument* const raw = engine.get();
        MDSVoice* const voice = streamVoice (*raw, 0);
        ASSERT_TRUE (gate.waitUntilEntered()); // the streaming thread is inside the pass

        int pendingWhenDone = -1, refillsWhenDone = -1;
        std::thread actor ([&]
        {
            if (action == EngineAction::suspend)
            {
                raw->setSuspended (true);
                pendingWhenDone = voice->pendingRefills();
            }
            else
            {
                engine.reset(); // the destructor suspends the engine first
            }
            refillsWhenDone = gate.finished();
        });

        // Let the pass go only once the engine has been told to stop: a call that did not wait
        // would already have returned while the pass was still held.
        const bool stopping = eventually ([raw] { return raw->isSuspended(); });
        gate.release();
        actor.join();
        ASSERT_TRUE (stopping);

        EXPECT_EQ (refillsWhenDone, 2) << "both halves of the start were read before the call returned";
        if (action == EngineAction::suspend)
        {
            EXPECT_EQ (pendingWhenDone, 0);
        }
    }
}

// ---- The audio thread beside the refills it asks for ---------------------------------------------

TEST (StreamingThreadTest, FreshStartsWhileRefillsRunTakeNoLockTheStreamingThreadTakesAndAllocateNothing)
{
    // Keys retriggered every few blocks on fewer voices than keys, so that notes start afresh
    // on free voices and on stolen ones inside the render, and small halves, so that every voice
    // crosses into a half every few blocks: the streaming thread is serving this engine's
    // refills (copying into the halves of voices that start again) throughout.
    TempFolder folder;
    auto engine = makeEngine ({ true, 256, true, 6, 2 });
    SampleData sample;
    sample.channels = 2;
    sample.values = noiseValues (2 * 4000, 9, 20000);
    addZone (*engine, folder, sample, { .loopMode = toInt (LoopMode::loop), .loopStartFrame = 100, .loopEndFrame = 3900 });

    // The one lock the audio thread may take: the MIDI queue's, which other threads hold only to
    // append an event.
    const void* midiQueueMutex = nullptr;
    {
        ScopedLockCounter counter;
        (void) engine->getQueuedMidiForTesting();
        midiQueueMutex = counter.onlyMutex();
    }
    EXPECT_TRUE (midiQueueMutex != nullptr || ! ScopedLockCounter::isAvailable()) << "the counter sees the MIDI queue's lock";

    // First use of the render path outside the count.
    noteOn (*engine);
    renderOneBlock (*engine, 64);
    ASSERT_TRUE (waitForStreamThreadIdle (kGenerousWaitMs));

    std::vector<float> l (64), r (64);
    float* channels[2] = { l.data(), r.data() };
    size_t allocations = 0;
    float peak = 0.0f;
    ScopedLockCounter locks;
    for (int block = 0; block < 1500; ++block)
    {
        const int key = 48 + (block / 3) % 24;
        if (block % 3 == 0)
            noteOn (*engine, key);
        else if (block % 3 == 2)
            noteOff (*engine, key);

        ScopedAllocationCounter counter;
        engine->render (channels, 2, 64);
        allocations += counter.allocations() + counter.deallocations();
        peak = std::max (peak, *std::max_element (l.begin(), l.end()));
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks.locksOtherThan (midiQueueMutex), 0u) << "locks that the streaming thread may hold, of " << locks.locks();
    EXPECT_GT (peak, 0.1f);
    ASSERT_TRUE (waitForStreamThreadIdle (kGenerousWaitMs));
}

// ---- Stress: loads, pool rebuilds and engine churn beside a streaming engine --------------------

TEST (StreamingThreadTest, LoadsAndEngineChurnBesideAStreamingEngineStaySound)
{
    TempFolder folder;
    std::vector<SampleData> samples;
    for (int i = 0; i < 4; ++i)
    {
        SampleData s;
        s.channels = 1 + i % 2;
        s.values = noiseValues ((size_t) (2000 * s.channels), (uint32_t) i + 1, 20000);
        samples.push_back (s);
    }
    const ZoneLayout looping { .loopMode = toInt (LoopMode::loop), .loopStartFrame = 100, .loopEndFrame = 1900 };

    // The engine that keeps streaming: small halves, so refills are requested all the time.
    auto steady = makeEngine ({ true, 128, true, 6, 2 });
    for (const auto& s : samples)
        addZone (*steady, folder, s, looping);

    // The engine that is reloaded over and over while its audio thread keeps rendering.
    auto reloaded = makeEngine ({ true, 256, false, 6, 1 });

    std::atomic<bool> stop { false };
    std::atomic<int> steadyBlocks { 0 }, reloadedBlocks { 0 };
    const auto audioThread = [&stop] (MInstrument& engine, std::atomic<int>& blocks)
    {
        int n = 0;
        while (! stop.load())
        {
            if (n % 20 == 0)
                noteOn (engine, 60 + (n / 20) % 12);
            if (n % 20 == 10)
                noteOff (engine, 60 + (n / 20 + 6) % 12);
            renderOneBlock (engine, 32);
            blocks.store (++n);
        }
    };
    std::thread steadyAudio (audioThread, std::ref (*steady), std::ref (steadyBlocks));
    std::thread reloadedAudio (audioThread, std::ref (*reloaded), std::ref (reloadedBlocks));

    constexpr int kLoads = 16;
    for (int load = 0; load < kLoads; ++load)
    {
        reloaded->setSuspended (true);
        reloaded->deleteAllGroups();
        reloaded->settings.streamingNext = load % 3 == 2 ? 0 : 1;
        reloaded->settings.bufferFramesNext = load % 2 == 0 ? 64 : 200;
        reloaded->settings.use16BitNext = load % 4 < 2 ? 1 : 0;
        reloaded->settings.voiceCountNext = 3 + load % 4;
        reloaded->applyPendingEngineSettings();
        reloaded->rebuildVoicePool();
        MGroup* group = reloaded->createGroup ("Loaded");
        reloaded->activateGroup (group);
        for (const auto& s : samples)
            addZone (*reloaded, folder, s, looping);
        reloaded->setSuspended (false);

        // Let the reloaded engine play a little before the next load.
        const int target = reloadedBlocks.load() + 8;
        ASSERT_TRUE (eventually ([&] { return reloadedBlocks.load() >= target; }));

        // An engine that comes and goes with refills still pending.
        if (load % 4 == 0)
        {
            auto passing = makeEngine ({ true, 64, true, 2, 2 });
            addZone (*passing, folder, samples[(size_t) load % samples.size()], looping);
            noteOn (*passing);
            renderOneBlock (*passing);
        }
    }

    stop.store (true);
    steadyAudio.join();
    reloadedAudio.join();

    // Everything posted has been served, on both engines.
    ASSERT_TRUE (waitForStreamThreadIdle (kGenerousWaitMs));
    for (auto* engine : { steady.get(), reloaded.get() })
        for (int i = 0; i < engine->getNumVoices(); ++i)
            if (auto* voice = streamVoice (*engine, i))
            {
                EXPECT_EQ (voice->pendingRefills(), 0) << "voice " << i;
            }
    EXPECT_GT (steadyBlocks.load(), kLoads * 8);
}
} // namespace

// ---- Offline renders --------------------------------------------------------------------------

TEST (StreamingThreadTest, OfflineRendersWaitForTheDiskAndEqualTheSameNotesFromMemory)
{
    // Rendering runs far faster than the slow disk here; offline, every run of a block waits for
    // the fills it needs, so the bounce is the same however far the streaming thread got, also
    // when a host block is longer than the halves and a voice crosses several in one block.
    TempFolder folder;
    SampleData sample;
    sample.values = noiseValues (40000, 7, 20000);
    struct Case
    {
        int32_t halfFrames;
        int blockSize;
    };
    for (const Case c : { Case { 4096, 256 }, Case { 512, 4096 } })
    {
        const auto render = [&] (bool streaming)
        {
            auto engine = makeEngine ({ streaming, c.halfFrames, true, 2, 2 });
            MZone* zone = addZone (*engine, folder, sample, {});
            if (streaming)
                zone->soundFile = std::make_unique<SlowSoundFile> (std::move (zone->soundFile));
            engine->setOfflineRendering (true);
            noteOn (*engine);
            return renderInBlocks (*engine, 30000, c.blockSize, false);
        };
        const auto fromMemory = render (false);
        const auto streamed = render (true);
        EXPECT_EQ (streamed.left, fromMemory.left) << "halves of " << c.halfFrames << ", blocks of " << c.blockSize;
        EXPECT_EQ (streamed.right, fromMemory.right) << "halves of " << c.halfFrames << ", blocks of " << c.blockSize;
    }
}
