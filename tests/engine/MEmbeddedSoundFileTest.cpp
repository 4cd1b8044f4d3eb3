/*
 * Tests MEmbeddedSoundFile, which reads a sample stored inside a larger file, starting at a given
 * offset with a 24-byte little-endian header. Helpers build byte images of headers followed by raw
 * frames, write them into a temporary folder and open them as FILE handles that the test owns. The
 * sample only borrows that handle. The cases cover header encoding, which headers open, reads that
 * stay inside their own sample, frame counts cut to the bytes present, every truncation of a file,
 * seeks past 4 GiB, and a shared file that stays usable after close() and destruction.
 */
#include "engine/MEmbeddedSoundFile.h"

#include "engine/LittleEndian.h"
#include "engine/platform/FileOpen.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
// Sets only the four fields a test varies; every other field keeps the value EmbeddedSampleHeader
// itself gives it.
EmbeddedSampleHeader makeHeader (int32_t bytesPerSample, int32_t sampleRate, int32_t channels, int64_t frames)
{
    EmbeddedSampleHeader h;
    h.bytesPerSample = bytesPerSample;
    h.sampleRate = sampleRate;
    h.numChannels = channels;
    h.numFrames = frames;
    return h;
}

void appendHeader (std::vector<uint8_t>& out, const EmbeddedSampleHeader& header)
{
    uint8_t bytes[kEmbeddedSampleHeaderBytes];
    // Uses the encoder under test, so the layouts below hold only because
    // EncodesLittleEndianAtItsOffsets pins that encoder's byte order.
    encodeEmbeddedSampleHeader (header, bytes);
    out.insert (out.end(), bytes, bytes + sizeof (bytes));
}

template <typename T>
void appendValues (std::vector<uint8_t>& out, const std::vector<T>& values)
{
    // Copies the values' bytes in host order, so the written frames match the little-endian sample
    // data on little-endian hosts.
    const auto* p = reinterpret_cast<const uint8_t*> (values.data());
    out.insert (out.end(), p, p + values.size() * sizeof (T));
}

struct ClosesFile
{
    // std::unique_ptr never calls its deleter on a null pointer, so a failed open never reaches
    // fclose.
    void operator() (FILE* f) const { std::fclose (f); }
};
using FilePtr = std::unique_ptr<FILE, ClosesFile>;

// An instrument-like file: a few bytes of something else, a stereo int16 sample (3 frames),
// directly followed by a mono float sample (4 frames), then more bytes.
struct TwoSampleFile
{
    static constexpr int64_t offsetA = 10;
    // Sample B's header follows A's header and data: 10 + 24 + (3 frames * 2 channels * 2 bytes =
    // 12) = 46.
    static constexpr int64_t offsetB = offsetA + 24 + 3 * 2 * 2;
    const std::vector<int16_t> framesA { 1, -1, 2, -2, 3, -3 };
    const std::vector<float> framesB { 0.5f, -0.25f, 1.0f, -1.0f };

    std::vector<uint8_t> bytes() const
    {
        // Ten 0xaa filler bytes come before sample A; the last test reads byte 0 back to check
        // that the file is still usable.
        std::vector<uint8_t> out (offsetA, 0xaa);
        appendHeader (out, makeHeader (2, 44100, 2, 3));
        appendValues (out, framesA);
        appendHeader (out, makeHeader (4, 48000, 1, 4));
        appendValues (out, framesB);
        // Eight trailing bytes keep sample B off the end of the file, so a read past B's frames
        // would find data if it were not bounded.
        out.insert (out.end(), 8, 0x7f);
        return out;
    }
};

class MEmbeddedSoundFileTest : public ::testing::Test
{
protected:
    TempFolder folder;

    FilePtr openBytes (const std::vector<uint8_t>& bytes, const std::string& name = "instrument.tvq") const
    {
        // The returned handle closes itself; a null pointer means the file could not be opened.
        return FilePtr (openFileUtf8 (folder.writeFile (name, bytes)));
    }
};
} // namespace

