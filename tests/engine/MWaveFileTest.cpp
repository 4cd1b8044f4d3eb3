/*
 * Tests the WAV reader: opening PCM files of 8, 16, 24 and 32 bits in one or two channels, walking
 * RIFF chunks for "fmt ", "data" and an optional "smpl" root key and loop, converting frames to
 * float and int16, seeking, reopening, path handling and use from two threads. WavWriter builds
 * each file byte by byte in a temporary folder, and malformed headers come from changing one field
 * of an otherwise valid layout. Expected samples come from the plain reference conversions
 * expectedInt16 and expectedFloat. On Linux open descriptors are counted to check that failed
 * opens and reopens close whatever they opened. Reads follow a seekFrame, return the frames
 * delivered and leave the rest of the destination untouched.
 */
#include "engine/MWaveFile.h"

#include "engine/LittleEndian.h"
#include "engine/platform/FileOpen.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

namespace
{
std::vector<int32_t> ramp (size_t count, int32_t start = 0, int32_t step = 1)
{
    std::vector<int32_t> v (count);
    // Value i is start + i × step, so every sample can be predicted from its index.
    for (size_t i = 0; i < count; ++i)
        v[i] = start + (int32_t) i * step;
    return v;
}

WavFormat pcm (int channels, int bits, uint32_t rate = 44100)
{
    // Only channels, bits and rate are set; the rest keep WavFormat's defaults.
    WavFormat f;
    f.numChannels = (uint16_t) channels;
    f.bitsPerSample = (uint16_t) bits;
    f.sampleRate = rate;
    return f;
}

// Each helper changes exactly one header field of a copy, so a case breaks one thing at a time.
WavFormat withTag (WavFormat f, uint16_t tag) { f.formatTag = tag; return f; }
WavFormat withAlign (WavFormat f, int32_t align) { f.blockAlign = align; return f; }
WavFormat withFmtBytes (WavFormat f, uint32_t bytes) { f.fmtBytes = bytes; return f; }
WavFormat withRate (WavFormat f, uint32_t rate) { f.sampleRate = rate; return f; }

// Open file descriptors of this process; 0 where the system does not list them.
int countOpenDescriptors()
{
    // Stays 0 off Linux, so descriptor comparisons there pass without measuring anything.
    int count = 0;
#ifdef __linux__
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++count;
#endif
    return count;
}

// Shifting left 8 and back arithmetically sign-extends the low 24 bits: 0xffffff gives -1 and
// 0x800000 gives -8388608.
int32_t signed24 (int32_t v) { return (v << 8) >> 8; }

// The reference conversions, written out plainly.
int16_t expectedInt16 (int bits, int32_t s)
{
    // 8-bit samples are unsigned around 128: 0 gives -32768 and 255 gives 32512.
    if (bits == 8) return (int16_t) ((s - 128) * 256);
    if (bits == 16) return (int16_t) s;
    // Dividing by 256 truncates toward zero, so 24-bit -1 becomes 0 and -256 becomes -1.
    return (int16_t) (signed24 (s) / 256);
}

float expectedFloat (int bits, int32_t s)
{
    if (bits == 8) return (float) (s - 128) / 128.0f;
    if (bits == 16) return (float) s / 32768.0f;
    if (bits == 24) return (float) signed24 (s) / 8388608.0f;
    // 32-bit samples scale by 2^31; INT_MAX rounds up to exactly 1.0f in float.
    return (float) s / 2147483648.0f;
}

struct OpenCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    bool opens;
    int channels = 0;
    int sampleRate = 0;
    int bytesPerSample = 0;
    uint64_t frames = 0;
    // Expected root key; an absent one reads back as 0.
    std::optional<uint8_t> rootKey = {};                     // nullopt: no "smpl" found
    std::optional<std::pair<int64_t, int64_t>> loop = {};    // nullopt: no loop
};

std::vector<uint8_t> withU32At (std::vector<uint8_t> bytes, size_t offset, uint32_t value)
{
    // Overwrites one little-endian field in place, used to damage the data size.
    le::writeU32 (bytes.data() + offset, value);
    return bytes;
}

std::vector<uint8_t> truncated (std::vector<uint8_t> bytes, size_t length)
{
    // Cuts the bytes to the given length, giving files that end mid-header or mid-frame.
    bytes.resize (length);
    return bytes;
}

