/*
 * Tests for reading instrument files into MInstrument. Each test builds an InstrumentSpec, encodes
 * it with the support writer into the fixture's temporary folder (sometimes cutting or patching
 * the bytes), loads it with loadInstrumentFile or readInstrumentHeader, and then checks the
 * engine's texts, settings, groups, zones and sample frames. Later sections cover failed loads
 * leaving the previous instrument as it was, progress reports and their abort paths, how long an
 * embedded file stays open, questions about missing samples, group activation, and the two
 * sample-path resolvers. The fixture's delegate is installed in SetUp, so every load reports to it
 * unless a test swaps it.
 */
#include "tests/engine/InstrumentFileFixture.h"

#include "engine/InstrumentFileReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace instrumentfiletest;

// ---- Whole instruments -----------------------------------------------------------------------

TEST_F (InstrumentFileTest, PlainInstrumentLoadsTextsSettingsGroupsAndZones)
{
    // plainSpec also writes a.wav and b.wav into the folder; the instrument names them, so they
    // must exist before the load.
    const std::string path = write ("grand.tvq", plainSpec());
    ASSERT_TRUE (engine.loadInstrumentFile (path));

    EXPECT_EQ (engine.name, "Grand");
    EXPECT_EQ (engine.author, "Someone");
    EXPECT_EQ (engine.info, "An instrument for tests");
    // The image is the seven bytes given in plainSpec, so both the size and the contents are
    // checked.
    ASSERT_EQ (engine.imageSize, 7);
    ASSERT_NE (engine.imageData, nullptr);
    EXPECT_EQ (std::vector<uint8_t> (engine.imageData.get(), engine.imageData.get() + 7),
               (std::vector<uint8_t> { 0x89, 'P', 'N', 'G', 1, 2, 3 }));
    EXPECT_EQ (engine.layoutXml, "<Player width=\"10\"/>");
    EXPECT_EQ (engine.settings.instrumentColour, 0xFF112233u);
    EXPECT_EQ (engine.settings.volumeDb, -6.0f);
    // The buffer size of 1000 and the five voices come from the playableInstrumentSettings call in
    // plainSpec.
    EXPECT_EQ (engine.settings.bufferFrames, 1000);
    EXPECT_EQ (engine.settings.streaming, 0);
    EXPECT_EQ (engine.getNumVoices(), 5);
    // The master gain target is only checked after the published settings are applied. For -6 dB
    // the target is 10^(-6/20), about 0.501.
    engine.applyPublishedSettings();
    EXPECT_NEAR (engine.getMasterGainTarget(), std::pow (10.0f, -6.0f / 20.0f), 1e-6) << "settings applied";

    ASSERT_EQ (engine.getNumGroups(), 2);
    MGroup* keys = engine.getGroup (0);
    MGroup* pad = engine.getGroup (1);
    EXPECT_EQ (keys->name, "Keys");
    EXPECT_EQ (pad->name, "Pad");
    EXPECT_EQ (keys->settings.outputBus, 3);
    // Keys is stored with active 0, so Pad is the only group in the active list.
    EXPECT_EQ (engine.getActiveGroups(), (std::vector<MGroup*> { pad })) << "only the group stored active";
    EXPECT_EQ (keys->settings.active, 0);
    EXPECT_EQ (pad->settings.active, 1);
    // The current group is the first group, even though that group is inactive.
    EXPECT_EQ (engine.getCurrentGroup(), keys);

    ASSERT_EQ (keys->getNumZones(), 2);
    ASSERT_EQ (pad->getNumZones(), 1);
    const MZone& a = *keys->getZone (0);
    const MZone& b = *keys->getZone (1);
    // endFrame is the index of the last frame, so 64 frames give 63.
    EXPECT_EQ (a.settings.endFrame, 63u);
    EXPECT_EQ (a.getMemoryFrames(), 64u);
    // 16-bit samples are scaled by 1/32768. The ramp's value 10 at frame 10 reads back as
    // 10/32768.
    EXPECT_EQ (frameLeft (a, 10), 10.0f / 32768.0f);
    EXPECT_EQ (b.settings.rootKey, 72);
    EXPECT_EQ (b.settings.keyLow, 40);
    EXPECT_EQ (b.settings.keyHigh, 50);
    EXPECT_EQ (b.settings.velocityLow, 10);
    EXPECT_EQ (b.settings.velocityHigh, 100);
    EXPECT_EQ (b.settings.startFrame, 5u);
    // b's ramp starts at 1000, so its last frame, 199, holds 1199.
    EXPECT_EQ (frameLeft (b, 199), 1199.0f / 32768.0f);
    EXPECT_EQ (b.group, keys);
    // Velocity 101 is above b's range of 10 to 100, so only zone a is left in that cell.
    EXPECT_EQ (keys->getZoneMap().cell (45, 50).size(), 2u) << "both zones cover key 45, velocity 50";
    EXPECT_EQ (keys->getZoneMap().cell (45, 101).size(), 1u);
    EXPECT_EQ (pad->getZone (0)->settings.rootKey, 48);
}

