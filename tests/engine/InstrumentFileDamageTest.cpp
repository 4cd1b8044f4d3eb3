/*
 * Damages instrument files in several ways and checks how loading reacts. The damage covers files
 * cut short, counts and sizes that claim more than the file holds, broken stored-sample headers, a
 * file shortened between its check and its apply, pending engine values out of bounds, and hostile
 * numbers in the stored records. Specs are built in memory, encoded to bytes and written to the
 * fixture's folder. A snapshot of everything a load replaces, plus a repeatable two-note render,
 * lets a test show that a refused load left the previous instrument as it was. Every instrument
 * that does load is also played, and its output must stay finite.
 */
#include "tests/engine/InstrumentFileFixture.h"

#include "engine/CheckedInstrumentFile.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace instrumentfiletest;

// ---- Damaged files ---------------------------------------------------------------------------

namespace
{
// Two groups of an embedded, streaming instrument: stored samples of both widths, a shared one,
// an empty name, an image, a passed-over string.
InstrumentSpec smallEmbeddedSpec()
{
    InstrumentSpec spec;
    spec.embedded = true;
    spec.settings = playableInstrumentSettings (Streaming::on, SampleFormat::int16, 4, 16);
    spec.info = "info";
    spec.image = { 1, 2, 3 };
    spec.passedOverStrings = { "skip" };
    // The looped zone's loop, frames 10 to 30, lies inside the 40 frames it stores.
    InstrumentZoneSpec looped = embeddedZone ("s1", EmbeddedSample::int16 (ramp16 (40, 100)));
    looped.settings.loopMode = toInt (LoopMode::loop);
    looped.settings.loopStartFrame = 10;
    looped.settings.loopEndFrame = 30;
    // Group A's third zone shares the sample stored as s1, so damage to s1's header costs two
    // zones. Group B's only zone has an empty name.
    spec.groups = { InstrumentGroupSpec ("A", { looped, embeddedZone ("s2", EmbeddedSample::int16 (ramp16 (20), 2)), sharedZone ("s1") }),
                    InstrumentGroupSpec ("B", { embeddedZone ("", EmbeddedSample::int16 (ramp16 (5))) }) };
    // A non-default output bus makes group B's record differ from a fresh group's.
    spec.groups[1].settings.outputBus = 1;
    // One key each keeps the zone maps cheap to build for thousands of loads.
    for (auto& group : spec.groups)
        for (auto& zone : group.zones)
            zone.settings.keyLow = zone.settings.keyHigh = 60;
    return spec;
}

// The plain counterpart of smallEmbeddedSpec: two groups whose samples are WAV files beside the
// instrument (written by the caller as mono.wav and stereo.wav).
InstrumentSpec smallPlainSpec()
{
    InstrumentSpec spec;
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 4);
    spec.passedOverStrings = { "one", "two" };
    // Group A holds the mono and the stereo file and B reuses the mono one, giving three zones
    // over two files.
    spec.groups = { InstrumentGroupSpec ("A", { plainZone ("mono.wav"), plainZone ("stereo.wav") }),
                    InstrumentGroupSpec ("B", { plainZone ("mono.wav") }) };
    for (auto& group : spec.groups)
        for (auto& zone : group.zones)
            zone.settings.keyLow = zone.settings.keyHigh = 60;
    return spec;
}

// Copies the record's raw bytes, so records can be compared byte for byte.
std::vector<uint8_t> recordBytes (const void* record, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (record);
    return std::vector<uint8_t> (bytes, bytes + size);
}