TEST (EmbeddedSampleHeaderTest, EncodesLittleEndianAtItsOffsets)
{
    EmbeddedSampleHeader h = makeHeader (4, 96000, 2, 0x0102030405060708ll);
    h.reserved[0] = 0xee;
    uint8_t bytes[kEmbeddedSampleHeaderBytes];
    encodeEmbeddedSampleHeader (h, bytes);

    // Fields sit at offsets 0, 4, 8, 12 and 16, lowest byte first; for example 96000 = 0x017700
    // gives 00 77 01 00, and numFrames ends with its high byte 1.
    const uint8_t expected[kEmbeddedSampleHeaderBytes] = { 4, 0, 0, 0, 0x00, 0x77, 0x01, 0, 2, 0, 0, 0,
                                                           0xee, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1 };
    EXPECT_EQ (0, std::memcmp (bytes, expected, sizeof (bytes)));

    // Decoding must give back every field, including the reserved byte.
    const EmbeddedSampleHeader back = decodeEmbeddedSampleHeader (bytes);
    EXPECT_EQ (back.bytesPerSample, 4);
    EXPECT_EQ (back.sampleRate, 96000);
    EXPECT_EQ (back.numChannels, 2);
    EXPECT_EQ (back.reserved[0], 0xee);
    EXPECT_EQ (back.numFrames, 0x0102030405060708ll);
}