TEST_F (InstrumentFileTest, EmbeddedSamplesAreStoredOncePerNameAndShared)
{
    // Zones 1 and 3 name the same sample; zones 4 and 5 have empty names and each store their own.
    InstrumentSpec spec;
    spec.embedded = true;
    spec.groups = { InstrumentGroupSpec ("Layer", { embeddedZone ("s1", EmbeddedSample::int16 (ramp16 (50, 100))),
                                                    embeddedZone ("s2", EmbeddedSample::int16 (ramp16 (30, 500), 2)),
                                                    sharedZone ("s1"),
                                                    embeddedZone ("", EmbeddedSample::int16 (ramp16 (20, 2000))),
                                                    embeddedZone ("", EmbeddedSample::int16 (ramp16 (20, 3000))) }) };
    InstrumentFileOffsets at;
    const auto bytes = encodeInstrument (spec, &at);
    // The name "s1" and its zero take three bytes, and the shared entry's settings start right
    // after them with no sample header in between.
    ASSERT_EQ (at.groups[0].zones[2].sampleHeader, InstrumentFileOffsets::kNone) << "the shared entry stores nothing";
    ASSERT_EQ (at.groups[0].zones[2].settings, at.groups[0].zones[2].sampleName + 3);
    ASSERT_TRUE (engine.loadInstrumentFile (writeBytes ("e.tvq", bytes)));

    MGroup& g = *engine.getGroup (0);
    ASSERT_EQ (g.getNumZones(), 5);
    const MZone& s1 = *g.getZone (0);
    const MZone& s2 = *g.getZone (1);
    const MZone& shared = *g.getZone (2);
    EXPECT_EQ (s1.getMemoryFrames(), 50u);
    EXPECT_EQ (s1.settings.endFrame, 49u);
    EXPECT_EQ (frameLeft (s1, 7), 107.0f / 32768.0f);
    EXPECT_EQ (s2.getNumChannels(), 2);
    // s2's thirty values are interleaved over two channels, which gives 15 frames. Frame 3 holds
    // values 6 and 7 of the ramp that starts at 500.
    EXPECT_EQ (s2.getMemoryFrames(), 15u);
    float left = 0.0f, right = 0.0f;
    s2.getFrame (3, left, right);
    EXPECT_EQ (left, 506.0f / 32768.0f);
    EXPECT_EQ (right, 507.0f / 32768.0f);

    EXPECT_EQ (shared.getMemoryFrames(), 50u);
    // The shared zone matches s1 frame for frame but points at its own buffer.
    EXPECT_NE (shared.getInt16Data(), s1.getInt16Data()) << "each zone holds its own copy";
    for (uint64_t i = 0; i < 50; ++i)
        EXPECT_EQ (frameLeft (shared, i), frameLeft (s1, i));
    // Zones with empty names are never shared, so each one keeps the ramp it stored (2000 and
    // 3000).
    EXPECT_EQ (frameLeft (*g.getZone (3), 0), 2000.0f / 32768.0f);
    EXPECT_EQ (frameLeft (*g.getZone (4), 0), 3000.0f / 32768.0f);
    EXPECT_EQ (engine.getCurrentGroup(), &g);
    EXPECT_TRUE (engine.isGroupActive (&g));
}

