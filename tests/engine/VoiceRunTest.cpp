// Voices render the samples between MIDI events in runs; a block cut into short blocks is cut
// into short runs. Whatever the cuts, every output sample must come out bit for bit the same: the
// vector path of long runs and the frame-by-frame path of one-sample runs compute the same thing,
// and a voice's state carries over run ends, chunk ends, crossings between stream halves, steals
// and stops unchanged.

#include "tests/engine/StreamingTestSupport.h"

#include "engine/InstrumentSettings.h"
#include "engine/platform/Platform.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace streamtest;

namespace
{
double fixedMilliseconds() { return 1000.0; } // steals choose by start time: keep it the same

struct RunRow
{
    const char* name;
    int channels;
    int bits;             // of the WAV file
    bool use16Bit;
    int interpolation;
    bool loops;
    int voiceMode;        // VoiceMode
    float glideMs;
    int lfoTarget;        // LfoTarget
    float decayMs;        // 0: the voice settles at full level (the steady path)
    bool streamed = false;  // through half buffers of kStreamFrames, crossed every few hundred samples
};

constexpr int kStreamFrames = 512;

// Notes that outnumber the two voices (steals, notes waiting for a stolen voice), a released
// note, a bend that slews for many samples, and a controller that moves the master gain.
void queueEvents (MInstrument& engine)
{
    for (int key : { 60, 64, 67, 71 })
        engine.enqueueMidi (0x90, 0, key, 100 - key / 4, 0);
    engine.enqueueMidi (0x80, 0, 64, 0, 0);
    engine.enqueueMidi (0xE0, 0, 0, 100, 0);
    engine.enqueueMidi (0xB0, 0, 7, 90, 0);
}

std::vector<float> render (const RunRow& row, const SampleData& sample, const ZoneLayout& layout,
                           TempFolder& folder, const std::vector<int>& blockSizes, int numSamples)
{
    auto engine = makeEngine ({ row.streamed, kStreamFrames, row.use16Bit, 2, row.interpolation });
    auto& s = engine->settings;
    s.voiceMode = row.voiceMode;
    s.glideTimeMs = row.glideMs;
    s.lfoTarget = row.lfoTarget;
    s.lfoDepth = row.lfoTarget != 0 ? 0.4f : 0.0f;
    s.lfoRateHz = 6.0f;
    s.clipOutput = 0;
    engine->applySettings();

    MZone* zone = addZone (*engine, folder, sample, layout);
    zone->settings.attackMs = 2.0f;
    zone->settings.decayMs = row.decayMs;
    zone->settings.sustainDb = row.decayMs > 0.0f ? -6.0f : 0.0f;
    zone->settings.releaseMs = 5.0f;
    zone->recalculate();

    queueEvents (*engine);
    std::vector<float> out;
    std::vector<float> l ((size_t) numSamples), r ((size_t) numSamples);
    float* channels[2] = { l.data(), r.data() };
    for (size_t b = 0, done = 0; (int) done < numSamples; ++b)
    {
        const int n = std::min (blockSizes[b % blockSizes.size()], numSamples - (int) done);
        engine->render (channels, 2, n);
        // The streaming thread's pass, after every block: no block plays more than a half.
        if (row.streamed)
            engine->serviceStreams();
        for (int i = 0; i < n; ++i)
        {
            out.push_back (l[(size_t) i]);
            out.push_back (r[(size_t) i]);
        }
        done += (size_t) n;
    }
    return out;
}
} // namespace

TEST (VoiceRun, OutputDoesNotDependOnWhereBlocksAndRunsEnd)
{
    const RunRow rows[] = {
        { "stereo int16, optimal, loop, steady", 2, 16, true, 2, true, 0, 0.0f, 0, 0.0f },
        { "stereo int16, cubic, one-shot, decay, pitch LFO", 2, 16, true, 1, false, 0, 0.0f, 1, 40.0f },
        { "stereo float, linear, loop, mono glide, pan LFO", 2, 32, false, 0, true, 1, 20.0f, 3, 0.0f },
        { "stereo int16, linear, loop, steady", 2, 16, true, 0, true, 0, 0.0f, 0, 0.0f },
        { "stereo float, optimal, one-shot, legato glide, expression LFO", 2, 32, false, 2, false, 2, 10.0f, 2, 30.0f },
        { "mono int16, optimal, loop, steady", 1, 16, true, 2, true, 0, 0.0f, 0, 0.0f },
        { "mono float, cubic, one-shot, pitch LFO", 1, 32, false, 1, false, 0, 0.0f, 1, 0.0f },
        { "streamed stereo int16, optimal, loop, decay, pitch LFO", 2, 16, true, 2, true, 0, 0.0f, 1, 40.0f, true },
        { "streamed stereo float, cubic, one-shot, mono glide", 2, 32, false, 1, false, 1, 20.0f, 0, 0.0f, true },
        { "streamed stereo float, linear, loop, steady", 2, 32, false, 0, true, 0, 0.0f, 0, 0.0f, true },
        { "streamed stereo int16, linear, loop, decay", 2, 16, true, 0, true, 0, 0.0f, 0, 40.0f, true },
        { "streamed mono int16, optimal, loop, legato glide, pitch LFO", 1, 16, true, 2, true, 2, 10.0f, 1, 30.0f, true },
    };

    setMillisecondsSourceForTesting (&fixedMilliseconds);
    const int numSamples = 3000;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SignalCounter signals; // streams are served after each block, not by the streaming thread
        TempFolder folder;
        const SampleData sample = noiseSample (row.channels, row.bits, 37000, 2500, 3); // increments between frames
        ZoneLayout layout;
        layout.loopMode = row.loops ? toInt (LoopMode::loop) : toInt (LoopMode::off);
        layout.startFrame = 3;
        layout.loopStartFrame = 300;
        layout.loopEndFrame = 1900;

        // Streamed notes take whole blocks shorter than a half, so that every refill lands before
        // its half plays.
        const auto whole = render (row, sample, layout, folder, { row.streamed ? 256 : numSamples }, numSamples);
        const auto cut = render (row, sample, layout, folder, { 1, 2, 3, 63, 64, 65, 1, 127, 300 }, numSamples);
        ASSERT_EQ (whole.size(), cut.size());

        int mismatches = 0, firstMismatch = -1, sounding = 0;
        for (size_t i = 0; i < whole.size(); ++i)
        {
            if (std::memcmp (&whole[i], &cut[i], sizeof (float)) != 0 && mismatches++ == 0)
                firstMismatch = (int) i / 2;
            sounding += whole[i] != 0.0f ? 1 : 0;
        }
        EXPECT_EQ (mismatches, 0) << "first at sample " << firstMismatch;
        EXPECT_GT (sounding, numSamples) << "the voices must be heard for the comparison to mean anything";
        if (row.streamed)
        {
            EXPECT_GT (signals.signals(), 8) << "the streams must have crossed halves";
        }
    }
    setMillisecondsSourceForTesting (nullptr);
}
