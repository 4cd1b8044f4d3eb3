// The streaming voice and the engine's service pass, driven synchronously: signals are counted
// instead of waking the streaming thread, and the test runs the passes itself.

#include "tests/engine/StreamingTestSupport.h"

#include "engine/EngineMath.h"
#include "engine/ZoneSettings.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

using namespace streamtest;

namespace
{
void noteOn (MInstrument& engine, int key = 60) { engine.enqueueMidi (0x90, 0, key, 127, 0); }

// ---- A streamed voice plays exactly what the same zone plays from memory ---------------------

struct EquivalenceRow
{
    const char* name;
    int channels;
    int bits;              // of the WAV file: 16, or 32 (float sample data only)
    bool use16Bit;         // sample data format of both engines
    bool loops;
    uint32_t fileRate;     // against the engine's 44100 Hz: the increment (exact binary fractions)
    int interpolation;
    int bufferFrames;
    uint64_t startFrame;
    uint64_t loopPeriod = 0, loopStartPeriods = 0, loopEndPeriods = 0;
};

// One-shot zones: noise, ending three frames before the file's end so that every neighbour the
// memory voice reads exists in the file. Looping zones: a period repeated up to two frames past
// the loop's end, then other noise, so that reading straight through memory across the loop's
// ends (the memory voice) and following the loop (the stream) see the same neighbours, while a
// stream that read past the loop's end would pick up the noise behind it.
SampleData equivalenceSample (const EquivalenceRow& row, ZoneLayout& layout)
{
    SampleData d;
    d.channels = row.channels;
    d.bits = row.bits;
    d.sampleRate = row.fileRate;
    const int32_t limit = row.bits == 16 ? 30000 : (1 << 30);
    const auto ch = (size_t) row.channels;

    layout.startFrame = row.startFrame;
    if (! row.loops)
    {
        const size_t frames = 1500;
        d.values = noiseValues (frames * ch, 7, limit);
        layout.loopMode = toInt (LoopMode::off);
        layout.endFrame = frames - 3;
        return d;
    }

    const uint64_t period = row.loopPeriod;
    const uint64_t loopStart = period * row.loopStartPeriods;
    const uint64_t loopEnd = period * row.loopEndPeriods;
    const uint64_t frames = loopEnd + 2 + 50;
    const auto cycle = noiseValues ((size_t) period * ch, 11, limit);
    const auto tail = noiseValues ((size_t) frames * ch, 13, limit);
    d.values.resize ((size_t) frames * ch);
    for (uint64_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < ch; ++c)
            d.values[(size_t) i * ch + c] = i < loopEnd + 2 ? cycle[(size_t) (i % period) * ch + c] : tail[(size_t) i * ch + c];

    layout.loopMode = toInt (LoopMode::loop);
    layout.loopStartFrame = loopStart;
    layout.loopEndFrame = loopEnd;
    return d;
}

TEST (MDSVoiceTest, StreamedVoiceRendersExactlyWhatTheMemoryVoiceRenders)
{
    const EquivalenceRow rows[] = {
        { "mono int16 one-shot, increment 1, N 64", 1, 16, true, false, 44100, 2, 64, 7 },
        { "stereo int16 one-shot, increment 1.5, N 64", 2, 16, true, false, 66150, 2, 64, 3 },
        { "mono 16-bit file as float, one-shot, increment 2.25, N 100", 1, 16, false, false, 99225, 1, 100, 0 },
        { "stereo float one-shot, increment 0.75, N 64", 2, 32, false, false, 33075, 2, 64, 0 },
        { "stereo int16 one-shot, increment 1, N 2", 2, 16, true, false, 44100, 2, 2, 0 },
        { "mono int16 loop, increment 1, N 64", 1, 16, true, true, 44100, 2, 64, 5, 37, 2, 9 },
        { "stereo int16 loop, increment 1.5, N 100", 2, 16, true, true, 66150, 2, 100, 0, 41, 1, 6 },
        { "stereo int16 loop, increment 0.75, N 100, linear", 2, 16, true, true, 33075, 0, 100, 0, 41, 1, 6 },
        { "mono float loop, increment 2.25, N 64, linear", 1, 32, false, true, 99225, 0, 64, 2, 29, 3, 8 },
        { "stereo float loop, increment 0.75, N 64, cubic", 2, 32, false, true, 33075, 1, 64, 0, 53, 1, 4 },
        { "mono int16 loop, increment 0.75, N 2", 1, 16, true, true, 33075, 2, 2, 0, 23, 1, 5 },
        { "stereo float loop shorter than N, increment 1.5", 2, 32, false, true, 66150, 2, 64, 0, 24, 2, 3 },
        // A loop start before the start frame moves up to it: the loop becomes 60 to 150.
        { "mono int16 loop, starting after the loop start, increment 1.5", 1, 16, true, true, 66150, 2, 64, 60, 30, 1, 5 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        SignalCounter signals;

        ZoneLayout layout;
        const SampleData sample = equivalenceSample (row, layout);

        auto memory = makeEngine ({ false, row.bufferFrames, row.use16Bit, 2, row.interpolation });
        auto streamed = makeEngine ({ true, row.bufferFrames, row.use16Bit, 2, row.interpolation });
        addZone (*memory, folder, sample, layout);
        addZone (*streamed, folder, sample, layout);
        noteOn (*memory);
        noteOn (*streamed);

        // A pass after every block, and blocks short enough that the stream never reaches a half
        // that has not been refilled: the comparison is then exact, sample for sample.
        const double increment = (double) row.fileRate / 44100.0;
        const int blockSize = std::max (1, (int) ((double) row.bufferFrames / increment / 2.0));
        const int numSamples = row.loops ? 4000 : (int) ((1500.0 - (double) row.startFrame) / increment) + 200;

        const Rendered expected = renderInBlocks (*memory, numSamples, blockSize, false);
        const Rendered actual = renderInBlocks (*streamed, numSamples, blockSize, true);

        int mismatches = 0, firstMismatch = -1, sounding = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            const bool same = expected.left[(size_t) i] == actual.left[(size_t) i]
                           && expected.right[(size_t) i] == actual.right[(size_t) i];
            if (! same && mismatches++ == 0)
                firstMismatch = i;
            sounding += expected.left[(size_t) i] != 0.0f ? 1 : 0;
        }
        EXPECT_EQ (mismatches, 0) << "first at sample " << firstMismatch << ": memory "
                                  << (firstMismatch >= 0 ? expected.left[(size_t) firstMismatch] : 0.0f) << ", streamed "
                                  << (firstMismatch >= 0 ? actual.left[(size_t) firstMismatch] : 0.0f);
        EXPECT_GT (sounding, numSamples / 2);
        EXPECT_GT (signals.signals(), 3) << "the stream must have crossed halves";
    }
}

// ---- The request and crossing sequence --------------------------------------------------------

class MDSVoiceSequenceTest : public ::testing::Test
{
protected:
    // Starts key 60 and renders its first sample (recorded in played).
    MDSVoice& startNote()
    {
        noteOn (*engine);
        play (1);
        auto* voice = dynamic_cast<MDSVoice*> (firstActiveVoice (*engine));
        EXPECT_NE (voice, nullptr);
        return *voice;
    }