std::vector<OpenCase> openCases()
{
    // mono16 is the base for the size-field and truncation cases: 10 frames of 2 bytes. The fields
    // after opens are the channels, rate, bytes per sample and frame count expected on success,
    // then optional root key and loop.
    const auto mono16 = WavWriter (1, 16, ramp (10)).toBytes();
    // 12-byte RIFF header, 24-byte "fmt ", then the "data" header: its size field is at 40.
    constexpr size_t dataSizeField = 40;

    // Accepted quirks: a "fmt " longer than 16 bytes has its extra bytes skipped; block align 0 is
    // taken as channels × bytes; only the first smpl loop counts; a note of 0x145 keeps its low
    // byte 0x45; a negative or oversized loop count means no loop but keeps the note; an odd inst
    // chunk is found with or without its pad byte; data claiming more than the file holds is cut
    // to the whole frames present, so one byte short leaves 9; a chunk size that overruns the file
    // ends the walk with no data.
    return {
        { "mono 16-bit", mono16, true, 1, 44100, 2, 10 },
        { "stereo 24-bit 48 kHz", WavWriter (2, 24, ramp (10), 48000).toBytes(), true, 2, 48000, 3, 5 },
        { "mono 8-bit", WavWriter (1, 8, ramp (7, 100)).toBytes(), true, 1, 44100, 1, 7 },
        { "stereo 32-bit", WavWriter (2, 32, ramp (8)).toBytes(), true, 2, 44100, 4, 4 },
        { "18-byte fmt", WavWriter().fmt (withFmtBytes (pcm (1, 16), 18)).data (ramp (6)).toBytes(), true, 1, 44100, 2, 6 },
        { "40-byte fmt", WavWriter().fmt (withFmtBytes (pcm (2, 16), 40)).data (ramp (6)).toBytes(), true, 2, 44100, 2, 3 },
        { "block align 0 is channels x bytes", WavWriter().fmt (withAlign (pcm (2, 16), 0)).data (ramp (12)).toBytes(), true, 2, 44100, 2, 6 },
        { "smpl with two loops gives the first",
          WavWriter (1, 16, ramp (40)).smpl (60, { { 10, 20 }, { 1, 2 } }).toBytes(), true, 1, 44100, 2, 40, 60, std::pair<int64_t, int64_t> { 10, 20 } },
        { "smpl before data", WavWriter().fmt (pcm (1, 16)).smpl (0x145, { { -5, 7 } }).data (ramp (4)).toBytes(),
          true, 1, 44100, 2, 4, 0x45, std::pair<int64_t, int64_t> { -5, 7 } },
        { "smpl with no loops", WavWriter (1, 16, ramp (4)).smpl (72, {}).toBytes(), true, 1, 44100, 2, 4, 72 },
        { "smpl with negative loop count", WavWriter (1, 16, ramp (4)).smpl (72, { { 1, 2 } }, -1).toBytes(), true, 1, 44100, 2, 4, 72 },
        { "smpl loop count beyond its chunk", WavWriter (1, 16, ramp (4)).smpl (72, {}, 0x7fffffff).toBytes(), true, 1, 44100, 2, 4, 72 },
        { "smpl too short for the note", WavWriter (1, 16, ramp (4)).chunk ("smpl", std::vector<uint8_t> (12, 0x3c)).toBytes(), true, 1, 44100, 2, 4 },
        { "inst of size 7 is skipped as 8", WavWriter().fmt (pcm (1, 16)).inst (7).data (ramp (5)).toBytes(), true, 1, 44100, 2, 5 },
        { "inst of size 7 without its pad byte", WavWriter().fmt (pcm (1, 16)).chunk ("inst", std::vector<uint8_t> (7, 0)).data (ramp (5)).toBytes(), true, 1, 44100, 2, 5 },
        { "cue count short of its size", WavWriter().fmt (pcm (1, 16)).cue (3, 1).data (ramp (5)).toBytes(), true, 1, 44100, 2, 5 },
        { "odd chunk without pad byte", WavWriter().fmt (pcm (1, 16)).chunk ("LIST", { 1, 2, 3 }).data (ramp (5)).toBytes(), true, 1, 44100, 2, 5 },
        { "odd chunk with pad byte", WavWriter().padOddChunks (true).fmt (pcm (1, 16)).chunk ("LIST", { 1, 2, 3 }).data (ramp (5)).toBytes(), true, 1, 44100, 2, 5 },
        { "odd 8-bit data then padded smpl", WavWriter().padOddChunks (true).fmt (pcm (1, 8)).data (ramp (3)).smpl (61, {}).toBytes(), true, 1, 44100, 1, 3, 61 },
        { "cue then data", WavWriter().fmt (pcm (1, 16)).cue (3).data (ramp (5)).toBytes(), true, 1, 44100, 2, 5 },
        { "cue count beyond its chunk", WavWriter().fmt (pcm (1, 16)).cue (1, 0xffffffffu).data (ramp (5)).toBytes(), true, 1, 44100, 2, 5 },
        { "no data chunk", WavWriter().fmt (pcm (1, 16)).toBytes(), true, 1, 44100, 2, 0 },
        { "RIFF size 4: no walk", WavWriter (1, 16, ramp (4)).riffSize (4).toBytes(), true, 2, 44100, 0, 0 },
        { "RIFF size beyond the file", WavWriter (1, 16, ramp (4)).riffSize (0xfffffff0u).toBytes(), true, 1, 44100, 2, 4 },
        { "data larger than the file", withU32At (mono16, dataSizeField, 1000), true, 1, 44100, 2, 10 },
        { "data size 0xffffffff", withU32At (mono16, dataSizeField, 0xffffffffu), true, 1, 44100, 2, 10 },
        { "truncated inside a frame", truncated (mono16, mono16.size() - 1), true, 1, 44100, 2, 9 },
        { "huge unknown chunk before data", WavWriter().fmt (pcm (1, 16)).chunk ("junk", { 0, 0 }, 0xfffffff0u).data (ramp (4)).toBytes(), true, 1, 44100, 2, 0 },
        { "chunk size -8", WavWriter().fmt (pcm (1, 16)).chunk ("junk", {}, 0xfffffff8u).data (ramp (4)).toBytes(), true, 1, 44100, 2, 0 },
        { "12-bit rounds down to bytes but disagrees with its alignment", WavWriter().fmt (withAlign (pcm (1, 12), 2)).data (ramp (4)).toBytes(), false },

        { "empty file", {}, false },
        { "RIFF header only, 11 bytes", truncated (mono16, 11), false },
        { "not RIFF", WavWriter (1, 16, ramp (4)).riffTag ("RIFX").toBytes(), false },
        { "not WAVE", WavWriter (1, 16, ramp (4)).formType ("AVI ").toBytes(), false },
        { "format tag 3 (float)", WavWriter().fmt (withTag (pcm (1, 32), 3)).data (ramp (4)).toBytes(), false },
        { "format tag 0xfffe (extensible)", WavWriter().fmt (withTag (withFmtBytes (pcm (2, 16), 40), 0xfffe)).data (ramp (4)).toBytes(), false },
        { "three channels", WavWriter (3, 16, ramp (6)).toBytes(), false },
        { "zero channels", WavWriter (0, 16, ramp (6)).toBytes(), false },
        { "sample rate 0", WavWriter().fmt (withRate (pcm (1, 16), 0)).data (ramp (4)).toBytes(), false },
        { "sample rate above 2^31 - 1", WavWriter().fmt (withRate (pcm (1, 16), 0x80000000u)).data (ramp (4)).toBytes(), false },
        { "block align disagrees", WavWriter().fmt (withAlign (pcm (2, 16), 6)).data (ramp (6)).toBytes(), false },
        { "bits below 8", WavWriter().fmt (pcm (1, 4)).data (ramp (4)).toBytes(), false },
        { "data before fmt", WavWriter().data (ramp (4)).fmt (pcm (1, 16)).toBytes(), false },
        { "fmt shorter than 16 bytes", WavWriter().fmt (withFmtBytes (pcm (1, 16), 14)).data (ramp (4)).toBytes(), false },
    };
}

