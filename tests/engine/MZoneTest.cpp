/*
 * Tests for MZone, the part of the engine that opens a WAV file and plays it as a zone. They check
 * how it takes frame positions, loop points and root key from the file, clamps stored positions
 * into the sample, and derives envelope, gain and pan values when its group recalculates. They
 * also check loop-following reads, scaling to ±1, the streaming preload, and that deleting groups
 * stops voices first. The fixture writes each sample as a new file in a temporary folder and opens
 * it with the engine's current zone format, so settings changed before opening apply to that zone.
 */
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MVoice.h"
#include "engine/MZone.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Frame i holds i, so a frame read can be told by its value.
std::vector<int32_t> ramp (int frames, int step = 1)
{
    // The vector is sized first and filled by index; with step 2, frame 3 would hold 6.
    std::vector<int32_t> s ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        s[(size_t) i] = i * step;
    return s;
}

// Frames of a 16-bit mono buffer as integers.
std::vector<int> asInts (const std::vector<int16_t>& values)
{
    // Widening to int lets a read buffer be compared directly with the int vectors built by
    // appendRange.
    return std::vector<int> (values.begin(), values.end());
}

// Consecutive frame numbers [from, to) appended to v.
void appendRange (std::vector<int>& v, int from, int to)
{
    // Appends nothing when from is not below to.
    for (int i = from; i < to; ++i)
        v.push_back (i);
}
} // namespace

class MZoneTest : public ::testing::Test
{
protected:
    // With streaming off the whole sample is held in memory (1000 frames give 1000 memory frames),
    // and use16Bit makes the data 16-bit, which the int16 reads below depend on.
    void SetUp() override
    {
        engine.settings.streaming = 0;
        engine.settings.use16Bit = 1;
    }

    std::string writeWav (const WavWriter& wav)
    {
        // The counter gives every file its own name, so zones opened in one test never overwrite
        // each other's file.
        const std::string path = folder.pathOf ("sample" + std::to_string (fileCounter++) + ".wav");
        wav.writeTo (path);
        return path;
    }

    std::unique_ptr<MZone> openZone (const WavWriter& wav)
    {
        // The format is taken from the engine at each call, so a test changes engine settings such
        // as bufferFrames or streaming before opening the zone.
        return std::make_unique<MZone> (engine.zoneFormat(), writeWav (wav), nullptr, 0);
    }

    TempFolder folder;
    MInstrument engine;
    int fileCounter = 0;
};