    // Renders count samples in blocks of at most 4096 without serving, appending the played
    // frame numbers of the left channel.
    void play (int count)
    {
        const Rendered r = renderInBlocks (*engine, count, 4096, false);
        for (float v : r.left)
            played.push_back (frameNumberOf (v));
    }

    static double halfFrame (const MDSVoice& voice, int half, int index)
    {
        return frameNumberOf (voice.floatHalves[half][index]);
    }

    TempFolder folder;
    SignalCounter signals;
    std::unique_ptr<MInstrument> engine = makeEngine ({ true, 44100, false, 2, 2 });
    std::vector<double> played;
};

TEST_F (MDSVoiceSequenceTest, OneShotFromFrame1000RequestsBothHalvesThenOneHalfPerCrossing)
{
    addZone (*engine, folder, numberedFrames (180000), { .loopMode = 0, .startFrame = 1000 });
    MDSVoice& voice = startNote();

    // A fresh start: one request for both halves, one signal, the refill after the preload.
    EXPECT_EQ (signals.signals(), 1);
    EXPECT_EQ (voice.pendingRefills(), 2);
    EXPECT_EQ (voice.nextReadFrame(), 45100);
    EXPECT_EQ (voice.currentHalf, -1);

    engine->serviceStreams();
    EXPECT_EQ (voice.pendingRefills(), 0);
    EXPECT_EQ (halfFrame (voice, 0, 0), 45100.0);
    EXPECT_EQ (halfFrame (voice, 0, 44099), 89199.0);
    EXPECT_EQ (halfFrame (voice, 1, 0), 89200.0);
    EXPECT_EQ (halfFrame (voice, 1, 44099), 133299.0);
    EXPECT_EQ (voice.nextReadFrame(), 133300);

    // Leaving the preload at stream frame 44100 requests nothing.
    play (44099);
    EXPECT_EQ (voice.currentHalf, 0);
    EXPECT_EQ (signals.signals(), 1);

    // Leaving half 0 at 88200 requests half 0: one more request, one more signal.
    play (44100);
    EXPECT_EQ (voice.currentHalf, 1);
    EXPECT_EQ (signals.signals(), 2);
    EXPECT_EQ (voice.pendingRefills(), 1);

    engine->serviceStreams();
    EXPECT_EQ (voice.pendingRefills(), 0);
    EXPECT_EQ (halfFrame (voice, 0, 0), 133300.0);
    EXPECT_EQ (voice.nextReadFrame(), 177400);

    play (44100 + 1000);
    EXPECT_EQ (voice.currentHalf, 0);

    // Every sample played the zone frame 1000 + its number.
    for (size_t k = 0; k < played.size(); ++k)
        ASSERT_EQ (played[k], 1000.0 + (double) k) << "sample " << k;
}

TEST_F (MDSVoiceSequenceTest, LoopingZoneContinuesInLoopOrderAfterThePreload)
{
    addZone (*engine, folder, numberedFrames (6000),
             { .loopMode = toInt (LoopMode::loop), .startFrame = 0, .loopStartFrame = 1000, .loopEndFrame = 5000 });
    MDSVoice& voice = startNote();
    EXPECT_EQ (voice.nextReadFrame(), 4100);

    engine->serviceStreams();
    EXPECT_EQ (halfFrame (voice, 0, 0), 4100.0);
    EXPECT_EQ (halfFrame (voice, 0, 899), 4999.0);
    EXPECT_EQ (halfFrame (voice, 0, 900), 1000.0);

    // Three halves' worth, served after every block.
    const Rendered r = renderInBlocks (*engine, 3 * 44100, 4096, true);
    for (size_t i = 0; i < r.left.size(); ++i)
    {
        const uint64_t k = i + 1; // stream frame of this sample
        const double expected = k < 5000 ? (double) k : 1000.0 + (double) ((k - 5000) % 4000);
        ASSERT_EQ (frameNumberOf (r.left[i]), expected) << "stream frame " << k;
    }
}

TEST_F (MDSVoiceSequenceTest, NeighboursAcrossThePreloadAndHalfBoundaryComeFromTheRightPlaces)
{
    // N = 8, increment 0.5, cubic kernel, frames holding i^2: stream position 7.5 needs frames
    // 6, 7 (preload) and 8, 9 (half 0); position 8.5 needs frame 7 as its carried previous
    // neighbour and 8, 9, 10 from half 0.
    engine = makeEngine ({ true, 8, false, 2, 1 });
    SampleData squares = numberedFrames (64);
    for (size_t i = 0; i < squares.values.size(); ++i)
        squares.values[i] = (int32_t) (i * i);
    squares.sampleRate = 22050;
    addZone (*engine, folder, squares, {});

    noteOn (*engine);
    Rendered r = renderInBlocks (*engine, 1, 1, true);
    const Rendered more = renderInBlocks (*engine, 20, 1, true);
    r.left.insert (r.left.end(), more.left.begin(), more.left.end());

    const auto frame = [] (int i) { return (float) (i * i) * (1.0f / 2147483648.0f); };
    EXPECT_EQ (r.left[15], interpolate4 (0.5f, frame (6), frame (7), frame (8), frame (9), 1));
    EXPECT_EQ (r.left[17], interpolate4 (0.5f, frame (7), frame (8), frame (9), frame (10), 1));
}

TEST_F (MDSVoiceSequenceTest, AServiceThatFellBehindCatchesUpInStreamOrder)
{
    // N = 64 and no pass for four crossings (the first, out of the preload, requests nothing):
    // the start's two fills and three crossing requests wait together. One pass serves all five
    // in the order the stream plays the halves, and the half being played then holds exactly
    // the frames its position needs.
    engine = makeEngine ({ true, 64, false, 2, 2 });
    addZone (*engine, folder, numberedFrames (5000), {});
    startNote();
    play (4 * 64 - 1);
    MDSVoice& voice = *streamVoice (*engine, 0);
    EXPECT_EQ (voice.currentHalf, 1);
    EXPECT_EQ (voice.pendingRefills(), 5);
    EXPECT_EQ (signals.signals(), 4);

    engine->serviceStreams();
    EXPECT_EQ (voice.pendingRefills(), 0);
    EXPECT_EQ (voice.nextReadFrame(), 6 * 64);

    const Rendered r = renderInBlocks (*engine, 1000, 16, true);
    for (size_t i = 0; i < r.left.size(); ++i)
        ASSERT_EQ (frameNumberOf (r.left[i]), 256.0 + (double) i) << "sample " << i;
}

TEST_F (MDSVoiceSequenceTest, AFreshStartAfterAnOddNumberOfFillsBeginsItsStreamAtHalf0)
{
    // N = 64 and one voice, so the second note starts the same voice afresh. The first note
    // ends by itself at its end frame, 160, in half 1, after three fills (the start's two and
    // the one its crossing out of half 0 asked for): half 1 would be the next that its stream
    // fills. The new stream plays half 0 right after its preload, so its first fill goes there.
    engine = makeEngine ({ true, 64, false, 1, 2 });
    addZone (*engine, folder, numberedFrames (1000), { .endFrame = 160 });
    MDSVoice& voice = startNote();
    renderInBlocks (*engine, 300, 16, true);
    ASSERT_FALSE (voice.isActive());
    ASSERT_EQ (voice.pendingRefills(), 0);
    ASSERT_EQ (voice.nextReadFrame(), 4 * 64) << "three fills served";

    played.clear();
    ASSERT_EQ (&startNote(), &voice);
    const Rendered r = renderInBlocks (*engine, 150, 16, true);
    for (float v : r.left)
        played.push_back (frameNumberOf (v));
    for (size_t k = 0; k < played.size(); ++k)
        ASSERT_EQ (played[k], (double) k) << "sample " << k;
}

// ---- Service conditions ---------------------------------------------------------------------

TEST_F (MDSVoiceSequenceTest, RequestsWaitWhileSuspendedAndAreServedAfterwards)
{
    addZone (*engine, folder, numberedFrames (100000), {});
    MDSVoice& voice = startNote();
    ASSERT_EQ (voice.pendingRefills(), 2);

    engine->setSuspended (true);
    engine->serviceStreams();
    EXPECT_EQ (voice.pendingRefills(), 2);
    EXPECT_EQ (voice.floatHalves[0][0], 0.0f);

    engine->setSuspended (false);
    engine->serviceStreams();
    EXPECT_EQ (voice.pendingRefills(), 0);
    EXPECT_EQ (halfFrame (voice, 0, 0), 44100.0);
}

TEST_F (MDSVoiceSequenceTest, AFreshStartIsServedEvenBeforeItsVoiceIsActive)
{
    // The start posts its request before the voice marks itself active; a pass in between must
    // not leave it waiting for a later signal. A killed voice with its request still pending
    // stands in for that moment.
    addZone (*engine, folder, numberedFrames (100000), {});
    MDSVoice& voice = startNote();
    voice.kill();
    ASSERT_FALSE (voice.isActive());

    engine->serviceStreams();
    EXPECT_EQ (voice.pendingRefills(), 0);
    EXPECT_EQ (halfFrame (voice, 1, 0), 88200.0);
}

TEST_F (MDSVoiceSequenceTest, RequestsOfDeletedZonesAreDroppedNotServed)
{
    addZone (*engine, folder, numberedFrames (100000), {});
    MDSVoice& voice = startNote();
    ASSERT_EQ (voice.pendingRefills(), 2);

    engine->deleteAllGroups(); // the zone is freed; a pass must not read it
    engine->serviceStreams();
    EXPECT_EQ (voice.pendingRefills(), 0);
    EXPECT_EQ (voice.floatHalves[0][0], 0.0f);
}

// ---- A service reading the disk never holds up the audio thread ------------------------------

// A zone's sample file whose reads wait until the test opens the latch: a disk as slow as the
// test wants. Everything else goes straight to the real file.
class LatchedSoundFile : public ForwardingSoundFile
{
public:
    using ForwardingSoundFile::ForwardingSoundFile;