class MWaveFileTest : public ::testing::Test
{
protected:
    TempFolder folder;

    std::string write (const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        // Writing under the same name again replaces the earlier file.
        return folder.writeFile (name, bytes);
    }
};
} // namespace

TEST_F (MWaveFileTest, OpensValidFilesAndRejectsMalformedOnes)
{
    for (const auto& c : openCases())
    {
        SCOPED_TRACE (c.name);
        MWaveFile file;
        // The same name is reused for every case, so each case opens freshly written bytes.
        const bool opened = file.open (write ("case.wav", c.bytes), nullptr, 0);
        ASSERT_EQ (opened, c.opens);
        EXPECT_EQ (file.isOpen(), c.opens);
        if (! c.opens)
            continue;

        EXPECT_EQ (file.getNumChannels(), c.channels);
        EXPECT_EQ (file.getSampleRate(), c.sampleRate);
        EXPECT_EQ (file.getBytesPerSample(), c.bytesPerSample);
        EXPECT_EQ (file.getNumFrames(), c.frames);
        EXPECT_EQ (file.hasRootKey(), c.rootKey.has_value());
        EXPECT_EQ (file.getRootKey(), c.rootKey.value_or (0));
        EXPECT_EQ (file.hasLoop(), c.loop.has_value());
        EXPECT_EQ (file.getLoopStart(), c.loop ? c.loop->first : 0);
        EXPECT_EQ (file.getLoopEnd(), c.loop ? c.loop->second : 0);
        // The byte size is the RIFF size field as stored, not the file length: the oversized-RIFF
        // case reports 0xfffffff0.
        EXPECT_EQ (file.getByteSize(), (uint64_t) le::readU32 (c.bytes.data() + 4));
    }
}