// Everything a load replaces: texts, image, settings record, groups with their records and
// zones, the active list and the current group.
struct LoadedInstrument
{
    // Everything is copied by value, so the snapshot stays valid after the engine loads something
    // else. The image is empty when the engine holds none.
    explicit LoadedInstrument (const MInstrument& engine)
        : name (engine.name), author (engine.author), info (engine.info), layout (engine.layoutXml),
          image (engine.imageData != nullptr ? recordBytes (engine.imageData.get(), (size_t) engine.imageSize) : std::vector<uint8_t>()),
          settings (recordBytes (&engine.settings, sizeof (engine.settings))), currentGroup (engine.getCurrentGroupIndex()),
          voices (engine.getNumVoices())
    {
        for (int g = 0; g < engine.getNumGroups(); ++g)
        {
            const MGroup& group = *engine.getGroup (g);
            groupNames.push_back (group.name);
            groupsActive.push_back (engine.isGroupActive (&group));
            records.push_back (recordBytes (&group.settings, sizeof (group.settings)));
            for (int z = 0; z < group.getNumZones(); ++z)
                records.push_back (recordBytes (&group.getZone (z)->settings, sizeof (ZoneSettings)));
        }
    }

    // The defaulted comparison covers every member. Any text, record byte, active flag, current
    // group or voice count changed by a refused load makes it fail.
    bool operator== (const LoadedInstrument&) const = default;

    std::string name, author, info, layout;
    std::vector<uint8_t> image, settings;
    std::vector<std::string> groupNames;
    std::vector<bool> groupsActive;
    std::vector<std::vector<uint8_t>> records;   // each group's, followed by its zones'
    int currentGroup, voices;
};

// Two notes from silence, on a fresh start: the same instrument renders the same samples.
std::vector<std::vector<float>> renderTwoNotes (MInstrument& engine)
{
    engine.killAllVoices();
    engine.requestPlaybackRestart();
    engine.enqueueMidi (0x90, 0, 60, 127, 0);
    // The second note starts 32 samples into the 256-sample block at a lower velocity, so the
    // compared output has two overlapping voices.
    engine.enqueueMidi (0x90, 0, 64, 90, 32);
    enginetest::OutputBlock block (4, 256);
    block.render (engine);
    return block.data;
}
} // namespace

// An interrupted copy leaves a file cut short. Whatever the cut, the file is refused and the
// instrument that played before plays on, unchanged; only the whole file loads.
TEST_F (InstrumentFileTest, EveryProperPrefixOfAnInstrumentIsRefusedAndTheInstrumentBeforePlaysOn)
{
    // This plain instrument is the one every refused cut must leave in place.
    ASSERT_TRUE (engine.loadInstrumentFile (write ("before.tvq", plainSpec())));
    playNote (engine); // the controller resets the load queued are behind us
    // Cleared so that the checks after the cuts see only progress reported by the truncated loads.
    delegate.progress.clear();
    const LoadedInstrument before (engine);
    const auto beforeSound = renderTwoNotes (engine);
    // If the previous instrument were silent, the render comparisons below could not tell it apart
    // from an empty engine.
    ASSERT_GT (*std::max_element (beforeSound[0].begin(), beforeSound[0].end()), 0.0f) << "the instrument before sounds";

    wav ("mono.wav", ramp (40));
    wav ("stereo.wav", ramp (10), 2);
    struct Variant
    {
        const char* name;
        InstrumentSpec spec;
        int zones;
    };
    // zones is the count each variant must have when loaded whole: 3 + 1 embedded and 2 + 1 plain.
    const Variant variants[] = { { "embedded", smallEmbeddedSpec(), 4 }, { "plain", smallPlainSpec(), 3 } };
    for (const Variant& variant : variants)
    {
        SCOPED_TRACE (variant.name);
        const std::vector<uint8_t> bytes = encodeInstrument (variant.spec);
        // k runs from 0 to size − 1, so every proper prefix is tried, the empty file included. The
        // whole file is loaded only in the loop after this one.
        for (size_t k = 0; k < bytes.size(); ++k)
        {
            // A new file each time: rewriting one file over and over is slow on some file systems.
            const std::vector<uint8_t> prefix (bytes.begin(), bytes.begin() + (long) k);
            const std::string name = std::string (variant.name) + std::to_string (k) + ".tvq";
            ASSERT_FALSE (engine.loadInstrumentFile (writeBytes (name, prefix))) << "cut at byte " << k << " of " << bytes.size();
            // Besides the snapshot, the rendered samples must match exactly, so a change the
            // snapshot does not hold would still show in the sound.
            ASSERT_TRUE (LoadedInstrument (engine) == before) << "cut at byte " << k;
            ASSERT_EQ (renderTwoNotes (engine), beforeSound) << "cut at byte " << k;
        }
        // These lists are checked after every cut of a variant, so no refused prefix may have
        // asked for a sample or reported progress.
        EXPECT_TRUE (delegate.questions.empty()) << "a refused file asks for no sample";
        EXPECT_TRUE (delegate.progress.empty()) << "and opens none";
    }

    // Whole, each loads; then the instrument before can come back.
    for (const Variant& variant : variants)
    {
        SCOPED_TRACE (variant.name);
        ASSERT_TRUE (engine.loadInstrumentFile (write (std::string (variant.name) + ".tvq", variant.spec)));
        EXPECT_EQ (engine.getNumGroups(), 2);
        EXPECT_EQ (totalZones (engine), variant.zones);
        EXPECT_TRUE (allFinite (playNote (engine, 64, 4)));
    }
}

