/*
 * Builds a RIFF file in memory from chunks recorded in call order. Each adding method encodes its
 * body at once and stores it with an optional declared size; toBytes lays out the header, then
 * each chunk's id, size field and body, and patches the RIFF size last. fmt records the bits per
 * sample that later data calls encode with, so it must come before them.
 */
#include "tests/support/WavWriter.h"

#include "engine/LittleEndian.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace
{
void appendFourCC (std::vector<uint8_t>& out, const std::string& id)
{
    // Short ids are padded with spaces and long ones cut, so "ab" becomes "ab  ".
    for (size_t i = 0; i < 4; ++i)
        out.push_back (i < id.size() ? (uint8_t) id[i] : (uint8_t) ' ');
}

void appendU32 (std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    le::writeU32 (bytes, value);
    out.insert (out.end(), bytes, bytes + 4);
}

void appendU16 (std::vector<uint8_t>& out, uint16_t value)
{
    uint8_t bytes[2];
    le::writeU16 (bytes, value);
    out.insert (out.end(), bytes, bytes + 2);
}
} // namespace

WavWriter::WavWriter (int numChannels, int bitsPerSample, const std::vector<int32_t>& samples, uint32_t sampleRate)
{
    WavFormat format;
    format.numChannels = (uint16_t) numChannels;
    format.bitsPerSample = (uint16_t) bitsPerSample;
    format.sampleRate = sampleRate;
    fmt (format);
    data (samples);
}

WavWriter& WavWriter::fmt (const WavFormat& format)
{
    // Integer division: 24 bits give 3 bytes, while 12 bits give 1.
    const uint32_t bytesPerSample = format.bitsPerSample / 8u;
    const uint16_t blockAlign = format.blockAlign >= 0 ? (uint16_t) format.blockAlign
                                                       : (uint16_t) (format.numChannels * bytesPerSample);
    std::vector<uint8_t> body;
    appendU16 (body, format.formatTag);
    appendU16 (body, format.numChannels);
    appendU32 (body, format.sampleRate);
    // Byte rate is sampleRate times blockAlign, for example 44100 × 6 = 264600 for 24-bit stereo.
    appendU32 (body, format.sampleRate * blockAlign);
    appendU16 (body, blockAlign);
    appendU16 (body, format.bitsPerSample);
    // A fmtBytes below 16 truncates the fields written above, so 14 drops bitsPerSample.
    body.resize (format.fmtBytes, 0); // an 18-byte chunk ends with a zero extension size
    currentBits = format.bitsPerSample;
    return chunk ("fmt ", body);
}

WavWriter& WavWriter::data (const std::vector<int32_t>& samples, std::optional<uint32_t> declaredSize)
{
    return dataBytes (encodeSamples (samples, currentBits), declaredSize);
}

WavWriter& WavWriter::dataBytes (const std::vector<uint8_t>& bytes, std::optional<uint32_t> declaredSize)
{
    return chunk ("data", bytes, declaredSize);
}

WavWriter& WavWriter::smpl (uint32_t midiUnityNote, const std::vector<WavLoop>& loops,
                            std::optional<int32_t> declaredLoopCount, std::optional<uint32_t> declaredSize)
{
    // The fixed part is zero except the unity note and the loop count, which declaredLoopCount may
    // make disagree with the records that follow.
    std::vector<uint8_t> body (36, 0);
    le::writeU32 (body.data() + 12, midiUnityNote);
    le::writeI32 (body.data() + 28, declaredLoopCount.value_or ((int32_t) loops.size()));
    uint32_t cueId = 0;
    for (const auto& loop : loops)
    {
        appendU32 (body, cueId++);               // cue point id
        appendU32 (body, 0);                     // type: forward
        // Negative frames wrap when cast, so -1 is stored as 0xFFFFFFFF.
        appendU32 (body, (uint32_t) loop.startFrame);
        appendU32 (body, (uint32_t) loop.endFrame);
        appendU32 (body, 0);                     // fraction
        appendU32 (body, 0);                     // play count: endless
    }
    return chunk ("smpl", body, declaredSize);
}

