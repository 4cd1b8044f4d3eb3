#pragma once

// WavWriter builds RIFF/WAVE files for tests, well-formed or deliberately damaged. Chunks are
// written in the order of the calls that add them; each may declare a size or count other than
// the bytes it really carries. By default a chunk of odd size is followed directly by the next
// one (no pad byte); padOddChunks(true) writes the pad byte that the RIFF rules ask for.
//
// Sample values are given as the integers stored in the file: 8-bit samples unsigned (0 to 255,
// 128 = silence), wider ones signed; interleaved left then right.
//
//     const auto bytes = WavWriter (2, 24, { 1, -1, 256, -256 }).smpl (60, { { 0, 1 } }).toBytes();

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WavFormat
{
    uint16_t formatTag = 1;      // 1 = integer PCM
    uint16_t numChannels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    int32_t blockAlign = -1;     // -1: channels x bytes per sample
    uint32_t fmtBytes = 16;      // 16, or 18 with a zero extension size; other sizes are zero-padded or cut
};

struct WavLoop
{
    int32_t startFrame = 0;
    int32_t endFrame = 0;
};

class WavWriter
{
public:
    WavWriter() = default;

    // The usual file: a 16-byte "fmt " chunk and a "data" chunk holding the samples.
    WavWriter (int numChannels, int bitsPerSample, const std::vector<int32_t>& samples, uint32_t sampleRate = 44100);

    WavWriter& fmt (const WavFormat& format);

    // "data" with the samples encoded at the bits per sample of the last "fmt " added (16 if none).
    WavWriter& data (const std::vector<int32_t>& samples, std::optional<uint32_t> declaredSize = {});
    WavWriter& dataBytes (const std::vector<uint8_t>& bytes, std::optional<uint32_t> declaredSize = {});

    // "smpl": 36-byte fixed part (MIDI unity note at offset 12, loop count at 28) and one 24-byte
    // record per loop (start at record offset 8, end at 12).
    WavWriter& smpl (uint32_t midiUnityNote, const std::vector<WavLoop>& loops,
                     std::optional<int32_t> declaredLoopCount = {}, std::optional<uint32_t> declaredSize = {});

    // "cue ": a 32-bit point count and that many 24-byte points.
    WavWriter& cue (uint32_t numPoints, std::optional<uint32_t> declaredCount = {},
                    std::optional<uint32_t> declaredSize = {});

    // "inst" of the given size, zero-filled and followed by a pad byte when the size is odd (a
    // declared 7 with 8 bytes stored is what many writers produce).
    WavWriter& inst (uint32_t size = 7);

    // Any chunk; id is padded or cut to four characters.
    WavWriter& chunk (const std::string& id, const std::vector<uint8_t>& body, std::optional<uint32_t> declaredSize = {});

    // Header overrides: the RIFF size field (default: file length - 8), the tags "RIFF" and "WAVE".
    WavWriter& riffSize (uint32_t declared);
    WavWriter& riffTag (const std::string& fourCC);
    WavWriter& formType (const std::string& fourCC);

    WavWriter& padOddChunks (bool shouldPad);

    std::vector<uint8_t> toBytes() const;

    // Writes the file (plain fopen of the path); throws std::runtime_error on failure and
    // returns the path.
    std::string writeTo (const std::string& path) const;

    static std::vector<uint8_t> encodeSamples (const std::vector<int32_t>& samples, int bitsPerSample);

private:
    struct Chunk
    {
        std::string id;
        std::vector<uint8_t> body;
        std::optional<uint32_t> declaredSize;
    };

    std::vector<Chunk> chunks;
    std::optional<uint32_t> declaredRiffSize;
    std::string riffId = "RIFF";
    std::string formId = "WAVE";
    int currentBits = 16;
    bool pad = false;
};