    bool waitUntilReading()
    {
        std::unique_lock lock (m);
        return changed.wait_for (lock, std::chrono::seconds (30), [this] { return reading; });
    }
    void openLatch()
    {
        const std::lock_guard lock (m);
        latchOpen = true;
        changed.notify_all();
    }

    uint64_t readInt16 (int16_t* dest, uint64_t frames) override
    {
        waitForLatch();
        return ForwardingSoundFile::readInt16 (dest, frames);
    }
    uint64_t readFloat (float* dest, uint64_t frames) override
    {
        waitForLatch();
        return ForwardingSoundFile::readFloat (dest, frames);
    }

private:
    void waitForLatch()
    {
        std::unique_lock lock (m);
        reading = true;
        changed.notify_all();
        changed.wait (lock, [this] { return latchOpen; });
    }

    std::mutex m;
    std::condition_variable changed;
    bool reading = false, latchOpen = false;
};

TEST_F (MDSVoiceSequenceTest, AFreshStartNeverWaitsForARefillThatIsReadingTheDisk)
{
    // One voice. Key 60 plays zone A (frames numbered negatively), key 100 zone B (numbered).
    // The service of A's start blocks inside its file read; the voice is then started afresh on
    // B from the "audio thread". The start must return while the read still blocks, and B must
    // never play A's frames that the late read brings in.
    engine = makeEngine ({ true, 64, false, 1, 2 });
    SampleData negative = numberedFrames (5000);
    for (auto& v : negative.values)
        v = -v - 1;
    MZone* zoneA = addZone (*engine, folder, negative, {});
    MZone* zoneB = addZone (*engine, folder, numberedFrames (5000), { .rootKey = 100 });
    zoneA->settings.keyHigh = 63;
    zoneB->settings.keyLow = 64;
    engine->getGroup (0)->rebuildZoneMap();

    auto* slowFile = new LatchedSoundFile (std::move (zoneA->soundFile));
    zoneA->soundFile.reset (slowFile);

    MDSVoice& voice = startNote();
    voice.kill();
    std::thread service ([this] { engine->serviceStreams(); });
    ASSERT_TRUE (slowFile->waitUntilReading());

    auto audio = std::async (std::launch::async, [this] {
        noteOn (*engine, 100);
        return renderInBlocks (*engine, 1, 1, false);
    });
    const bool startReturned = audio.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    slowFile->openLatch();
    service.join();
    Rendered r = audio.get();
    EXPECT_TRUE (startReturned) << "the audio thread waited for a refill reading the disk";

    engine->serviceStreams();
    EXPECT_EQ (voice.pendingRefills(), 0);
    EXPECT_EQ (halfFrame (voice, 0, 0), 64.0);
    EXPECT_EQ (halfFrame (voice, 1, 63), 191.0);

    const Rendered more = renderInBlocks (*engine, 1000, 16, true);
    r.left.insert (r.left.end(), more.left.begin(), more.left.end());
    for (size_t i = 0; i < r.left.size(); ++i)
        ASSERT_EQ (frameNumberOf (r.left[i]), (double) i) << "sample " << i;
}

TEST (MDSVoiceTest, WithoutStreamingThePoolHoldsPlainVoicesAndPassesDoNothing)
{
    TempFolder folder;
    SignalCounter signals;
    auto engine = makeEngine ({ false, 64, true, 3, 2 });
    addZone (*engine, folder, numberedFrames (1000), {});
    noteOn (*engine);
    renderInBlocks (*engine, 200, 50, true);

    for (int i = 0; i < engine->getNumVoices(); ++i)
        EXPECT_EQ (streamVoice (*engine, i), nullptr);
    EXPECT_EQ (signals.signals(), 0);
}

TEST (MDSVoiceTest, RenderingWithCrossingsAllocatesNothing)
{
    TempFolder folder;
    SignalCounter signals;
    auto engine = makeEngine ({ true, 32, true, 4, 2 });
    SampleData sample;
    sample.channels = 2;
    sample.values = noiseValues (2 * 3000, 3, 20000);
    addZone (*engine, folder, sample, { .loopMode = toInt (LoopMode::loop), .loopStartFrame = 100, .loopEndFrame = 2900 });

    // One pass first, so that the test thread's refill scratch has its size before counting.
    noteOn (*engine, 60);
    renderInBlocks (*engine, 16, 16, true);

    std::vector<float> l (16), r (16);
    float* channels[2] = { l.data(), r.data() };
    size_t allocations = 0;
    for (int block = 0; block < 200; ++block)
    {
        if (block % 50 == 0)
            noteOn (*engine, 60 + block / 50); // fresh starts inside the counted renders
        {
            ScopedAllocationCounter counter;
            engine->render (channels, 2, 16);
            allocations += counter.allocations();
        }
        engine->serviceStreams();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (signals.signals(), 50);
}

// ---- Damaged tuning never reads outside the halves ---------------------------------------------

TEST (MDSVoiceTest, AnyIncrementKeepsEveryReadInsideTheHalves)
{
    struct Row
    {
        const char* name;
        float fineTuneCents;
        uint32_t fileRate;
        int bufferFrames;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        { "NaN tuning", std::numeric_limits<float>::quiet_NaN(), 44100, 16 },
        { "+inf tuning", inf, 44100, 16 },
        { "-inf tuning", -inf, 44100, 16 },
        { "huge upward tuning", 1.0e5f, 44100, 16 },
        { "huge downward tuning", -1.0e5f, 44100, 16 },
        { "increment above the half length", 0.0f, 99225, 1 },
        { "increment far above the half length", 2400.0f, 99225, 2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        SignalCounter signals;
        auto engine = makeEngine ({ true, row.bufferFrames, true, 2, 2 });
        SampleData sample;
        sample.channels = 2;
        sample.sampleRate = row.fileRate;
        sample.values = noiseValues (2 * 5000, 5, 30000);
        MZone* zone = addZone (*engine, folder, sample,
                               { .loopMode = toInt (LoopMode::loop), .loopStartFrame = 10, .loopEndFrame = 4990 });
        zone->settings.fineTuneCents = row.fineTuneCents;

        noteOn (*engine);
        const Rendered r = renderInBlocks (*engine, 3000, 7, true);
        for (size_t i = 0; i < r.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (r.left[i]) && std::isfinite (r.right[i])) << "sample " << i;

        if (auto* voice = streamVoice (*engine, 0))
        {
            float left = 1.0f, right = 1.0f;
            voice->getFrame (std::numeric_limits<uint64_t>::max(), left, right, true);
            EXPECT_TRUE (std::isfinite (left) && std::isfinite (right));
        }
    }
}

TEST (MDSVoiceTest, AStreamPositionThatIsNoLongerFiniteKeepsTheHalfIndexValid)
{
    // The voice's own position normally ends such a note first; the stream must not depend on it.
    const double inf = std::numeric_limits<double>::infinity();
    for (const double increment : { inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1.0e300 })
    {
        SCOPED_TRACE (increment);
        TempFolder folder;
        SignalCounter signals;
        auto engine = makeEngine ({ true, 16, true, 1, 2 });
        addZone (*engine, folder, numberedFrames (1000), {});
        noteOn (*engine);
        renderInBlocks (*engine, 40, 8, true);

        MDSVoice* voice = streamVoice (*engine, 0);
        ASSERT_TRUE (voice->isActive());
        voice->increment = increment;
        for (int i = 0; i < 4; ++i)
        {
            float left = 0.0f, right = 0.0f;
            voice->getInterpolatedFrame (0.0, left, right);
            EXPECT_TRUE (voice->currentHalf >= -1 && voice->currentHalf <= 1) << voice->currentHalf;
        }
    }
}
// ---- Runs against the frame-by-frame path --------------------------------------------------

// The frame-by-frame render (the voice's virtual frame read, one sample at a time) is the
// reference for the run path's kernels, its chunks that end where the stream crosses halves, and
// the stream position's step, which is the increment a frame is read at (before that sample's
// pitch step), while the pitch moves and then through the release to the end.
TEST (MDSVoiceTest, RunsRenderWhatTheFrameByFramePathRendersWhileThePitchMoves)
{
    struct Row
    {
        const char* name;
        int channels;
        int bits;
        bool use16Bit;
        int interpolation;
        bool loops;
    };
    const Row rows[] = {
        { "stereo int16, optimal, loop", 2, 16, true, 2, true },
        { "stereo int16, cubic, one-shot", 2, 16, true, 1, false },
        { "stereo float, linear, loop", 2, 32, false, 0, true },
        { "stereo float, optimal, one-shot", 2, 32, false, 2, false },
        { "mono int16, cubic, loop", 1, 16, true, 1, true },
        { "mono float, optimal, one-shot", 1, 32, false, 2, false },
    };

    constexpr int kBlock = 150, kReleaseAt = 3000, kSamples = 4000;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        SignalCounter signals;

        const SampleData sample = noiseSample (row.channels, row.bits, 37000, 6000, 5);
        ZoneLayout layout;
        layout.loopMode = row.loops ? toInt (LoopMode::loop) : toInt (LoopMode::off);
        layout.startFrame = 2;
        layout.loopStartFrame = 700;
        layout.loopEndFrame = 2100;

        // One engine per path, each with one voice started directly on its zone.
        std::unique_ptr<MInstrument> engines[2];
        MDSVoice* voices[2];
        for (int e = 0; e < 2; ++e)
        {
            engines[e] = makeEngine ({ true, 256, row.use16Bit, 1, row.interpolation });
            MZone* zone = addZone (*engines[e], folder, sample, layout);
            zone->settings.releaseMs = 5.0f;
            zone->recalculate();
            voices[e] = streamVoice (*engines[e], 0);
            ASSERT_TRUE (voices[e]->start (zone, 60, 100, 0, engines[e]->noteStart));
            voices[e]->serviceRefills();
        }
        MDSVoice& runVoice = *voices[0];
        MDSVoice& frameVoice = *voices[1];

        std::vector<float> ratios (kBlock), ones (kBlock, 1.0f), left (kBlock), right (kBlock);
        std::vector<uint8_t> moves (kBlock, 1), none (kBlock, 0);
        float* channels[2] = { left.data(), right.data() };
        int mismatches = 0, firstMismatch = -1, sounding = 0;
        for (int start = 0; start < kSamples; start += kBlock)
        {
            if (start == kReleaseAt)
            {
                runVoice.release();
                frameVoice.release();
            }
            for (int i = 0; i < kBlock; ++i)
                ratios[(size_t) i] = 1.0f + 0.25f * std::sin (0.004f * (float) (start + i));

            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            VoiceRunInputs run;
            run.numSamples = kBlock;
            run.pitchRatio = ratios.data();
            run.pitchMoves = moves.data();
            run.lfoPitchFactor = ones.data();
            run.lfoDetunes = none.data();
            run.masterGain = ones.data();
            run.panGainLeft = ones.data();
            run.panGainRight = ones.data();
            run.channels = channels;
            run.numChannels = 2;
            runVoice.renderRun (run);

            for (int i = 0; i < kBlock; ++i)
            {
                engines[1]->noteStart.pitchRatio = ratios[(size_t) i];
                engines[1]->noteStart.pitchChanging = true;
                float l = 0.0f, r = 0.0f;
                frameVoice.render (l, r);
                const bool same = l == left[(size_t) i] && r == right[(size_t) i];
                if (! same && mismatches++ == 0)
                    firstMismatch = start + i;
                sounding += l != 0.0f ? 1 : 0;
            }
            runVoice.serviceRefills();
            frameVoice.serviceRefills();
        }
        EXPECT_EQ (mismatches, 0) << "first at sample " << firstMismatch;
        EXPECT_GT (sounding, kReleaseAt / 2);
        EXPECT_GT (signals.signals(), 10) << "the streams must have crossed halves";
        EXPECT_FALSE (runVoice.isActive());
        EXPECT_FALSE (frameVoice.isActive());
    }
}
} // namespace