TEST_F (InstrumentFileTest, EmbeddedFloatSamplesAndStreamingPreloadsReadThroughTheOpenFile)
{
    // Frame i holds i/4096, so any read position can be traced back from its value.
    std::vector<float> frames (3000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = (float) i / 4096.0f;

    // The same file layout is loaded once in memory and once streaming, and the expectations split
    // below.
    for (const Streaming streaming : { Streaming::off, Streaming::on })
    {
        SCOPED_TRACE (streaming == Streaming::on ? "streaming" : "in memory");
        InstrumentSpec spec;
        spec.embedded = true;
        spec.settings = playableInstrumentSettings (streaming, SampleFormat::float32, 4, 256);
        InstrumentZoneSpec zone = embeddedZone ("f", EmbeddedSample::float32 (frames));
        zone.settings.startFrame = 1000;
        spec.groups = { InstrumentGroupSpec ("G", { zone, sharedZone ("f") }) };
        ASSERT_TRUE (engine.loadInstrumentFile (write ("f.tvq", spec)));

        const MZone& z = *engine.getGroup (0)->getZone (0);
        EXPECT_FALSE (z.use16Bit);
        if (streaming == Streaming::on)
        {
            // When streaming, only bufferFrames (256) frames are held in memory, and they are
            // taken from the zone's start frame, 1000.
            EXPECT_EQ (z.getMemoryFrames(), 256u);
            EXPECT_EQ (frameLeft (z, 0), 1000.0f / 4096.0f) << "the preload starts at the stored start frame";
            EXPECT_EQ (frameLeft (z, 255), 1255.0f / 4096.0f);
        }
        else
        {
            EXPECT_EQ (z.getMemoryFrames(), 3000u);
            EXPECT_EQ (frameLeft (z, 2999), 2999.0f / 4096.0f);
        }
        // The shared zone has the default start frame, so its frame 5 is 5/4096 in both modes.
        EXPECT_EQ (frameLeft (*engine.getGroup (0)->getZone (1), 5), 5.0f / 4096.0f) << "the shared zone starts at 0";
        // The streaming thread's refills read through the same file after the load.
        float buffer[256] = {};
        // The return value is the position after the read: it starts at 2000 and moves on 256
        // frames to 2256.
        EXPECT_EQ (engine.getGroup (0)->getZone (1)->readFramesWithLoop (2000, buffer), 2256u);
        EXPECT_EQ (buffer[0], 2000.0f / 4096.0f);
    }
}

TEST_F (InstrumentFileTest, ALoadedNoteSoundsAsItsSamplePredicts)
{
    // A constant 0.5 at full velocity, linear interpolation, no attack: 0.5 on the group's bus.
    wav ("half.wav", std::vector<int32_t> (4000, 16384));
    for (const bool embedded : { false, true })
    {
        SCOPED_TRACE (embedded ? "embedded" : "plain");
        InstrumentSpec spec;
        spec.embedded = embedded;
        spec.settings.interpolation = toInt (InterpolationMode::low);
        InstrumentZoneSpec zone = embedded ? embeddedZone ("half", EmbeddedSample::int16 (std::vector<int16_t> (4000, 16384)))
                                           : plainZone ("half.wav", 4000);
        InstrumentGroupSpec group ("G", { zone });
        group.settings.outputBus = 1;
        spec.groups = { group };
        ASSERT_TRUE (engine.loadInstrumentFile (write ("n.tvq", spec)));

        // Four output channels give two stereo pairs. Output bus 1 writes channels 2 and 3 and
        // leaves channels 0 and 1 silent.
        const auto block = playNote (engine, 256, 4);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_FLOAT_EQ (block.at (2, i), 0.5f) << i;
            ASSERT_FLOAT_EQ (block.at (3, i), 0.5f) << i;
            ASSERT_EQ (block.at (0, i), 0.0f) << "bus 1 plays on the second pair";
        }
    }
}

// ---- Failures --------------------------------------------------------------------------------