// Only damage the file declares beyond its end is refused; a damaged sample header that the
// file holds in full costs its zones, not the instrument.
TEST_F (InstrumentFileTest, CountsAndSizesBeyondTheFileAreRefusedAndDamagedSampleHeadersCostTheirZones)
{
    // Rows whose groups is refused must fail to load. For the others, imageSize is the image byte
    // count the engine must report afterwards.
    struct Row
    {
        const char* name;
        std::function<void (InstrumentSpec&)> damage;
        int groups, zones;      // after a load; -1: refused
        int32_t imageSize;
    };
    constexpr int refused = -1;
    auto firstSample = [] (InstrumentSpec& s) -> EmbeddedSample& { return *s.groups[0].zones[0].sample; };
    // Counts that claim more than the file still holds are refused. Negative counts load as if
    // they were zero: no groups at all, group B with no zone (4 zones become 3), no strings
    // skipped, or no image. Each header row loads with 2 of 4 zones, because s1's zone and the
    // zone sharing s1 are dropped. Surplus zones after the declared count are ignored.
    const Row rows[] = {
        { "intact", [] (InstrumentSpec&) {}, 2, 4, 3 },
        { "group count beyond the file", [] (InstrumentSpec& s) { s.declaredGroupCount = INT32_MAX; }, refused, 0, 0 },
        { "group count one more", [] (InstrumentSpec& s) { s.declaredGroupCount = 3; }, refused, 0, 0 },
        { "negative group count", [] (InstrumentSpec& s) { s.declaredGroupCount = -5; }, 0, 0, 3 },
        { "zone count beyond the file", [] (InstrumentSpec& s) { s.groups[1].declaredZoneCount = 1000000; }, refused, 0, 0 },
        { "zone count one more", [] (InstrumentSpec& s) { s.groups[1].declaredZoneCount = 2; }, refused, 0, 0 },
        { "negative zone count", [] (InstrumentSpec& s) { s.groups[1].declaredZoneCount = -1; }, 2, 3, 3 },
        { "string count beyond the file", [] (InstrumentSpec& s) { s.passedOverStrings.clear(); s.declaredStringCount = INT32_MAX; }, refused, 0, 0 },
        { "negative string count", [] (InstrumentSpec& s) { s.passedOverStrings.clear(); s.declaredStringCount = -1; }, 2, 4, 3 },
        { "image size beyond the file", [] (InstrumentSpec& s) { s.declaredImageSize = 1000000; }, refused, 0, 0 },
        { "negative image size", [] (InstrumentSpec& s) { s.image.clear(); s.declaredImageSize = -7; }, 2, 4, 0 },
        { "three channels", [&] (InstrumentSpec& s) {
              auto& sample = firstSample (s);
              sample.int16Frames.resize (sample.int16Frames.size() * 3); // the bytes the header promises
              sample.declaredChannels = 3;
              sample.declaredFrames = 40; },
          2, 2, 3 },   // its zone and the zone that shares its name are missing
        { "no channels", [&] (InstrumentSpec& s) { firstSample (s).declaredChannels = 0; firstSample (s).int16Frames.clear(); }, 2, 2, 3 },
        { "negative channels", [&] (InstrumentSpec& s) { firstSample (s).declaredChannels = -2; firstSample (s).int16Frames.clear(); }, 2, 2, 3 },
        { "negative frames", [&] (InstrumentSpec& s) { firstSample (s).declaredFrames = -40; firstSample (s).int16Frames.clear(); }, 2, 2, 3 },
        { "three bytes per sample", [&] (InstrumentSpec& s) { firstSample (s).declaredBytesPerSample = 3; }, 2, 2, 3 },
        { "sample rate 0", [&] (InstrumentSpec& s) { firstSample (s).declaredSampleRate = 0; }, 2, 2, 3 },
        { "frames beyond the file", [&] (InstrumentSpec& s) { firstSample (s).declaredFrames = 1000000; }, refused, 0, 0 },
        { "frames beyond any file", [&] (InstrumentSpec& s) { firstSample (s).declaredFrames = INT64_MAX; }, refused, 0, 0 },
        { "bytes after the last zone", [] (InstrumentSpec& s) { s.groups[1].zones.push_back (embeddedZone ("extra", EmbeddedSample::int16 ({ 1 }))); s.groups[1].declaredZoneCount = 1; }, 2, 4, 3 },
    };

    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Every row starts from a new instrument named Before. A refused load is then recognised
        // by that name and the single group surviving.
        engine.newInstrument();
        engine.name = "Before";
        InstrumentSpec spec = smallEmbeddedSpec();
        row.damage (spec);
        const std::vector<uint8_t> bytes = encodeInstrument (spec);
        const std::string path = writeBytes ("damaged.tvq", bytes);

        // The counter is scoped around the load alone. Refused rows can then check that no
        // allocation was sized by the bogus count.
        const ScopedAllocationCounter allocations;
        const bool loaded = engine.loadInstrumentFile (path);
        ASSERT_EQ (loaded, row.groups != refused);
        if (! loaded)
        {
            // A count is checked against the bytes left before anything is made for it.
            EXPECT_LE (allocations.largestAllocation(), bytes.size()) << "nothing beyond what the file holds";
            EXPECT_EQ (engine.name, "Before");
            EXPECT_EQ (engine.getNumGroups(), 1) << "the instrument before stays";
            continue;
        }
        EXPECT_EQ (engine.getNumGroups(), row.groups);
        EXPECT_EQ (totalZones (engine), row.zones);
        // The image pointer must be set exactly when the reported size is positive.
        EXPECT_EQ (engine.imageSize, row.imageSize);
        EXPECT_EQ (engine.imageData != nullptr, row.imageSize > 0);
        EXPECT_TRUE (allFinite (playNote (engine, 256, 4)));
    }
}