TEST_F (MZoneTest, FirstOpenTakesPositionsLoopAndRootKeyFromTheFile)
{
    // The smpl chunk gives unity note 200 and one loop from frame 100 to 200; 200 read as a signed
    // byte is 200 - 256 = -56.
    auto looped = openZone (WavWriter (1, 16, ramp (1000)).smpl (200, { { 100, 200 } }));
    ASSERT_TRUE (looped->isOpened());
    const auto& s = looped->settings;
    // endFrame is the index of the last frame, so 1000 frames give 999.
    EXPECT_EQ (s.endFrame, 999u);
    EXPECT_EQ (s.loopMode, toInt (LoopMode::loop));
    EXPECT_EQ (s.loopStartFrame, 100u);
    EXPECT_EQ (s.loopEndFrame, 200u);
    EXPECT_EQ (s.rootKey, -56) << "the unity note is read as a signed byte";
    EXPECT_EQ (s.releaseMs, 100.0f);
    EXPECT_EQ (s.attackMs, 0.0f);
    EXPECT_TRUE (looped->mono);
    EXPECT_EQ (looped->getMemoryFrames(), 1000u);
    EXPECT_EQ (looped->getFileSampleRate(), 44100);

    // 200 interleaved values over 2 channels make 100 frames, so without a smpl chunk the loop end
    // defaults to the last frame, 99, and the loop is off.
    auto plain = openZone (WavWriter (2, 16, ramp (200), 22050));
    ASSERT_TRUE (plain->isOpened());
    EXPECT_EQ (plain->settings.loopMode, toInt (LoopMode::off));
    EXPECT_EQ (plain->settings.loopStartFrame, 0u);
    EXPECT_EQ (plain->settings.loopEndFrame, 99u);
    EXPECT_EQ (plain->settings.rootKey, 0);
    EXPECT_FALSE (plain->mono);
    EXPECT_EQ (plain->getFileSampleRate(), 22050);

    // A file that does not exist leaves the zone unopened with no frames; the outputs start at 1
    // so the test can see getFrame write silence to both.
    MZone missing (engine.zoneFormat(), folder.pathOf ("absent.wav"), nullptr, 0);
    EXPECT_FALSE (missing.isOpened());
    EXPECT_EQ (missing.getMemoryFrames(), 0u);
    float l = 1, r = 1;
    missing.getFrame (0, l, r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

TEST_F (MZoneTest, SampleWithoutFramesKeepsEveryPositionAtZeroAndReadsSilence)
{
    // A WAV without a "data" chunk opens with no frames.
    auto zone = openZone (WavWriter().fmt (WavFormat {}));
    ASSERT_TRUE (zone->isOpened());
    EXPECT_EQ (zone->getNumFrames(), 0u);
    // Taking frames - 1 on an unsigned count of 0 would wrap, so the end frame must stay at 0.
    EXPECT_EQ (zone->settings.endFrame, 0u) << "must not wrap to the largest frame number";
    EXPECT_EQ (zone->settings.loopEndFrame, 0u);

    zone->settings.startFrame = 5;
    zone->settings.endFrame = 7;
    // With no frames every stored position clamps to 0.
    zone->clampFramePositions();
    EXPECT_EQ (zone->settings.startFrame, 0u);
    EXPECT_EQ (zone->settings.endFrame, 0u);

    float l = 1, r = 1;
    zone->getFrame (0, l, r);
    EXPECT_EQ (l, 0.0f);
    // Even the largest frame index reads silence from an empty sample.
    zone->getFrame (~0ull, l, r);
    EXPECT_EQ (r, 0.0f);
}

TEST_F (MZoneTest, CoefficientsFromZoneAndGroup)
{
    MGroup group;
    MZone* zone = new MZone (engine.zoneFormat(), writeWav (WavWriter (1, 16, ramp (10))), nullptr, 0);
    ASSERT_TRUE (zone->isOpened());
    group.addZone (zone);

    // Expected values are one-pole coefficients 1 - exp(-1 / samples): 10 ms at 44100 Hz is 441
    // samples and 1 ms is 44.1.
    const float attack10ms = 1.0f - expf (-1.0f / 441.0f);
    const float oneMs = 1.0f - expf (-1.0f / 44.1f);
    using Setup = std::function<void (ZoneSettings&, GroupSettings&)>;
    // Each row sets zone and group settings, then compares one float field of MZone, chosen
    // through a pointer to member, with the expected value; for example, attack 5 ms times group
    // scale 2 gives 10 ms, and release 20 ms times 0.5 also gives 10 ms.
    struct Row { const char* name; Setup setup; float MZone::*field; float expected; };
    const Row rows[] = {
        { "attack 0 reaches full level at once", [] (ZoneSettings& z, GroupSettings&) { z.attackMs = 0; }, &MZone::attackCoef, 1.0f },
        { "attack 10 ms", [] (ZoneSettings& z, GroupSettings&) { z.attackMs = 10; }, &MZone::attackCoef, attack10ms },
        { "attack scaled by the group", [] (ZoneSettings& z, GroupSettings& g) { z.attackMs = 5; g.attackScale = 2; }, &MZone::attackCoef, attack10ms },
        { "decay 0 at full sustain holds", [] (ZoneSettings& z, GroupSettings&) { z.decayMs = 0; z.sustainDb = 0; }, &MZone::decayCoef, 0.0f },
        { "decay 0 below full sustain takes 1 ms", [] (ZoneSettings& z, GroupSettings&) { z.decayMs = 0; z.sustainDb = -6; }, &MZone::decayCoef, oneMs },
        { "release 0 takes 1 ms", [] (ZoneSettings& z, GroupSettings&) { z.releaseMs = 0; }, &MZone::releaseCoef, oneMs },
        { "One Shot release 0 stops at once", [] (ZoneSettings& z, GroupSettings&) { z.releaseMs = 0; z.loopMode = 1; }, &MZone::releaseCoef, 0.0f },
        { "release scaled by the group", [] (ZoneSettings& z, GroupSettings& g) { z.releaseMs = 20; g.releaseScale = 0.5f; }, &MZone::releaseCoef, attack10ms },
        { "sustain capped at 0 dB", [] (ZoneSettings& z, GroupSettings& g) { z.sustainDb = -12; g.sustainScale = 2; }, &MZone::sustainLevel, 1.0f },
        { "sustain scale 0.5 gives -15 dB", [] (ZoneSettings& z, GroupSettings& g) { z.sustainDb = 0; g.sustainScale = 0.5f; }, &MZone::sustainLevel, powf (10.0f, -15.0f / 20.0f) },
        { "group volume -30 silences", [] (ZoneSettings& z, GroupSettings& g) { z.volumeDb = 12; g.volumeDb = -30; }, &MZone::volumeGain, 0.0f },
        { "group volume -29.9 does not", [] (ZoneSettings& z, GroupSettings& g) { z.volumeDb = 0; g.volumeDb = -29.9f; }, &MZone::volumeGain, powf (10.0f, -29.9f / 20.0f) },
        { "zone and group volume add", [] (ZoneSettings& z, GroupSettings& g) { z.volumeDb = -3; g.volumeDb = -3; }, &MZone::volumeGain, powf (10.0f, -6.0f / 20.0f) },
        { "pan 0.5 + 0.75 clamps to full right: left", [] (ZoneSettings& z, GroupSettings& g) { z.pan = 0.5f; g.pan = 0.75f; }, &MZone::panLeft, 0.0f },
        { "pan 0.5 + 0.75 clamps to full right: right", [] (ZoneSettings& z, GroupSettings& g) { z.pan = 0.5f; g.pan = 0.75f; }, &MZone::panRight, 1.0f },
        { "pan -0.25: left", [] (ZoneSettings& z, GroupSettings&) { z.pan = -0.25f; }, &MZone::panLeft, 1.0f },
        { "pan -0.25: right", [] (ZoneSettings& z, GroupSettings&) { z.pan = -0.25f; }, &MZone::panRight, 0.75f },
        { "pan -3 clamps to full left", [] (ZoneSettings& z, GroupSettings&) { z.pan = -3.0f; }, &MZone::panRight, 0.0f },
        { "a NaN pan counts as centre", [] (ZoneSettings& z, GroupSettings&) { z.pan = NAN; }, &MZone::panLeft, 1.0f },
        { "an infinite volume counts as 0 dB", [] (ZoneSettings& z, GroupSettings&) { z.volumeDb = INFINITY; }, &MZone::volumeGain, 1.0f },
    };

    for (const auto& row : rows)
    {
        // Every row starts from the same zone values, release 100 ms, loop mode 0 and default
        // group settings, so no row's setup carries into the next.
        zone->settings.attackMs = zone->settings.decayMs = zone->settings.sustainDb = zone->settings.volumeDb = zone->settings.pan = 0;
        zone->settings.releaseMs = 100;
        zone->settings.loopMode = 0;
        group.settings = GroupSettings::makeDefault();
        row.setup (zone->settings, group.settings);
        // Recalculating the group updates the coefficients of the zones it holds, and the zone
        // fields are read only after that.
        group.recalculate();
        EXPECT_NEAR (zone->*row.field, row.expected, 1e-7f) << row.name;
    }

    // At another sample rate the coefficients follow it.
    zone->settings.attackMs = 10;
    // At 88200 Hz, 10 ms is 882 samples, so the attack coefficient follows the new rate after
    // recalculating.
    group.setSampleRate (88200);
    group.recalculate();
    EXPECT_NEAR (zone->attackCoef, 1.0f - expf (-1.0f / 882.0f), 1e-7f);
}

TEST_F (MZoneTest, ClampingBringsFramePositionsInsideTheSample)
{
    struct Positions { uint64_t start, end, loopStart, loopEnd; };
    struct Row { const char* name; int frames; Positions stored, expected; };
    // Rows give stored and expected start, end, loop start and loop end. In 1000 frames, positions
    // past the sample become 998 and 999, the last frames. A loop start of 600 after a loop end of
    // 400 moves to 399, and a loop ending before start frame 500 becomes the rest of the sample,
    // 500 to 900.
    const Row rows[] = {
        { "valid positions stay", 1000, { 10, 900, 100, 200 }, { 10, 900, 100, 200 } },
        { "start 1500 and end 0 in 1000 frames", 1000, { 1500, 0, 0, 0 }, { 0, 1, 0, 1 } },
        { "everything past the sample", 1000, { 5000, 5000, 6000, 7000 }, { 998, 999, 998, 999 } },
        { "loop start before the start frame", 1000, { 300, 900, 100, 500 }, { 300, 900, 300, 500 } },
        { "loop ending before the start frame loops the rest", 1000, { 500, 900, 100, 300 }, { 500, 900, 500, 900 } },
        { "loop start after loop end", 1000, { 0, 900, 600, 400 }, { 0, 900, 399, 400 } },
        { "one frame", 1, { 3, 3, 3, 3 }, { 0, 1, 0, 1 } },
    };

    for (const auto& row : rows)
    {
        auto zone = openZone (WavWriter (1, 16, ramp (row.frames)));
        ASSERT_TRUE (zone->isOpened()) << row.name;
        auto& s = zone->settings;
        s.startFrame = row.stored.start;
        s.endFrame = row.stored.end;
        s.loopStartFrame = row.stored.loopStart;
        s.loopEndFrame = row.stored.loopEnd;
        zone->clampFramePositions();
        EXPECT_EQ (s.startFrame, row.expected.start) << row.name;
        EXPECT_EQ (s.endFrame, row.expected.end) << row.name;
        EXPECT_EQ (s.loopStartFrame, row.expected.loopStart) << row.name;
        EXPECT_EQ (s.loopEndFrame, row.expected.loopEnd) << row.name;
        // The ordering start ≤ loop start < loop end ≤ end is checked only for samples of two or
        // more frames.
        if (row.frames >= 2)
        {
            EXPECT_TRUE (s.startFrame <= s.loopStartFrame && s.loopStartFrame < s.loopEndFrame && s.loopEndFrame <= s.endFrame)
                << row.name;
        }
    }
}

TEST_F (MZoneTest, ReadingWithTheLoopFollowsItAcrossWraps)
{
    struct Row
    {
        const char* name;
        int loopMode;
        uint64_t loopStart, loopEnd;
        int frames;
        uint64_t start;
        std::vector<std::pair<int, int>> expectedRanges; // frames read, in order; the rest untouched
        uint64_t expectedNext;
    };
    // Loop mode 2 follows the loop and 0 ignores it; ranges are half-open frame numbers. For
    // example, 275 frames from 150 read 150–199 (50), 100–199 twice (200), then 100–124 (25), and
    // the next position is 125. A start of 230, past the loop end 200, is read as 130, one loop
    // length of 100 earlier.
    const Row rows[] = {
        { "two full loops", 2, 100, 200, 250, 150, { { 150, 200 }, { 100, 200 }, { 100, 200 } }, 100 },
        { "two loops and a tail", 2, 100, 200, 275, 150, { { 150, 200 }, { 100, 200 }, { 100, 200 }, { 100, 125 } }, 125 },
        { "no loop stops at the end of the sample", 0, 0, 0, 44100, 10, { { 10, 30000 } }, 30000 },
        { "loop off ignores the loop points", 0, 100, 200, 150, 150, { { 150, 300 } }, 300 },
        { "a read ending on the loop end", 2, 100, 200, 50, 150, { { 150, 200 } }, 200 },
        { "a read starting on the loop end continues inside it", 2, 100, 200, 50, 200, { { 100, 150 } }, 150 },
        { "a read starting past the loop end", 2, 100, 200, 50, 230, { { 130, 180 } }, 180 },
        { "a loop of no length reads straight through", 2, 100, 100, 50, 90, { { 90, 140 } }, 140 },
        { "a loop starting after its end reads straight through", 2, 300, 200, 50, 190, { { 190, 240 } }, 240 },
        { "a one-frame loop", 2, 10, 11, 5, 9, { { 9, 11 }, { 10, 11 }, { 10, 11 }, { 10, 11 } }, 10 },
    };

    // The file holds 30000 frames, so a 44100-frame read with the loop off from frame 10 writes
    // 29990 frames, leaves the rest untouched and returns 30000.
    const std::string path = writeWav (WavWriter (1, 16, ramp (30000)));
    // Frames the read does not write keep this marker value.
    constexpr int16_t kUntouched = -7;

    for (const auto& row : rows)
    {
        // bufferFrames sets how many frames one read writes, and it must be set before the zone is
        // made because the format is taken at construction.
        engine.settings.bufferFrames = row.frames;
        MZone zone (engine.zoneFormat(), path, nullptr, 0);
        ASSERT_TRUE (zone.isOpened()) << row.name;
        zone.settings.loopMode = row.loopMode;
        zone.settings.loopStartFrame = row.loopStart;
        zone.settings.loopEndFrame = row.loopEnd;

        std::vector<int16_t> destination ((size_t) row.frames, kUntouched);
        // The return value is the position after the last frame read, ready for the next read.
        const uint64_t next = zone.readFramesWithLoop (row.start, destination.data());

        std::vector<int> expected;
        for (const auto& range : row.expectedRanges)
            appendRange (expected, range.first, range.second);
        // The expected frames are padded with the marker so the untouched tail is checked too.
        expected.resize ((size_t) row.frames, kUntouched);
        EXPECT_EQ (asInts (destination), expected) << row.name;
        EXPECT_EQ (next, row.expectedNext) << row.name;

        // A destination of the other sample format is refused, not overrun.
        std::vector<float> wrongType (1, 5.0f);
        // The zone holds 16-bit data, so a float destination is refused: the start position comes
        // back unchanged and the value 5 is left as it was.
        EXPECT_EQ (zone.readFramesWithLoop (row.start, wrongType.data()), row.start) << row.name;
        EXPECT_EQ (wrongType[0], 5.0f);
    }
}

TEST_F (MZoneTest, FramesScaleToPlusMinusOneAndPastTheEndReadTheLastFrame)
{
    // A 16-bit value is divided by 32768, so -32768 gives -1 and 16384 gives 0.5. A mono frame
    // goes to both outputs, and frame 1000, past the end, reads the last frame, 3.
    auto mono = openZone (WavWriter (1, 16, { -32768, 16384, 3 }));
    float l, r;
    mono->getFrame (0, l, r);
    EXPECT_EQ (l, -1.0f);
    EXPECT_EQ (r, -1.0f);
    mono->getFrame (1, l, r);
    EXPECT_EQ (l, 0.5f);
    EXPECT_EQ (r, 0.5f);
    mono->getFrame (1000, l, r);
    EXPECT_EQ (l, 3.0f / 32768.0f);

    // The interleaved values form frames {1, 2} and {3, 4}, so frame 1 gives left 3 and right 4.
    auto stereo = openZone (WavWriter (2, 16, { 1, 2, 3, 4 }));
    stereo->getFrame (1, l, r);
    EXPECT_EQ (l, 3.0f / 32768.0f);
    EXPECT_EQ (r, 4.0f / 32768.0f);

    engine.settings.use16Bit = 0;
    // With use16Bit off the zone keeps float data and no 16-bit buffer. 24-bit values are divided
    // by 2^23, so 1 << 22 gives 0.5 and -(1 << 21) gives -0.25.
    auto floats = openZone (WavWriter (2, 24, { 1 << 22, -(1 << 21), 5, 6 }));
    ASSERT_NE (floats->getFloatData(), nullptr);
    EXPECT_EQ (floats->getInt16Data(), nullptr);
    floats->getFrame (0, l, r);
    EXPECT_EQ (l, 0.5f);
    EXPECT_EQ (r, -0.25f);
}

TEST_F (MZoneTest, StreamingZoneHoldsThePreloadFromTheStartFrameAlongTheLoop)
{
    engine.settings.streaming = 1;
    // While streaming, the zone holds only bufferFrames frames in memory as a preload.
    engine.settings.bufferFrames = 300;
    auto zone = openZone (WavWriter (1, 16, ramp (1000)).smpl (60, { { 100, 200 } }));
    ASSERT_TRUE (zone->isOpened());
    EXPECT_EQ (zone->getMemoryFrames(), 300u);

    auto memory = [&]
    {
        std::vector<int> v;
        for (uint64_t i = 0; i < zone->getMemoryFrames(); ++i)
            v.push_back (zone->getInt16Data()[i]);
        return v;
    };

    std::vector<int> expected;
    // Starting at frame 0, playback runs 0–199 and then wraps to the loop, so the 300 frames are
    // 0–199 followed by 100–199.
    appendRange (expected, 0, 200);
    appendRange (expected, 100, 200);
    EXPECT_EQ (memory(), expected);

    // The stored start frame arrives after opening; clamping preloads again from it.
    zone->settings.startFrame = 50;
    zone->clampFramePositions();
    expected.clear();
    appendRange (expected, 50, 200);
    appendRange (expected, 100, 200);
    appendRange (expected, 100, 150);
    EXPECT_EQ (memory(), expected);
}

// The engine stops its voices before it deletes the zones they play, waiting notes of stolen
// voices included (a waiting note must not start on a zone about to go).
TEST_F (MZoneTest, DeletingTheGroupsStopsEveryVoiceFirst)
{
    // The engine already holds group 0, and a second group is created so that voices play zones in
    // two groups.
    MGroup& first = *engine.getGroup (0);
    MGroup* second = engine.createGroup ("second");
    // 50000 frames at a constant level keep both voices sounding until the groups are deleted.
    const std::string path = writeWav (WavWriter (1, 16, std::vector<int32_t> (50000, 1000)));
    auto* a = new MZone (engine.zoneFormat(), path, nullptr, 0);
    auto* b = new MZone (engine.zoneFormat(), path, nullptr, 0);
    first.addZone (a);
    second->addZone (b);

    ASSERT_GE (engine.getNumVoices(), 2);
    ASSERT_TRUE (engine.getVoice (0)->start (a, 60, 100, 0, engine.noteStart));
    ASSERT_TRUE (engine.getVoice (1)->start (b, 60, 100, 0, engine.noteStart));
    // After the voice is stolen, a new start on it returns false and the note waits instead of
    // starting.
    engine.getVoice (1)->steal();
    EXPECT_FALSE (engine.getVoice (1)->start (a, 62, 100, 0, engine.noteStart)) << "the note waits";

    // Deleting the groups must stop both voices, and the waiting note must not start on a deleted
    // zone.
    engine.deleteAllGroups();
    EXPECT_FALSE (engine.getVoice (0)->isActive());
    EXPECT_FALSE (engine.getVoice (1)->isActive()) << "the waiting note did not start";
    EXPECT_EQ (engine.getNumGroups(), 0);
}