TEST_F (InstrumentFileTest, FilesThatFailLeaveTheInstrumentLoadedBeforeUntouched)
{
    // good is a valid instrument with one empty group; each row changes only one thing about it.
    InstrumentSpec good;
    good.name = "Good";
    good.groups = { InstrumentGroupSpec ("G") };

    struct Row
    {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes; // empty function: no file at all
        bool loads;
    };
    // Both helpers copy good and change a single header field before encoding it.
    auto withTag = [&] (std::string tag) { InstrumentSpec s = good; s.tag = std::move (tag); return encodeInstrument (s); };
    auto withVersion = [&] (int32_t v) { InstrumentSpec s = good; s.version = v; return encodeInstrument (s); };
    // Versions 200 and 290 load, while 199 and negative versions fail. A file cut inside the
    // version field fails like a missing one.
    const Row rows[] = {
        { "missing file", {}, false },
        { "empty file", [] { return std::vector<uint8_t>(); }, false },
        { "three tag bytes", [] { return std::vector<uint8_t> { 'T', 'V', 'Q' }; }, false },
        { "tag without its blank", [&] { return withTag ("TVQ"); }, false },
        { "other tag", [&] { return withTag ("TVX "); }, false },
        { "version 199", [&] { return withVersion (199); }, false },
        { "negative version", [&] { return withVersion (-200); }, false },
        { "version cut short", [&] { auto b = encodeInstrument (good); b.resize (6); return b; }, false },
        { "version 200", [&] { return withVersion (200); }, true },
        { "version 290", [&] { return withVersion (290); }, true },
    };

    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row starts from a fresh instrument and then gives it distinct texts and an image,
        // so a failed load that changed anything would show up.
        engine.newInstrument();
        engine.name = "Before";
        engine.author = "Previous";
        engine.info = "info";
        engine.layoutXml = "<Player/>";
        engine.settings.instrumentColour = 0x12345678u;
        engine.imageData.reset (new uint8_t[3]);
        engine.imageSize = 3;

        // A row without a byte generator loads a path that was never written.
        const std::string path = row.bytes ? writeBytes ("f.tvq", row.bytes()) : folder.pathOf ("absent.tvq");
        EXPECT_EQ (engine.loadInstrumentFile (path), row.loads);
        if (row.loads)
        {
            EXPECT_EQ (engine.name, "Good");
            EXPECT_EQ (engine.getNumGroups(), 1);
        }
        else
        {
            // newInstrument leaves one group and a current group, and a failed load must keep
            // both.
            EXPECT_EQ (engine.getNumGroups(), 1) << "untouched";
            EXPECT_NE (engine.getCurrentGroup(), nullptr);
            EXPECT_EQ (engine.info, "info");
            EXPECT_EQ (engine.imageSize, 3);
            EXPECT_EQ (engine.name, "Before");
            EXPECT_EQ (engine.author, "Previous");
            EXPECT_EQ (engine.layoutXml, "<Player/>");
            EXPECT_EQ (engine.settings.instrumentColour, 0x12345678u);
        }
    }
}

TEST_F (InstrumentFileTest, ReadInstrumentHeaderPeeksAtNameAuthorAndColour)
{
    InstrumentSpec spec;
    spec.name = "Name";
    spec.author = "Author";
    spec.settings.instrumentColour = 0xFF804020u;
    InstrumentFileOffsets at;
    const auto bytes = encodeInstrument (spec, &at);
    // The colour occupies the four bytes that end 104 bytes after the settings offset. The rows
    // cut the file at, inside and after those bytes.
    const size_t colourEnd = at.settings + 104;

    struct Row
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool wantAuthor;
        int32_t colour;
        std::string text;
    };
    // A version the full load rejects is still accepted by the header read, which does not test
    // it.
    auto withVersion199 = [&] { InstrumentSpec s = spec; s.version = 199; return encodeInstrument (s); };
    auto withTag = [&] { InstrumentSpec s = spec; s.tag = "TVQ_"; return encodeInstrument (s); };
    // Cutting one byte off the colour drops its high byte, so 0xFF804020 reads as 0x00804020.
    // Cutting four bytes gives 0. A cut inside the name returns the two bytes read so far.
    const Row rows[] = {
        { "name", bytes, false, (int32_t) 0xFF804020u, "Name" },
        { "author", bytes, true, (int32_t) 0xFF804020u, "Author" },
        { "version 199 is not tested", withVersion199(), false, (int32_t) 0xFF804020u, "Name" },
        { "bad tag", withTag(), false, 0, "untouched" },
        { "cut before the colour", std::vector<uint8_t> (bytes.begin(), bytes.begin() + (long) colourEnd - 4), true, 0, "Author" },
        { "cut inside the colour", std::vector<uint8_t> (bytes.begin(), bytes.begin() + (long) colourEnd - 1), true, 0x00804020, "Author" },
        { "cut after the colour", std::vector<uint8_t> (bytes.begin(), bytes.begin() + (long) colourEnd), false, (int32_t) 0xFF804020u, "Name" },
        { "cut inside the name", std::vector<uint8_t> (bytes.begin(), bytes.begin() + (long) at.name + 2), false, 0, "Na" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::string text = "untouched";
        // The return value is the colour. text receives the author when wantAuthor is set and the
        // name otherwise.
        EXPECT_EQ (engine.readInstrumentHeader (writeBytes ("h.tvq", row.bytes), text, row.wantAuthor), row.colour);
        EXPECT_EQ (text, row.text);
    }

    std::string text = "untouched";
    EXPECT_EQ (engine.readInstrumentHeader (folder.pathOf ("absent.tvq"), text, false), 0);
    EXPECT_EQ (text, "untouched");
    // The header read leaves the engine's groups alone.
    EXPECT_EQ (engine.getNumGroups(), 1) << "the engine is not touched";
}