// An embedded instrument's zones read their samples through the file after it was checked. A
// file cut in between fails the load and leaves nothing of it, nor of the instrument before,
// so that the owner cannot mistake the engine's state for either; no sample is asked for.
TEST_F (InstrumentFileTest, AnEmbeddedFileCutBetweenItsCheckAndItsLoadFailsAndLeavesNoGroups)
{
    InstrumentSpec spec = smallEmbeddedSpec();
    InstrumentFileOffsets offsets;
    // Offsets are recorded during encoding, so a cut can be placed inside a chosen structure of
    // the file.
    const std::vector<uint8_t> bytes = encodeInstrument (spec, &offsets);
    struct Row
    {
        const char* name;
        size_t keptBytes;
    };
    // One cut keeps ten bytes of the first stored sample's header; the other drops only the file's
    // last byte.
    const Row rows[] = {
        { "in the first stored sample's header", offsets.groups[0].zones[0].sampleHeader + 10 },
        { "in the last zone's record", bytes.size() - 1 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (engine.loadInstrumentFile (write ("before.tvq", plainSpec())));
        const std::string path = writeBytes ("cut later.tvq", bytes);
        // The file passes the check whole. It is then shortened with resize_file before
        // applyInstrumentFile, which must notice the cut on its own.
        CheckedInstrumentFile checked;
        ASSERT_TRUE (engine.checkInstrumentFile (path, checked));
        // The engine still carries the previous instrument's name after the check.
        EXPECT_EQ (engine.name, "Grand") << "the check changes nothing";

        std::filesystem::resize_file (path, row.keptBytes);
        EXPECT_FALSE (engine.applyInstrumentFile (std::move (checked)));
        // Zero groups, not the previous instrument, and playing the emptied engine must still give
        // finite output.
        EXPECT_EQ (engine.getNumGroups(), 0);
        EXPECT_TRUE (delegate.questions.empty());
        EXPECT_TRUE (allFinite (playNote (engine, 256, 4)));
    }
}

TEST_F (InstrumentFileTest, PendingEngineValuesOutsideTheirBoundsBecomeTheDefaults)
{
    struct Row
    {
        int32_t bufferFramesNext, voiceCountNext;
        int32_t expectedBufferFrames, expectedVoices;
    };
    // The rows accept 2 and 131072 buffer frames and 1 and 256 voices. 1 frame, 0, negative and
    // 257 voices, and both int32 extremes all fall back to 44100 frames and 32 voices.
    const Row rows[] = {
        { 2, 256, 2, 256 },
        { 131072, 1, 131072, 1 },
        { 1, 0, 44100, 32 },
        { 0, -3, 44100, 32 },
        { -5, 257, 44100, 32 },
        { INT32_MAX, INT32_MAX, 44100, 32 },
        { INT32_MIN, INT32_MIN, 44100, 32 },
    };
    wav ("a.wav", ramp (100));
    for (const Row& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.bufferFramesNext) + " frames, " + std::to_string (row.voiceCountNext) + " voices");
        InstrumentSpec spec;
        spec.settings = playableInstrumentSettings (Streaming::on);
        spec.settings.bufferFramesNext = row.bufferFramesNext;
        spec.settings.voiceCountNext = row.voiceCountNext;
        spec.groups = { InstrumentGroupSpec ("G", { plainZone ("a.wav", 100) }) };
        ASSERT_TRUE (engine.loadInstrumentFile (write ("v.tvq", spec)));
        EXPECT_EQ (engine.settings.bufferFrames, row.expectedBufferFrames);
        EXPECT_EQ (engine.settings.bufferFramesNext, row.expectedBufferFrames);
        EXPECT_EQ (engine.settings.voiceCount, row.expectedVoices);
        EXPECT_EQ (engine.getNumVoices(), row.expectedVoices);
        // The zone's in-memory frame count follows the buffer size that took effect, so the
        // corrected value reaches the zones too.
        EXPECT_EQ (engine.getGroup (0)->getZone (0)->getMemoryFrames(), (uint64_t) row.expectedBufferFrames);
        EXPECT_TRUE (allFinite (playNote (engine, 256)));
    }
}