TEST_F (MWaveFileTest, MissingFilesAndDirectoriesDoNotOpen)
{
    MWaveFile file;
    EXPECT_FALSE (file.open (folder.pathOf ("absent.wav"), nullptr, 0));
    // A directory path exists but is not a readable file.
    EXPECT_FALSE (file.open (folder.getPathUtf8(), nullptr, 0));
    EXPECT_FALSE (file.open ("", nullptr, 0));
    EXPECT_FALSE (file.isOpen());
    int16_t dest[4] = { 7, 7, 7, 7 };
    // A reader that never opened returns 0 frames and leaves the destination as it was.
    EXPECT_EQ (file.readInt16 (dest, 2), 0u);
    EXPECT_EQ (dest[0], 7);
}

TEST_F (MWaveFileTest, ConvertsEveryBitDepthMonoAndStereo)
{
    struct Row
    {
        int bits;
        // 8-bit values are stored unsigned, the others signed at their own width.
        std::vector<int32_t> stored; // even count: read as mono and as stereo
    };
    const std::vector<Row> rows = {
        { 8, { 0, 128, 255, 1, 127, 129 } },
        { 16, { -32768, -1, 0, 1, 32767, -256 } },
        { 24, { -1, -256, 255, 256, -8388608, 8388607, -257, 0x7fff00 } },
        { 32, { -1, INT_MIN, INT_MAX, 256, 0x40000000, -0x40000000 } },
    };

    // The documented values, spelled out once beside the reference formulas.
    EXPECT_EQ (expectedInt16 (8, 0), -32768);
    EXPECT_EQ (expectedInt16 (8, 255), 32512);
    EXPECT_EQ (expectedFloat (8, 255), 127.0f / 128.0f);
    EXPECT_EQ (expectedInt16 (24, -1), 0);
    EXPECT_EQ (expectedInt16 (24, -256), -1);
    EXPECT_EQ (expectedFloat (24, -1), -std::ldexp (1.0f, -23));
    EXPECT_EQ (expectedFloat (32, INT_MAX), 1.0f);

    for (const auto& row : rows)
    {
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (std::to_string (row.bits) + "-bit, channels " + std::to_string (channels));
            MWaveFile file;
            ASSERT_TRUE (file.open (write ("conv.wav", WavWriter (channels, row.bits, row.stored).toBytes()), nullptr, 0));
            const uint64_t frames = row.stored.size() / (size_t) channels;
            ASSERT_EQ (file.getNumFrames(), frames);

            // Two extra slots preset to 99 show any write past the last sample.
            std::vector<float> asFloat (row.stored.size() + 2, 99.0f);
            file.seekFrame (0);
            ASSERT_EQ (file.readFloat (asFloat.data(), frames), frames);
            for (size_t i = 0; i < row.stored.size(); ++i)
                EXPECT_EQ (asFloat[i], expectedFloat (row.bits, row.stored[i])) << "sample " << i;
            EXPECT_EQ (asFloat[row.stored.size()], 99.0f);

            std::vector<int16_t> asInt16 (row.stored.size() + 2, 1234);
            file.seekFrame (0);
            // 32-bit files have no int16 conversion: the read returns 0 and writes nothing.
            if (row.bits == 32)
            {
                EXPECT_EQ (file.readInt16 (asInt16.data(), frames), 0u);
                EXPECT_EQ (asInt16, std::vector<int16_t> (asInt16.size(), 1234));
                continue;
            }
            ASSERT_EQ (file.readInt16 (asInt16.data(), frames), frames);
            for (size_t i = 0; i < row.stored.size(); ++i)
                EXPECT_EQ (asInt16[i], expectedInt16 (row.bits, row.stored[i])) << "sample " << i;
            EXPECT_EQ (asInt16[row.stored.size()], 1234);
        }
    }
}