TEST_F (InstrumentFileTest, StringsAreCutAtTheirLimitAndTheNextFieldFollowsTheCut)
{
    struct Row
    {
        size_t nameBytes;
        std::string expectedName, expectedAuthor;
    };
    // Strings are read up to 1024 bytes. The rows check a name just under that limit, exactly at
    // it, and six bytes over it.
    const std::string x1023 (1023, 'x');
    const std::string x1024 (1024, 'x');
    // At 1024 bytes the name's own zero is left over and read as an empty author. At 1030 bytes
    // the six extra x's and the zero become the author.
    const Row rows[] = {
        { 1023, x1023, "Author" },                  // 1023 bytes and the zero: whole
        { 1024, x1024, "" },                        // the zero becomes the author
        { 1030, x1024, "xxxxxx" },                  // the rest of the name becomes the author
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.nameBytes);
        InstrumentSpec spec;
        spec.name = std::string (row.nameBytes, 'x');
        spec.author = "Author";
        std::string text;
        engine.readInstrumentHeader (write ("s.tvq", spec), text, false);
        EXPECT_EQ (text, row.expectedName);
        engine.readInstrumentHeader (folder.pathOf ("s.tvq"), text, true);
        EXPECT_EQ (text, row.expectedAuthor);
    }

    // A whole instrument whose strings fill their limits still reads every later field in place.
    wav ("a.wav", ramp (16));
    InstrumentSpec spec;
    spec.name = x1023;
    spec.author = x1023;
    spec.info = x1023;
    spec.passedOverStrings = { x1023, x1023 };
    spec.settings.instrumentColour = 0xFFABCDEFu;
    spec.groups = { InstrumentGroupSpec (x1023, { plainZone ("a.wav", 16) }) };
    ASSERT_TRUE (engine.loadInstrumentFile (write ("long.tvq", spec)));
    EXPECT_EQ (engine.info, x1023);
    EXPECT_EQ (engine.settings.instrumentColour, 0xFFABCDEFu);
    ASSERT_EQ (engine.getNumGroups(), 1);
    EXPECT_EQ (engine.getGroup (0)->name, x1023);
    EXPECT_EQ (engine.getGroup (0)->getNumZones(), 1);
}

// ---- Progress and missing samples ------------------------------------------------------------

TEST_F (InstrumentFileTest, ProgressIsReportedOncePerZoneAndFalseAbortsTheLoad)
{
    wav ("a.wav", ramp (16));
    InstrumentSpec spec;
    // The middle group declares no zones; it exists only for the thirds case below.
    spec.groups = { InstrumentGroupSpec ("A", std::vector<InstrumentZoneSpec> (4, plainZone ("a.wav"))),
                    InstrumentGroupSpec ("Empty"),
                    InstrumentGroupSpec ("B", std::vector<InstrumentZoneSpec> (4, plainZone ("a.wav"))) };
    spec.groups[1].declaredZoneCount = 0;
    // Two groups of four zones without the empty one in the middle: eighths.
    InstrumentSpec eighths = spec;
    eighths.groups.erase (eighths.groups.begin() + 1);
    ASSERT_TRUE (engine.loadInstrumentFile (write ("p.tvq", eighths)));
    // One report is made before each of the eight zones, and the fractions run from 0 to 7/8 in
    // steps of 1/8.
    EXPECT_EQ (delegate.progress, (std::vector<float> { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f }));

    // Thirds with an empty group, which reports nothing.
    delegate.progress.clear();
    ASSERT_TRUE (engine.loadInstrumentFile (write ("p3.tvq", spec)));
    ASSERT_EQ (delegate.progress.size(), 8u);
    // The fifth report belongs to the first zone of the third group of three, which makes it 2/3.
    // The empty group adds no report but still counts as a group.
    EXPECT_EQ (delegate.progress[4], 2.0f / 3.0f);

    // Stopped at the sixth report: false, the zones read so far stay.
    delegate.progress.clear();
    // The delegate returns false once the number of reports passes 5, so the sixth report stops
    // the load.
    delegate.abortAtReport = 5;
    EXPECT_FALSE (engine.loadInstrumentFile (folder.pathOf ("p.tvq")));
    EXPECT_EQ (delegate.progress.size(), 6u);
    ASSERT_EQ (engine.getNumGroups(), 2);
    EXPECT_EQ (engine.getGroup (0)->getNumZones(), 4);
    // The first group keeps its four zones, and the second group keeps one zone read before the
    // stopping report.
    EXPECT_EQ (engine.getGroup (1)->getNumZones(), 1);
}