TEST_F (InstrumentFileTest, HostileRecordValuesPassTheEngineGuards)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        std::function<void (InstrumentSpec&)> damage;
    };
    auto zoneOf = [] (InstrumentSpec& s) -> ZoneSettings& { return s.groups[0].zones[0].settings; };
    auto groupOf = [] (InstrumentSpec& s) -> GroupSettings& { return s.groups[0].settings; };
    // Each row damages one part of a record, yet the file must still load. Finite output from two
    // renders shows the engine contains the values.
    const Row rows[] = {
        { "bus 99", [&] (InstrumentSpec& s) { groupOf (s).outputBus = 99; } },
        { "bus -3", [&] (InstrumentSpec& s) { groupOf (s).outputBus = -3; } },
        { "group values not finite", [&] (InstrumentSpec& s) {
              auto& g = groupOf (s);
              g.volumeDb = nan; g.pan = inf; g.tuneSemitones = nan; g.attackScale = -inf; g.releaseScale = nan;
              g.keyLow = INT32_MIN; g.velocityHigh = INT32_MAX; g.activationChannel = 99; g.zoneSelection = 77; } },
        { "zone values not finite", [&] (InstrumentSpec& s) {
              auto& z = zoneOf (s);
              z.volumeDb = inf; z.pan = nan; z.fineTuneCents = 1e30f; z.attackMs = nan; z.releaseMs = -inf; z.sustainDb = nan;
              z.rootKey = 100000; z.keyLow = -100; z.keyHigh = 1000; z.loopMode = 77; } },
        { "zone frames beyond the sample", [&] (InstrumentSpec& s) {
              auto& z = zoneOf (s);
              z.loopMode = toInt (LoopMode::loop);
              z.startFrame = UINT64_MAX - 1; z.endFrame = UINT64_MAX; z.loopStartFrame = 12345678; z.loopEndFrame = 3; } },
        { "zone root key below 0", [&] (InstrumentSpec& s) { zoneOf (s).rootKey = -100000; zoneOf (s).fixedPitch = 7; } },
        { "instrument values out of range", [] (InstrumentSpec& s) {
              auto& i = s.settings;
              i.interpolation = 9; i.velocityCurve = -4; i.voiceMode = 12; i.lfoShape = 99; i.lfoTarget = 9; i.modSource = 17;
              i.filterType = 77; i.fixedVelocity = 300; i.velocityFloorDb = INT32_MIN; i.velocityCeilingDb = INT32_MAX;
              i.delaySyncLeft = 999; i.delaySyncRight = -999; i.delayEnabled = 1; i.chorusEnabled = 1; i.reverbEnabled = 1;
              i.distortionEnabled = 1; i.cabinetEnabled = 1; } },
        { "instrument values not finite", [nan, inf] (InstrumentSpec& s) {
              auto& i = s.settings;
              i.volumeDb = nan; i.pan = inf; i.glideTimeMs = nan; i.lfoRateHz = inf; i.lfoDepth = nan; i.filterType = 1;
              i.filterCutoff = nan; i.delayEnabled = 1; i.delayTime = nan; i.delayFeedback = inf; i.chorusEnabled = 1;
              i.chorusFrequency = nan; i.reverbEnabled = 1; i.reverbSize = inf; i.distortionEnabled = 1; i.distortionDrive = nan; } },
        { "mono voice mode with NaN glide", [nan] (InstrumentSpec& s) { s.settings.voiceMode = 1; s.settings.glideTimeMs = nan; } },
    };

    // 3000 frames, the same length the zone is given in each spec below.
    wav ("a.wav", ramp (3000, 100));
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        InstrumentSpec spec;
        spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 4);
        spec.groups = { InstrumentGroupSpec ("G", { plainZone ("a.wav", 3000) }) };
        row.damage (spec);
        ASSERT_TRUE (engine.loadInstrumentFile (write ("hostile.tvq", spec)));
        // A note on key 64 is queued before playNote's render. A note-off for key 60 is queued
        // before the second render, which must also stay finite.
        engine.enqueueMidi (0x90, 0, 64, 100, 0);
        const auto block = playNote (engine, 512, 4);
        EXPECT_TRUE (allFinite (block));
        engine.enqueueMidi (0x80, 0, 60, 0, 0);
        EXPECT_TRUE (allFinite (playNote (engine, 512, 4)));
    }
}