TEST_F (MWaveFileTest, LongReadsCrossScratchChunksAndStopAtTheLastFrame)
{
    // 100000 frames of 24-bit stereo need three passes through the conversion buffer. A chunk
    // follows "data" so a read that ran on would pick up its bytes as audio.
    constexpr size_t frames = 100000;
    std::vector<int32_t> stored (frames * 2);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = signed24 ((int32_t) (i * 2654435761u));
    const auto path = write ("long.wav", WavWriter (2, 24, stored).smpl (60, { { 1, 2 } }).chunk ("tail", std::vector<uint8_t> (600, 0x55)).toBytes());

    MWaveFile file;
    ASSERT_TRUE (file.open (path, nullptr, 0));
    ASSERT_EQ (file.getNumFrames(), frames);

    std::vector<float> asFloat (stored.size() + 200, -7.0f);
    file.seekFrame (0);
    // Asking 100 frames more than exist must return exactly the file's frames, and the spare slots
    // stay -7.
    EXPECT_EQ (file.readFloat (asFloat.data(), frames + 100), frames);
    for (size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ (asFloat[i], expectedFloat (24, stored[i])) << "sample " << i;
    EXPECT_EQ (asFloat[stored.size()], -7.0f);
    EXPECT_EQ (asFloat.back(), -7.0f);

    std::vector<int16_t> asInt16 (stored.size(), 0);
    file.seekFrame (0);
    EXPECT_EQ (file.readInt16 (asInt16.data(), frames), frames);
    for (size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ (asInt16[i], expectedInt16 (24, stored[i])) << "sample " << i;

    // Further reads at the end deliver nothing.
    float more[4] = { 5, 5, 5, 5 };
    // A read at the end returns 0 frames and leaves the destination as it was.
    EXPECT_EQ (file.readFloat (more, 2), 0u);
    EXPECT_EQ (more[0], 5.0f);
}

TEST_F (MWaveFileTest, SeekThenReadContinuesFromThere)
{
    // Frame f holds 2f - 300 and 2f - 299, so any frame is recognisable by value.
    const auto stored = ramp (2 * 300, -300, 1); // 16-bit stereo, 300 frames
    MWaveFile file;
    ASSERT_TRUE (file.open (write ("seek.wav", WavWriter (2, 16, stored).smpl (60, {}).toBytes()), nullptr, 0));

    struct Step
    {
        uint64_t seekTo;
        uint64_t wanted;
        uint64_t expected;
    };
    // Steps: at 299 only one frame remains; at 300 and at ~0 nothing can be read, and the far seek
    // must not wrap the byte offset; at 150 a request for 1000 delivers the remaining 150.
    for (const Step step : { Step { 0, 5, 5 }, Step { 17, 3, 3 }, Step { 299, 4, 1 }, Step { 300, 2, 0 }, Step { ~0ull, 2, 0 }, Step { 150, 1000, 150 } })
    {
        SCOPED_TRACE ("seek " + std::to_string (step.seekTo));
        file.seekFrame (step.seekTo);
        std::vector<int16_t> dest (2 * step.wanted + 2, 4321);
        // Two reads in a row continue where the first ended.
        const uint64_t first = file.readInt16 (dest.data(), step.wanted / 2);
        // Each frame is two samples, so the second read writes after the first read's frames.
        const uint64_t second = file.readInt16 (dest.data() + 2 * first, step.wanted - step.wanted / 2);
        ASSERT_EQ (first + second, step.expected);
        for (uint64_t i = 0; i < 2 * step.expected; ++i)
            EXPECT_EQ (dest[i], stored[2 * step.seekTo + i]);
        // The slot after the last delivered frame keeps its fill value.
        EXPECT_EQ (dest[2 * step.expected], 4321);
    }
}

TEST_F (MWaveFileTest, SixteenByteFmtFindsTheDataThatFollows)
{
    // The format is read beyond a 16-byte chunk; the walk must still land on "data".
    const auto stored = ramp (6, 1000, 111);
    MWaveFile file;
    ASSERT_TRUE (file.open (write ("fmt16.wav", WavWriter (1, 16, stored).toBytes()), nullptr, 0));
    std::vector<int16_t> dest (6);
    file.seekFrame (0);
    ASSERT_EQ (file.readInt16 (dest.data(), 6), 6u);
    // Compared as int32 because the stored ramp is 1000 plus multiples of 111.
    EXPECT_EQ (std::vector<int32_t> (dest.begin(), dest.end()), stored);
}

TEST_F (MWaveFileTest, ReopenFollowsTheFileAndFailsCleanlyOnceItIsGone)
{
    const auto path = write ("re.wav", WavWriter (1, 16, ramp (8), 22050).smpl (60, {}).toBytes());
    MWaveFile file;
    ASSERT_TRUE (file.open (path, nullptr, 0));
    file.close();
    EXPECT_FALSE (file.isOpen());

    // Rewritten while closed: the reopen walks again and takes the new root key and length.
    write ("re.wav", WavWriter (1, 16, ramp (5), 22050).smpl (64, { { 1, 3 } }).toBytes());
    // Reopen parses the file again, so a file rewritten while closed shows its new length, root
    // key and loop.
    file.reopen();
    ASSERT_TRUE (file.isOpen());
    EXPECT_EQ (file.getRootKey(), 64);
    EXPECT_TRUE (file.hasLoop());
    EXPECT_EQ (file.getNumFrames(), 5u);
    file.reopen(); // already open: nothing happens
    EXPECT_TRUE (file.isOpen());
    file.close();

    // Taken after close, so the 50 failed reopens must leave the count exactly where it was.
    const int descriptors = countOpenDescriptors();
    std::filesystem::remove (std::filesystem::u8path (path));
    for (int i = 0; i < 50; ++i)
        file.reopen();
    EXPECT_FALSE (file.isOpen());
    EXPECT_EQ (countOpenDescriptors(), descriptors);
    // A failed reopen keeps the format of the last successful parse.
    EXPECT_EQ (file.getSampleRate(), 22050); // still readable after the failed reopen

    int16_t dest[2] = { 9, 9 };
    file.seekFrame (0);
    // Nothing is open after the failed reopens, so the read returns 0 and leaves the destination
    // as it was.
    EXPECT_EQ (file.readInt16 (dest, 2), 0u);
    EXPECT_EQ (dest[0], 9);
}

TEST_F (MWaveFileTest, FailedOpensLeakNoDescriptors)
{
    std::vector<std::string> paths;
    for (const auto& c : openCases())
        if (! c.opens)
            paths.push_back (write (std::string ("bad-") + std::to_string (paths.size()) + ".wav", c.bytes));
    const auto good = write ("good.wav", WavWriter (1, 16, ramp (4)).toBytes());

    const int before = countOpenDescriptors();
    for (int round = 0; round < 20; ++round)
    {
        for (const auto& p : paths)
        {
            MWaveFile file;
            EXPECT_FALSE (file.open (p, nullptr, 0));
            // Reopen after a failed open must not leave a descriptor behind either.
            file.reopen();
        }
        // Opening again while open, then failing, must release the first stream as well.
        MWaveFile file;
        ASSERT_TRUE (file.open (good, nullptr, 0));
        ASSERT_TRUE (file.open (good, nullptr, 0));
        // The second open of an already open file and a failed open both replace the stream held
        // before.
        EXPECT_FALSE (file.open (paths.front(), nullptr, 0));
    }
    EXPECT_EQ (countOpenDescriptors(), before);
}

TEST_F (MWaveFileTest, TwoThreadsConvertAtTheSameTime)
{
    // Each thread needs its own conversion space; a shared one would mix the two files.
    constexpr size_t frames = 60000;
    // 60000 stereo 24-bit frames are enough that each read goes through the conversion buffer
    // several times.
    std::vector<int32_t> a (frames * 2), b (frames * 2);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = signed24 ((int32_t) (i * 7919u));
        b[i] = signed24 (-(int32_t) (i * 104729u));
    }
    const auto pathA = write ("a.wav", WavWriter (2, 24, a).toBytes());
    const auto pathB = write ("b.wav", WavWriter (2, 24, b).toBytes());

    // Each thread owns its MWaveFile and mismatch counter; only the conversion inside the reader
    // can be shared between them.
    auto reader = [] (std::string path, const std::vector<int32_t>* expected, int* mismatches)
    {
        MWaveFile file;
        std::vector<float> dest (expected->size());
        std::vector<int16_t> dest16 (expected->size());
        for (int round = 0; round < 12; ++round)
        {
            file.reopen();
            // In the first round reopen has nothing to reopen, so open is called; later rounds
            // reopen the file closed at the end of the round before.
            if (! file.isOpen() && ! file.open (path, nullptr, 0))
            {
                ++*mismatches;
                return;
            }
            file.seekFrame (0);
            if (file.readFloat (dest.data(), frames) != frames)
                ++*mismatches;
            file.seekFrame (0);
            if (file.readInt16 (dest16.data(), frames) != frames)
                ++*mismatches;
            file.close();
            for (size_t i = 0; i < expected->size(); ++i)
                if (dest[i] != expectedFloat (24, (*expected)[i]) || dest16[i] != expectedInt16 (24, (*expected)[i]))
                    ++*mismatches;
        }
    };

    int mismatchesA = 0, mismatchesB = 0;
    std::thread first (reader, pathA, &a, &mismatchesA);
    std::thread second (reader, pathB, &b, &mismatchesB);
    first.join();
    second.join();
    EXPECT_EQ (mismatchesA, 0);
    EXPECT_EQ (mismatchesB, 0);
}

TEST_F (MWaveFileTest, SampleRateStaysReadableWhileAnotherThreadReopens)
{
    // A voice start asks for the sample rate while the streaming thread reopens and reads the
    // same file; the rate must never show a default or half-parsed value in between.
    const auto path = write ("rate.wav", WavWriter (2, 16, ramp (2 * 1000), 22050).smpl (60, { { 1, 900 } }).toBytes());
    MWaveFile file;
    ASSERT_TRUE (file.open (path, nullptr, 0));
    file.close();

    // The two threads step in turn (each round waits for a fresh look at the rate), so the
    // looks and the reopens interleave however the threads are scheduled.
    constexpr int kRounds = 300;
    // done ends the watching loop; observations counts looks at the rate so the streaming thread
    // can wait for a fresh one each round.
    std::atomic<bool> done { false };
    std::atomic<long> observations { 0 };
    std::thread streaming ([&]
    {
        std::vector<int16_t> dest (2 * 1000);
        for (long round = 0; round < kRounds; ++round)
        {
            // The thread waits until the main thread has looked at the rate more times than rounds
            // done, so each reopen follows at least one look.
            while (observations.load() <= round)
                std::this_thread::yield();
            file.reopen();
            file.seekFrame (0);
            file.readInt16 (dest.data(), 1000);
            file.close();
        }
        done = true;
    });

    int wrong = 0;
    while (! done)
    {
        if (file.getSampleRate() != 22050)
            ++wrong;
        ++observations;
    }
    streaming.join();
    // At least one look per round is guaranteed by the wait above.
    EXPECT_GE (observations.load(), kRounds);
    EXPECT_EQ (wrong, 0);
}

TEST_F (MWaveFileTest, OpensNonAsciiPaths)
{
    const auto stored = ramp (4, -2, 1);
    // The file lies in a subfolder, with non-ASCII UTF-8 characters in both the folder and file
    // names.
    const auto path = folder.writeFile ("Klänge/音色 ü.wav", WavWriter (1, 16, stored).toBytes());
    MWaveFile file;
    ASSERT_TRUE (file.open (path, nullptr, 0));
    EXPECT_EQ (file.getPath(), path);
    // The file name is the last path component, which here contains the space and both scripts.
    EXPECT_EQ (file.getFileName(), "音色 ü.wav");
    int16_t dest[4] = {};
    file.seekFrame (0);
    ASSERT_EQ (file.readInt16 (dest, 4), 4u);
    EXPECT_EQ (dest[3], 1);
}

TEST_F (MWaveFileTest, FileNameIsTheTextAfterTheLastSeparator)
{
    struct Row
    {
        const char* path;
        const char* expected;
    };
    // Both slash kinds separate, even mixed in one path; a name with no separator and a path
    // ending in one both give an empty file name.
    for (const Row row : { Row { "C:\\Samples\\Piano\\C4.wav", "C4.wav" }, Row { "/samples/piano/C4.wav", "C4.wav" },
                           Row { "samples/piano\\C4.wav", "C4.wav" }, Row { "samples\\piano/C4.wav", "C4.wav" },
                           Row { "C4.wav", "" }, Row { "", "" }, Row { "dir/", "" } })
    {
        SCOPED_TRACE (row.path);
        MWaveFile file;
        file.open (row.path, nullptr, 0); // the path is kept even when it does not open
        EXPECT_EQ (file.getPath(), row.path);
        EXPECT_EQ (file.getFileName(), row.expected);
    }
}

TEST_F (MWaveFileTest, ChunksAndDataBeyondTwoGigabytesAreFound)
{
    // A sparse file: "fmt ", a 3 GiB filler chunk (negative as a signed 32-bit size), then
    // "data" beyond 2^31. Only chunk headers are read, so this stays quick.
    const int16_t frames[] = { 11, -11, 22, -22 };
    const uint32_t fillerSize = 3u << 30;
    const auto fmtPart = WavWriter().fmt (pcm (2, 16)).toBytes();
    // RIFF header with fmt, the filler header and body, the data header and 8 bytes of frames; the
    // total stays below 4 GiB, so the RIFF size still fits in 32 bits.
    const uint64_t total = fmtPart.size() + 8 + fillerSize + 8 + sizeof (frames);

    const auto path = folder.pathOf ("big.wav");
    FILE* out = std::fopen (path.c_str(), "wb");
    ASSERT_NE (out, nullptr);
    auto bytes = fmtPart;
    // The writer sized the header for a file with only "fmt ", so the RIFF size is patched to the
    // full length.
    le::writeU32 (bytes.data() + 4, (uint32_t) (total - 8));
    std::fwrite (bytes.data(), 1, bytes.size(), out);
    uint8_t chunkHeader[8];
    std::memcpy (chunkHeader, "junk", 4);
    le::writeU32 (chunkHeader + 4, fillerSize);
    std::fwrite (chunkHeader, 1, 8, out);
    // Seeking past the filler leaves a hole instead of writing 3 GiB of bytes.
    ASSERT_EQ (fileSeek64 (out, fillerSize, SEEK_CUR), 0);
    std::memcpy (chunkHeader, "data", 4);
    le::writeU32 (chunkHeader + 4, sizeof (frames));
    std::fwrite (chunkHeader, 1, 8, out);
    std::fwrite (frames, 1, sizeof (frames), out);
    ASSERT_EQ (std::fclose (out), 0);

    MWaveFile file;
    ASSERT_TRUE (file.open (path, nullptr, 0));
    ASSERT_EQ (file.getNumFrames(), 2u);
    int16_t dest[4] = {};
    // Frame 1 is the second stereo pair, 22 and -22, past the 2^31 byte offset.
    file.seekFrame (1);
    ASSERT_EQ (file.readInt16 (dest, 1), 1u);
    EXPECT_EQ (dest[0], 22);
    EXPECT_EQ (dest[1], -22);
}

TEST_F (MWaveFileTest, SurvivesEveryPrefixAndDamagedHeaders)
{
    // Every chunk kind, odd sizes and a trailing chunk; then every prefix of it and every byte
    // replaced by a few hostile values. Nothing may crash, hang or read out of bounds.
    const auto valid = WavWriter()
                           .fmt (withFmtBytes (pcm (2, 24), 18))
                           .inst (7)
                           .cue (2)
                           .chunk ("LIST", { 'a', 'b', 'c' })
                           .smpl (60, { { 2, 9 }, { 3, 4 } })
                           .data (ramp (2 * 12, -12, 1))
                           .chunk ("tail", { 1, 2, 3, 4 })
                           .toBytes();

    // The sample bytes themselves (between "data"'s header and "tail") are never parsed.
    const size_t sampleBytesEnd = valid.size() - 12;
    // 2 channels × 12 frames × 3 bytes; sampleBytesEnd excludes the 4-byte "tail" body and its
    // 8-byte header.
    const size_t sampleBytesStart = sampleBytesEnd - 2 * 12 * 3;
    // Confirms the arithmetic lands right after the "data" header.
    ASSERT_EQ (std::memcmp (valid.data() + sampleBytesStart - 8, "data", 4), 0);

    std::vector<std::vector<uint8_t>> inputs;
    for (size_t length = 0; length <= valid.size(); ++length)
        inputs.emplace_back (valid.begin(), valid.begin() + (ptrdiff_t) length);
    for (size_t i = 0; i < valid.size(); ++i)
        for (uint8_t value : { 0x00, 0x01, 0x80, 0xff })
        {
            // Damaging sample bytes cannot change how the headers parse, so those inputs are left
            // out.
            if (i >= sampleBytesStart && i < sampleBytesEnd)
                continue;
            auto damaged = valid;
            damaged[i] = value;
            inputs.push_back (std::move (damaged));
        }

    const auto path = folder.pathOf ("damaged.wav");
    int opened = 0;
    for (size_t n = 0; n < inputs.size(); ++n)
    {
        const auto& bytes = inputs[n];
        write ("damaged.wav", bytes);
        MWaveFile file;
        if (! file.open (path, nullptr, 0))
            continue;
        ++opened;

        const uint64_t frames = file.getNumFrames();
        const uint64_t frameBytes = (uint64_t) file.getNumChannels() * (uint64_t) file.getBytesPerSample();
        // The reported frames must never claim more audio bytes than the file contains.
        ASSERT_LE (frames * frameBytes, bytes.size()) << "input " << n;

        // Destinations sized exactly: any overrun shows under the address sanitizer.
        std::vector<float> asFloat ((size_t) (frames * (uint64_t) file.getNumChannels()));
        std::vector<int16_t> asInt16 (asFloat.size());
        file.seekFrame (0);
        EXPECT_LE (file.readFloat (asFloat.data(), frames), frames) << "input " << n;
        file.seekFrame (0);
        EXPECT_LE (file.readInt16 (asInt16.data(), frames), frames) << "input " << n;
        file.close();
        // Reopen parses the same damaged bytes again after close.
        file.reopen();
    }
    // At least the full valid prefix must open, so some inputs reach the read checks.
    EXPECT_GT (opened, 0);
}