TEST_F (InstrumentFileTest, AbandonedLoadsStopBeforeTheNextGroupEvenWhenGroupsHaveNoZones)
{
    // One zone (whose progress report abandons the loads, as an owner going away does), then a
    // thousand groups without zones, which report nothing.
    struct AbandoningDelegate : LoadDelegate
    {
        // abandonLoads is called before the base answer is returned, so this report itself still
        // says to continue.
        bool reportLoadProgress (float fraction) override
        {
            engine->abandonLoads();
            return LoadDelegate::reportLoadProgress (fraction);
        }
        MInstrument* engine = nullptr;
    } abandoning;
    abandoning.engine = &engine;
    engine.setDelegate (&abandoning);

    wav ("a.wav", ramp (16));
    InstrumentSpec spec;
    spec.groups = { InstrumentGroupSpec ("With a zone", { plainZone ("a.wav"), plainZone ("a.wav") }) };
    // A thousand empty groups follow the first one. Those groups report nothing, so only the
    // abandon check can stop the load before them.
    spec.groups.resize (1001, InstrumentGroupSpec ("Empty"));
    const std::string path = write ("many.tvq", spec);

    EXPECT_FALSE (engine.loadInstrumentFile (path));
    EXPECT_EQ (abandoning.progress.size(), 1u);
    // One group with one zone shows that the load stopped right after the reporting zone and
    // before any other group record.
    EXPECT_EQ (engine.getNumGroups(), 1) << "stopped before the next record";
    EXPECT_EQ (engine.getGroup (0)->getNumZones(), 1) << "the zone that reported is read; the next one is not";

    // Abandonment persists: the second load fails before making any report.
    EXPECT_FALSE (engine.loadInstrumentFile (path)) << "and every later load";
    EXPECT_EQ (abandoning.progress.size(), 1u);
    // abandoning is a local object that is destroyed when the test ends, so the engine is pointed
    // back at the fixture's delegate first.
    engine.setDelegate (&delegate);
}

TEST_F (InstrumentFileTest, AnEmbeddedLoadStoppedByProgressKeepsItsZonesPlayable)
{
    InstrumentSpec spec;
    spec.embedded = true;
    // Streaming with a 64-frame buffer means the kept zones must read the rest of their frames
    // from the file after the load.
    spec.settings = playableInstrumentSettings (Streaming::on, SampleFormat::int16, 4, 64);
    spec.groups = { InstrumentGroupSpec ("G", { embeddedZone ("s", EmbeddedSample::int16 (std::vector<int16_t> (5000, 8192))),
                                                sharedZone ("s"), sharedZone ("s") }) };
    const std::string path = write ("stop.tvq", spec);
    // The third report returns false, so only the first two zones are kept.
    delegate.abortAtReport = 2;
    EXPECT_FALSE (engine.loadInstrumentFile (path));
    ASSERT_EQ (engine.getGroup (0)->getNumZones(), 2);

    // The zones that remain still read through the instrument file, which stays open for them.
    int16_t buffer[64] = {};
    // The read starts at 3000 and fills 64 frames to reach 3064. Every stored value is 8192.
    EXPECT_EQ (engine.getGroup (0)->getZone (1)->readFramesWithLoop (3000, buffer), 3064u);
    EXPECT_EQ (buffer[63], 8192);
    engine.activateGroup (engine.getGroup (0));
    // Rendering 512 samples through the kept zones yields only finite values.
    EXPECT_TRUE (allFinite (playNote (engine, 512)));

    // The next load replaces them and closes that file; loading again works.
    delegate.abortAtReport = -1;
    EXPECT_TRUE (engine.loadInstrumentFile (path));
    EXPECT_EQ (engine.getGroup (0)->getNumZones(), 3);
}