TEST_F (MEmbeddedSoundFileTest, AcceptsOnlyPlayableHeaders)
{
    struct Row
    {
        const char* name;
        EmbeddedSampleHeader header;
        bool opens;
    };
    // The rows that open use 2 or 4 bytes per sample, 1 or 2 channels, a positive rate and a
    // non-negative frame count; zero frames still opens.
    const Row rows[] = {
        { "int16 stereo", makeHeader (2, 44100, 2, 4), true },
        { "float mono", makeHeader (4, 22050, 1, 8), true },
        { "no frames", makeHeader (2, 44100, 1, 0), true },
        { "3 bytes per sample", makeHeader (3, 44100, 2, 4), false },
        { "0 bytes per sample", makeHeader (0, 44100, 2, 4), false },
        { "8 bytes per sample", makeHeader (8, 44100, 1, 4), false },
        { "0 channels", makeHeader (2, 44100, 0, 4), false },
        { "3 channels", makeHeader (2, 44100, 3, 4), false },
        { "negative channels", makeHeader (2, 44100, -2, 4), false },
        { "negative frames", makeHeader (2, 44100, 2, -1), false },
        { "sample rate 0", makeHeader (2, 0, 2, 4), false },
        { "negative sample rate", makeHeader (4, -44100, 1, 4), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Five filler bytes put the header at offset 5. The 64 trailing bytes exceed the largest
        // claimed data (8 frames * 4 bytes = 32), so no count is cut.
        std::vector<uint8_t> bytes (5, 0);
        appendHeader (bytes, row.header);
        bytes.insert (bytes.end(), 64, 0);
        const auto file = openBytes (bytes);
        ASSERT_NE (file, nullptr);

        MEmbeddedSoundFile sample;
        EXPECT_EQ (sample.open ("ignored.wav", file.get(), 5), row.opens);
        EXPECT_EQ (sample.isOpen(), row.opens);
        if (row.opens)
        {
            EXPECT_EQ (sample.getSampleRate(), row.header.sampleRate);
            EXPECT_EQ (sample.getNumChannels(), row.header.numChannels);
            EXPECT_EQ (sample.getBytesPerSample(), row.header.bytesPerSample);
            EXPECT_EQ (sample.getNumFrames(), (uint64_t) row.header.numFrames);
            // Byte size is frames * channels * bytes per sample; for "int16 stereo" that is 4 * 2
            // * 2 = 16.
            EXPECT_EQ (sample.getByteSize(), (uint64_t) (row.header.numFrames * row.header.numChannels * row.header.bytesPerSample));
        }
    }

    const auto file = openBytes (TwoSampleFile().bytes());
    MEmbeddedSoundFile sample;
    // A null file, a negative offset, and an offset past the end of the 94-byte file all fail. A
    // failed open leaves the sample closed.
    EXPECT_FALSE (sample.open ("", nullptr, 0));
    EXPECT_FALSE (sample.open ("", file.get(), -1));
    EXPECT_FALSE (sample.open ("", file.get(), 1000)); // no header there
    EXPECT_FALSE (sample.isOpen());
}

TEST_F (MEmbeddedSoundFileTest, ReadsStayInsideTheirSample)
{
    const TwoSampleFile layout;
    const auto file = openBytes (layout.bytes());
    MEmbeddedSoundFile a, b;
    ASSERT_TRUE (a.open ("", file.get(), TwoSampleFile::offsetA));
    ASSERT_TRUE (b.open ("", file.get(), TwoSampleFile::offsetB));
    EXPECT_EQ (a.getNumFrames(), 3u);
    EXPECT_EQ (b.getNumFrames(), 4u);
    EXPECT_EQ (b.getSampleRate(), 48000);

    // Asking for more than the sample holds gives its frames only, not sample B's header.
    std::vector<int16_t> destA (20, 555);
    a.seekFrame (0);
    // Ten frames are asked for but three are returned. The 555 sentinel at index 6 shows that
    // nothing was written past A's 6 values.
    ASSERT_EQ (a.readInt16 (destA.data(), 10), 3u);
    EXPECT_EQ (std::vector<int16_t> (destA.begin(), destA.begin() + 6), layout.framesA);
    EXPECT_EQ (destA[6], 555);

    // The other reader of each sample reads nothing and leaves the destination alone.
    float floatDest[4] = { 9, 9, 9, 9 };
    a.seekFrame (0);
    // Each sample offers only the reader that matches its sample format: int16 data gives 0 frames
    // through readFloat, float data gives 0 through readInt16.
    EXPECT_EQ (a.readFloat (floatDest, 2), 0u);
    EXPECT_EQ (floatDest[0], 9.0f);
    int16_t intDest[4] = { 9, 9, 9, 9 };
    b.seekFrame (0);
    EXPECT_EQ (b.readInt16 (intDest, 2), 0u);
    EXPECT_EQ (intDest[0], 9);

    // Alternating samples through the one instrument file, each after its own seek; consecutive
    // reads continue where the previous one ended.
    std::vector<float> destB (8, 7.0f);
    // B seeks and then A moves the shared FILE position, so B must seek again before it reads; A
    // reads frame 2, its last one.
    b.seekFrame (1);
    a.seekFrame (2);
    ASSERT_EQ (a.readInt16 (destA.data(), 5), 1u);
    EXPECT_EQ (destA[0], 3);
    EXPECT_EQ (destA[1], -3);
    b.seekFrame (1);
    ASSERT_EQ (b.readFloat (destB.data(), 2), 2u);
    // The second read continues at frame 3, and only 1 of B's 4 frames is left.
    ASSERT_EQ (b.readFloat (destB.data() + 2, 5), 1u);
    EXPECT_EQ (std::vector<float> (destB.begin(), destB.begin() + 3), std::vector<float> (layout.framesB.begin() + 1, layout.framesB.end()));
    EXPECT_EQ (destB[3], 7.0f);
    b.seekFrame (4);
    EXPECT_EQ (b.readFloat (destB.data(), 1), 0u);
    // A seek to the largest uint64_t must not wrap around to a valid frame; the read returns 0.
    b.seekFrame (std::numeric_limits<uint64_t>::max());
    EXPECT_EQ (b.readFloat (destB.data(), 1), 0u);
}

TEST_F (MEmbeddedSoundFileTest, FrameCountIsCutToWhatTheFileHolds)
{
    struct Row
    {
        const char* name;
        int64_t claimed;
        size_t bytesPresent;
        uint64_t expected;
    };
    const Row rows[] = {
        { "claims 1000, holds 5", 1000, 5 * 4, 5 },
        { "claims 2^62, holds 2 and a half", int64_t { 1 } << 62, 2 * 4 + 2, 2 },
        { "claims INT64_MAX, holds none", std::numeric_limits<int64_t>::max(), 0, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::vector<uint8_t> bytes;
        appendHeader (bytes, makeHeader (2, 44100, 2, row.claimed));
        bytes.insert (bytes.end(), row.bytesPresent, 0x11);
        const auto file = openBytes (bytes);
        MEmbeddedSoundFile sample;
        ASSERT_TRUE (sample.open ("", file.get(), 0));
        EXPECT_EQ (sample.getNumFrames(), row.expected);

        // Asking for ~0ull frames must still stop at the cut count.
        std::vector<int16_t> dest ((size_t) row.expected * 2); // exact: an overrun shows under ASan
        sample.seekFrame (0);
        EXPECT_EQ (sample.readInt16 (dest.data(), ~0ull), row.expected);
    }
}

TEST_F (MEmbeddedSoundFileTest, EveryTruncationOpensSafely)
{
    const auto full = TwoSampleFile().bytes();
    // Tries every prefix of the 94-byte file, from empty to whole, with sample B's header expected
    // at offset 46.
    for (size_t length = 0; length <= full.size(); ++length)
    {
        SCOPED_TRACE ("length " + std::to_string (length));
        const auto file = openBytes (std::vector<uint8_t> (full.begin(), full.begin() + (ptrdiff_t) length));
        MEmbeddedSoundFile sample;
        if (! sample.open ("", file.get(), TwoSampleFile::offsetB))
            continue;
        const uint64_t frames = sample.getNumFrames();
        // Any open that succeeds has cut the frame count so that header and float data fit inside
        // the truncated length.
        ASSERT_LE (TwoSampleFile::offsetB + 24 + (int64_t) frames * 4, (int64_t) length);
        std::vector<float> dest ((size_t) frames);
        sample.seekFrame (0);
        EXPECT_EQ (sample.readFloat (dest.data(), 100), frames);
    }
}

TEST_F (MEmbeddedSoundFileTest, SeeksBeyondFourGigabytesOfFrames)
{
    // A sparse file with one stereo int16 sample of 2^30 + 10 frames (4 GiB + 40 bytes); a
    // marker frame sits where a 32-bit offset would wrap around to frame 5.
    constexpr int64_t headerOffset = 16;
    // 2^30 + 10 frames * 4 bytes = 4 GiB + 40 bytes. The marker frame's data offset (2^30 + 5) * 4
    // = 2^32 + 20 would wrap to 20 in 32 bits, which is frame 5.
    constexpr uint64_t frames = (1ull << 30) + 10;
    constexpr uint64_t markerFrame = (1ull << 30) + 5;
    const auto path = folder.pathOf ("large.tvq");
    {
        FILE* out = std::fopen (path.c_str(), "wb");
        ASSERT_NE (out, nullptr);
        std::vector<uint8_t> bytes (headerOffset, 0);
        appendHeader (bytes, makeHeader (2, 44100, 2, (int64_t) frames));
        std::fwrite (bytes.data(), 1, bytes.size(), out);
        const int16_t marker[2] = { 1234, -1234 };
        // fileSeek64 reaches offsets beyond 32 bits. Writing one byte at the last data position
        // sets the file's full length; the gaps are never written and read as zeros.
        ASSERT_EQ (fileSeek64 (out, headerOffset + 24 + (int64_t) (markerFrame * 4), SEEK_SET), 0);
        std::fwrite (marker, 1, sizeof (marker), out);
        ASSERT_EQ (fileSeek64 (out, headerOffset + 24 + (int64_t) (frames * 4) - 1, SEEK_SET), 0);
        std::fputc (0, out);
        ASSERT_EQ (std::fclose (out), 0);
    }

    const FilePtr file (openFileUtf8 (path));
    ASSERT_NE (file, nullptr);
    MEmbeddedSoundFile sample;
    ASSERT_TRUE (sample.open ("", file.get(), headerOffset));
    EXPECT_EQ (sample.getNumFrames(), frames);

    int16_t dest[4] = {};
    sample.seekFrame (markerFrame);
    ASSERT_EQ (sample.readInt16 (dest, 2), 2u);
    EXPECT_EQ (dest[0], 1234);
    EXPECT_EQ (dest[1], -1234);
    // Two stereo frames fill dest[0..3]. The frame after the marker was never written, so its left
    // value reads as 0.
    EXPECT_EQ (dest[2], 0);
}

TEST_F (MEmbeddedSoundFileTest, LeavesTheInstrumentFileOpenAndHasNoName)
{
    const auto file = openBytes (TwoSampleFile().bytes());
    {
        MEmbeddedSoundFile sample;
        ASSERT_TRUE (sample.open ("some\\name.wav", file.get(), TwoSampleFile::offsetA));
        // close() does not end reading: the sample stays open and still reads through the borrowed
        // file, both before and after reopen().
        sample.close();
        EXPECT_TRUE (sample.isOpen());
        sample.reopen();
        EXPECT_TRUE (sample.isOpen());
        int16_t dest[2] = {};
        sample.seekFrame (1);
        // Frame 1's left channel is the third int16 of A, the value 2.
        ASSERT_EQ (sample.readInt16 (dest, 1), 1u); // the file still reads after close()
        EXPECT_EQ (dest[0], 2);

        // The name given to open() is not kept. An embedded sample has no path or file name, and
        // reports neither a root key nor a loop.
        EXPECT_EQ (sample.getPath(), "");
        EXPECT_EQ (sample.getFileName(), "");
        EXPECT_FALSE (sample.hasRootKey());
        EXPECT_FALSE (sample.hasLoop());
        EXPECT_EQ (sample.getRootKey(), 0);
        EXPECT_EQ (sample.getLoopStart(), 0);
        EXPECT_EQ (sample.getLoopEnd(), 0);
    }
    // Destroying the sample leaves the instrument's file usable.
    EXPECT_EQ (fileSeek64 (file.get(), 0, SEEK_SET), 0);
    EXPECT_EQ (std::fgetc (file.get()), 0xaa);
}