WavWriter& WavWriter::cue (uint32_t numPoints, std::optional<uint32_t> declaredCount, std::optional<uint32_t> declaredSize)
{
    std::vector<uint8_t> body;
    appendU32 (body, declaredCount.value_or (numPoints));
    for (uint32_t i = 0; i < numPoints; ++i)
    {
        // Each point is zero except its id at offset 0 and the "data" chunk id at offset 8.
        std::vector<uint8_t> point (24, 0);
        le::writeU32 (point.data(), i);
        std::memcpy (point.data() + 8, "data", 4);
        body.insert (body.end(), point.begin(), point.end());
    }
    return chunk ("cue ", body, declaredSize);
}

WavWriter& WavWriter::inst (uint32_t size)
{
    // Stored with its pad byte whatever padOddChunks says, as the writers that produce it do.
    std::vector<uint8_t> body (size + (size & 1), 0);
    // For size 7 the body holds 8 bytes and the size field says 7; with padding on, nothing more
    // is added, since the stored body is even.
    return chunk ("inst", body, size);
}

WavWriter& WavWriter::chunk (const std::string& id, const std::vector<uint8_t>& body, std::optional<uint32_t> declaredSize)
{
    chunks.push_back ({ id, body, declaredSize });
    return *this;
}

WavWriter& WavWriter::riffSize (uint32_t declared)
{
    declaredRiffSize = declared;
    return *this;
}

WavWriter& WavWriter::riffTag (const std::string& fourCC)
{
    riffId = fourCC;
    return *this;
}

WavWriter& WavWriter::formType (const std::string& fourCC)
{
    formId = fourCC;
    return *this;
}

WavWriter& WavWriter::padOddChunks (bool shouldPad)
{
    pad = shouldPad;
    return *this;
}

std::vector<uint8_t> WavWriter::toBytes() const
{
    std::vector<uint8_t> out;
    appendFourCC (out, riffId);
    // A placeholder, because the real size depends on every chunk written after it.
    appendU32 (out, 0); // patched below
    appendFourCC (out, formId);

    for (const auto& c : chunks)
    {
        appendFourCC (out, c.id);
        appendU32 (out, c.declaredSize.value_or ((uint32_t) c.body.size()));
        out.insert (out.end(), c.body.begin(), c.body.end());
        // Padding follows the stored body length, not the declared size.
        if (pad && (c.body.size() & 1) != 0)
            out.push_back (0);
    }

    // The default excludes the tag and the size field; a file with no chunks is 12 bytes and
    // declares 4.
    le::writeU32 (out.data() + 4, declaredRiffSize.value_or ((uint32_t) (out.size() - 8)));
    return out;
}

std::string WavWriter::writeTo (const std::string& path) const
{
    const auto bytes = toBytes();
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error ("WavWriter: cannot create " + path);
    const size_t written = std::fwrite (bytes.data(), 1, bytes.size(), file);
    const bool closed = std::fclose (file) == 0;
    if (written != bytes.size() || ! closed)
        throw std::runtime_error ("WavWriter: short write to " + path);
    return path;
}

std::vector<uint8_t> WavWriter::encodeSamples (const std::vector<int32_t>& samples, int bitsPerSample)
{
    // Values go out little-endian, low byte first, and bits above the width are dropped: -1 at 24
    // bits is FF FF FF, and 256 is 00 01 00.
    const int bytesPerSample = bitsPerSample / 8;
    std::vector<uint8_t> out;
    out.reserve (samples.size() * (size_t) bytesPerSample);
    for (int32_t s : samples)
        for (int i = 0; i < bytesPerSample; ++i)
            out.push_back ((uint8_t) ((uint32_t) s >> (8 * i)));
    return out;
}