#ifdef __linux__
TEST_F (InstrumentFileTest, AnEmbeddedInstrumentKeepsOneFileOpenUntilItsZonesAreGone)
{
    // Counts this process's open descriptors by listing /proc/self/fd, which is why the test is
    // Linux only.
    auto openFiles = []
    {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
            ++n;
        return n;
    };
    InstrumentSpec spec;
    spec.embedded = true;
    spec.groups = { InstrumentGroupSpec ("G", { embeddedZone ("s", EmbeddedSample::int16 (ramp16 (100))) }) };
    const std::string path = write ("keep.tvq", spec);
    wav ("a.wav", ramp (16));
    InstrumentSpec plain;
    plain.groups = { InstrumentGroupSpec ("G", { plainZone ("a.wav") }) };
    const std::string plainPath = write ("plain.tvq", plain);

    const int before = openFiles();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (engine.loadInstrumentFile (path));
    // After five embedded loads there is only one extra descriptor, so each load releases the file
    // of the one before it.
    EXPECT_EQ (openFiles(), before + 1) << "each load closes the file of the one before";
    ASSERT_TRUE (engine.loadInstrumentFile (plainPath));
    EXPECT_EQ (openFiles(), before) << "a plain instrument keeps no file open";

    ASSERT_TRUE (engine.loadInstrumentFile (path));
    // newInstrument also releases the embedded file.
    engine.newInstrument();
    EXPECT_EQ (openFiles(), before);

    {
        // A second engine opens its own copy of the file and releases it when it is destroyed at
        // the end of the block.
        MInstrument other;
        ASSERT_TRUE (other.loadInstrumentFile (path));
        EXPECT_EQ (openFiles(), before + 1);
    }
    EXPECT_EQ (openFiles(), before) << "the engine's destruction closes it";
}
#endif

TEST_F (InstrumentFileTest, MissingSamplesAreAskedForAtMostThreeFailuresPerLoad)
{
    // located.wav has 3000 frames, which is enough to preload from start frame 1000.
    const std::string located = wav ("found/located.wav", ramp (3000));
    InstrumentSpec spec;
    spec.settings = playableInstrumentSettings (Streaming::on, SampleFormat::int16, 4, 100);
    std::vector<InstrumentZoneSpec> zones;
    for (int i = 0; i < 6; ++i)
        zones.push_back (plainZone ("Samples\\missing" + std::to_string (i) + ".wav"));
    zones[0].settings.startFrame = 1000;
    zones[0].settings.rootKey = 61;
    spec.groups = { InstrumentGroupSpec ("G", zones) };
    const std::string path = write ("lib/miss.tvq", spec);

    // The first answer opens; then a path that does not, an empty answer, and 512 bytes with no
    // terminator: three failures, after which nothing more is asked.
    delegate.answers = { located, folder.pathOf ("nowhere.wav"), "", std::string (600, 'z') };
    ASSERT_TRUE (engine.loadInstrumentFile (path));
    ASSERT_EQ (delegate.questions.size(), 4u);
    EXPECT_EQ (delegate.questions[0], folder.pathOf ("lib/Samples/missing0.wav"));
    EXPECT_EQ (delegate.questions[3], folder.pathOf ("lib/Samples/missing3.wav"));
    EXPECT_EQ (delegate.progress.size(), 6u) << "every zone reports, asked or not";

    // Only the located zone is kept; the other five are dropped.
    ASSERT_EQ (engine.getGroup (0)->getNumZones(), 1);
    const MZone& zone = *engine.getGroup (0)->getZone (0);
    EXPECT_EQ (zone.settings.rootKey, 61) << "the stored record goes over the located zone";
    EXPECT_EQ (zone.settings.startFrame, 1000u);
    EXPECT_EQ (frameLeft (zone, 0), 1000.0f / 32768.0f) << "preloaded from the stored start frame";

    // Without a delegate nothing is asked and the zones are passed over.
    engine.setDelegate (nullptr);
    // With no delegate, every sample is missing and nothing can be asked, but the load still
    // succeeds with an empty group.
    ASSERT_TRUE (engine.loadInstrumentFile (path));
    EXPECT_EQ (engine.getGroup (0)->getNumZones(), 0);
}

// ---- Groups ----------------------------------------------------------------------------------

