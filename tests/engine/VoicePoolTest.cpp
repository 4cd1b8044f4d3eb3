/*
 * Tests a VoicePool on its own, beside an engine that only lends its first group and zone format,
 * so the pool's voices play real WAV zones without the engine choosing them. SetUp builds a
 * three-voice in-memory pool, and play starts a chosen voice on a fresh zone and then sets its
 * start time, which lets a test arrange voice ages directly. The table tests rebuild the pool
 * before each row so that no voice state carries over, then check which voice allocate or
 * findForNoteOff picks for each voice mode, key and channel.
 */
#include "engine/MDSVoice.h"
#include "engine/MGroup.h"
#include "engine/MInstrument.h"
#include "engine/MVoice.h"
#include "engine/MZone.h"
#include "engine/VoicePool.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A pool of its own beside an engine that only lends its first group and zone format, so that
// the pool's voices can play real zones without the engine's note dispatch choosing them.
class VoicePoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.settings.streaming = 0;
        engine.settings.use16Bit = 1;
        // Three voices match the three start-time columns of the allocation rows.
        pool.rebuild (3, false, engine.settings);
    }

    MZone* addZone (int32_t loopMode = 0)
    {
        const std::string path = folder.pathOf ("zone" + std::to_string (zoneCount++) + ".wav");
        // Each call writes a new file named by zoneCount, so zones never share a path; its 4096
        // frames all hold 10000.
        WavWriter (1, 16, std::vector<int32_t> (4096, 10000)).writeTo (path);
        auto* zone = new MZone (engine.zoneFormat(), path, nullptr, 0);
        zone->settings.rootKey = 60;
        zone->settings.keyHigh = 127;
        zone->settings.velocityHigh = 127;
        zone->settings.loopMode = loopMode;
        engine.getGroup (0)->addZone (zone);
        return zone;
    }

    // Starts a note on pool voice `index`, stamped with startTimeMs.
    MVoice& play (int index, uint8_t key, uint8_t channel = 0, double startTimeMs = 0.0, MZone* zone = nullptr)
    {
        MVoice& voice = *pool.at (index);
        // start returns false while it cannot begin at once, as after a steal below, so this
        // expectation catches a voice that was still busy.
        EXPECT_TRUE (voice.start (zone != nullptr ? zone : addZone(), key, 100, channel, engine.noteStart));
        // Overwriting the start time sets the voice's age: with start times 7, 3 and 9, poly
        // stealing must pick voice 1.
        voice.setStartTime (startTimeMs);
        return voice;
    }

    TempFolder folder;
    MInstrument engine;
    VoicePool pool;
    int zoneCount = 0;
};
} // namespace

TEST_F (VoicePoolTest, RebuildMakesTheVoicesOfTheStreamingSwitchAndClearEmpties)
{
    // The settings ask for streaming, but the in-memory pass shows that rebuild's own flag decides
    // the voice type.
    engine.settings.streaming = 1;
    engine.settings.bufferFrames = 64;
    for (const bool streaming : { true, false })
    {
        SCOPED_TRACE (streaming ? "streaming" : "in memory");
        pool.rebuild (5, streaming, engine.settings);
        ASSERT_EQ (pool.size(), 5);
        EXPECT_EQ ((int) pool.streamingVoices().size(), streaming ? 5 : 0);
        for (int i = 0; i < pool.size(); ++i)
        {
            EXPECT_EQ (pool.at (i), pool.all()[(size_t) i]);
            // Only streaming voices are MDSVoice, and streamingVoices lists them in pool order.
            EXPECT_EQ (dynamic_cast<MDSVoice*> (pool.at (i)) != nullptr, streaming);
            if (streaming)
            {
                EXPECT_EQ (pool.streamingVoices()[(size_t) i], pool.at (i));
            }
        }
        // at is bounds-checked: both -1 and size() give null.
        EXPECT_EQ (pool.at (-1), nullptr);
        EXPECT_EQ (pool.at (5), nullptr);
    }

    pool.clear();
    EXPECT_EQ (pool.size(), 0);
    EXPECT_TRUE (pool.streamingVoices().empty());
    EXPECT_EQ (pool.allocate (VoiceMode::poly), nullptr) << "an empty pool has no voice to give";
}