TEST_F (InstrumentFileTest, ActivationAndCurrentGroupAfterALoad)
{
    struct Row
    {
        const char* name;
        std::vector<int32_t> storedActive; // one group per entry
        std::vector<int> expectedActive;   // group indices in activation order
    };
    // Only a stored value of exactly 1 counts as active. When no group is active, the first group
    // is activated.
    const Row rows[] = {
        { "no groups", {}, {} },
        { "all stored inactive: the first", { 0, 0, 0 }, { 0 } },
        { "stored active ones in file order", { 0, 1, 1 }, { 1, 2 } },
        { "only 1 counts as active", { 2, -1, 0 }, { 0 } },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.name);
        InstrumentSpec spec;
        for (int32_t active : row.storedActive)
        {
            InstrumentGroupSpec g (std::to_string (spec.groups.size()));
            g.settings.active = active;
            spec.groups.push_back (g);
        }
        ASSERT_TRUE (engine.loadInstrumentFile (write ("a.tvq", spec)));
        std::vector<MGroup*> expected;
        for (int i : row.expectedActive)
            expected.push_back (engine.getGroup (i));
        EXPECT_EQ (engine.getActiveGroups(), expected);
        for (int i = 0; i < engine.getNumGroups(); ++i)
            EXPECT_EQ (engine.getGroup (i)->settings.active, engine.isGroupActive (engine.getGroup (i)) ? 1 : 0) << i;
        EXPECT_EQ (engine.getCurrentGroup(), engine.getGroup (0));
        // The current group index is 0, or -1 when the file has no groups.
        EXPECT_EQ (engine.getCurrentGroupIndex(), row.storedActive.empty() ? -1 : 0);
    }
}

// ---- Sample paths ----------------------------------------------------------------------------

TEST (ResolveSamplePath, BackslashRulesOfStoredInstruments)
{
    struct Row
    {
        const char* sample;
        const char* instrument;
        const char* expected;
    };
    // Relative samples are joined to the instrument's folder, and ".." removes one folder. Drive
    // and server paths are kept as they are. Extra ".." entries stop at the drive root, and
    // forward slashes become backslashes. An instrument path with no folder is used whole as the
    // base. A path starting with ".\" leaves the sample unchanged.
    const Row rows[] = {
        { "samples/c4.wav", "D:\\Lib\\Piano\\grand.tvq", "D:\\Lib\\Piano\\samples\\c4.wav" },
        { "..\\Shared\\c4.wav", "D:\\Lib\\Piano\\grand.tvq", "D:\\Lib\\Shared\\c4.wav" },
        { "C:\\Other\\c4.wav", "D:\\Lib\\Piano\\grand.tvq", "C:\\Other\\c4.wav" },
        { "\\\\server\\c4.wav", "D:\\Lib\\Piano\\grand.tvq", "\\\\server\\c4.wav" },
        { "..\\..\\x.wav", "C:\\a\\b\\c\\i.tvq", "C:\\a\\x.wav" },
        { "x.wav", "i.tvq", "i.tvq\\x.wav" },
        { "", "D:\\Lib\\i.tvq", "" },
        { "x.wav", ".\\rel\\i.tvq", "x.wav" },
        { "..\\..\\..\\..\\x.wav", "C:\\a\\i.tvq", "C:\\x.wav" },
        { "a\\..\\b.wav", "C:\\a\\i.tvq", "C:\\b.wav" },
        { "../up/x.wav", "C:\\a\\b\\i.tvq", "C:\\a\\up\\x.wav" },
    };
    for (const Row& row : rows)
        EXPECT_EQ (resolveBackslashSamplePath (row.sample, row.instrument), row.expected) << row.sample << " | " << row.instrument;
}

#ifndef _WIN32
TEST (ResolveSamplePath, SlashPathsOfThisPlatform)
{
    struct Row
    {
        const char* sample;
        const char* instrument;
        const char* expected;
    };
    // The same rules apply with slashes: backslashes are turned into slashes, extra ".." entries
    // stop at "/", and a drive path only has its separators converted.
    const Row rows[] = {
        { "Samples\\a.wav", "/home/u/lib/keys.tvq", "/home/u/lib/Samples/a.wav" },
        { "Samples/a.wav", "/home/u/lib/keys.tvq", "/home/u/lib/Samples/a.wav" },
        { "..\\Samples\\a.wav", "/home/u/lib/keys.tvq", "/home/u/Samples/a.wav" },
        { "..\\..\\..\\..\\a.wav", "/home/u/keys.tvq", "/a.wav" },
        { "a.wav", "keys.tvq", "keys.tvq/a.wav" },
        { "", "/home/u/keys.tvq", "" },
        { "C:\\Other\\a.wav", "/home/u/keys.tvq", "C:/Other/a.wav" },
    };
    for (const Row& row : rows)
        EXPECT_EQ (resolveSamplePath (row.sample, row.instrument), row.expected) << row.sample << " | " << row.instrument;
}
#endif