TEST_F (VoicePoolTest, AllocationByVoiceMode)
{
    // Voices 0-2: a start time for a sounding voice (-1: free), whether it is releasing.
    struct Row
    {
        const char* name;
        VoiceMode mode;
        std::vector<double> startTimes;
        int releasingIndex;  // -1: none
        int expected;
        bool expectStolen;
        bool expectOthersFastReleased;
    };
    const Row rows[] = {
        { "poly takes the first free voice", VoiceMode::poly, { 5, -1, -1 }, -1, 1, false, false },
        { "poly steals the oldest when all sound", VoiceMode::poly, { 7, 3, 9 }, -1, 1, true, false },
        { "poly steal ties go to the lowest index", VoiceMode::poly, { 4, 2, 2 }, -1, 1, true, false },
        { "mono fast-releases the sounding voices", VoiceMode::mono, { 5, -1, 6 }, -1, 1, false, true },
        { "legato retunes the first active voice", VoiceMode::legato, { -1, 5, 6 }, -1, 1, false, false },
        { "legato steals a releasing first voice", VoiceMode::legato, { -1, 5, -1 }, 1, 1, true, false },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        pool.rebuild (3, false, engine.settings);
        for (int i = 0; i < 3; ++i)
            if (row.startTimes[(size_t) i] >= 0)
                play (i, (uint8_t) (60 + i), 0, row.startTimes[(size_t) i]);
        // The release comes before allocate so that the legato row finds its first active voice
        // already releasing and steals it instead of retuning it.
        if (row.releasingIndex >= 0)
            pool.at (row.releasingIndex)->release();

        MVoice* voice = pool.allocate (row.mode);
        EXPECT_EQ (voice, pool.at (row.expected));
        // stealPending tells a voice taken from a sounding note apart from a free one.
        EXPECT_EQ (voice->stealPending, row.expectStolen);
        for (int i = 0; i < 3; ++i)
        {
            // Only the other active voices are checked; a free voice has no release to speed up.
            if (i != row.expected && pool.at (i)->isActive())
            {
                EXPECT_EQ (pool.at (i)->fastReleasing, row.expectOthersFastReleased) << "voice " << i;
            }
        }
    }
}

TEST_F (VoicePoolTest, NoteOffFindsOnlyAMatchingSoundingVoice)
{
    struct Row
    {
        const char* name;
        uint8_t voiceChannel;
        int32_t loopMode;
        uint8_t offKey, offChannel;
        bool found;
    };
    const Row rows[] = {
        { "same key, voice answers any channel", 0, 0, 60, 5, true },
        { "same key and channel", 3, 0, 60, 3, true },
        { "another channel", 3, 0, 60, 4, false },
        { "another key", 0, 0, 61, 1, false },
        { "one-shot zones ignore note-offs", 0, 1, 60, 1, false },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        pool.rebuild (3, false, engine.settings);
        // The voice always plays key 60 on voice 1; channel 0 on the voice answers a note-off on
        // any channel.
        MVoice& voice = play (1, 60, row.voiceChannel, 0.0, addZone (row.loopMode));
        EXPECT_EQ (pool.findForNoteOff (row.offKey, row.offChannel, false), row.found ? &voice : nullptr);
    }

    // A releasing voice has had its note-off; with the pedal down the voice is held instead.
    pool.rebuild (3, false, engine.settings);
    MVoice& held = play (0, 60);
    // With the pedal down, no voice is returned; the voice is marked as sustained instead.
    EXPECT_EQ (pool.findForNoteOff (60, 1, true), nullptr);
    EXPECT_TRUE (held.isSustained());
    held.release();
    EXPECT_EQ (pool.findForNoteOff (60, 1, false), nullptr);

    // The note waiting for a stolen voice is dropped by its own note-off.
    pool.rebuild (1, false, engine.settings);
    play (0, 60);
    pool.at (0)->steal();
    // After the steal, the new note waits as pending on the voice until the old note has faded.
    ASSERT_FALSE (pool.at (0)->start (addZone(), 64, 100, 0, engine.noteStart)) << "waits for the steal";
    ASSERT_TRUE (pool.at (0)->matchesPendingNote (64, 1));
    EXPECT_EQ (pool.findForNoteOff (64, 1, false), nullptr);
    // The note-off for the pending note returns no voice, but it clears the pending note so it
    // never starts.
    EXPECT_FALSE (pool.at (0)->matchesPendingNote (64, 1));
}
