#include "engine/MWaveFile.h"

#include "engine/LittleEndian.h"
#include "engine/platform/FileOpen.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

// The format as one chunk walk finds it. The walk fills this first and the members are updated
// only from a complete, accepted walk: the audio thread may read the sample rate while the
// streaming thread reopens the file, and must never see a half-parsed value.
struct MWaveFile::ParsedFormat
{
    int64_t dataOffset = 0;
    int32_t sampleRate = 44100;
    int32_t numChannels = 2;
    bool rootKeyFound = false;
    bool loopFound = false;
    int32_t bytesPerSample = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    uint64_t blockAlign = 0;
    uint64_t riffSize = 0;
    uint64_t numFrames = 0;
    uint8_t rootKey = 0;
};

namespace
{
constexpr int64_t kChunkHeaderBytes = 8;
constexpr int64_t kFmtMinimumBytes = 16;
constexpr int64_t kSmplFixedBytes = 36;
constexpr int64_t kSmplLoopRecordBytes = 24;
constexpr int64_t kCuePointBytes = 24;

// Reads parts of the file for the chunk walk. Its first bytes are read once: the "fmt ",
// "smpl" and "cue " bodies and most chunk headers of a WAV file lie there, and the walk runs at
// every reopen of a streamed sample, so it should cost one read rather than a seek per field.
class WalkReader
{
public:
    explicit WalkReader (FILE* f) : file (f)
    {
        if (fileSeek64 (file, 0, SEEK_SET) == 0)
            headBytes = std::fread (head, 1, sizeof (head), file);
    }

    // Reads up to `bytes` bytes at `position`; what the file does not hold stays zero.
    size_t readAt (int64_t position, uint8_t* dest, size_t bytes)
    {
        std::memset (dest, 0, bytes);
        if (position < 0)
            return 0;

        const bool wholeFileInHead = headBytes < sizeof (head);
        if ((uint64_t) position + bytes <= headBytes || wholeFileInHead)
        {
            if ((uint64_t) position >= headBytes)
                return 0;
            const size_t available = std::min (bytes, headBytes - (size_t) position);
            std::memcpy (dest, head + position, available);
            return available;
        }

        if (fileSeek64 (file, position, SEEK_SET) != 0)
            return 0;
        return std::fread (dest, 1, bytes, file);
    }

private:
    FILE* file;
    uint8_t head[4096];
    size_t headBytes = 0;
};

bool hasId (const uint8_t* bytes, const char (&id)[5])
{
    return std::memcmp (bytes, id, 4) == 0;
}

// Chunk ids are four printable ASCII characters.
bool looksLikeChunkId (const uint8_t* bytes)
{
    return std::all_of (bytes, bytes + 4, [] (uint8_t c) { return c >= 0x20 && c <= 0x7e; });
}

template <typename T>
void assignIfChanged (T& member, const T& value)
{
    if (member != value)
        member = value;
}

// One buffer per reading thread: one instance's loading thread and the streaming thread convert
// WAV data at the same time. Allocated on a thread's first conversion, kept for its lifetime.
uint8_t* conversionScratch()
{
    thread_local std::unique_ptr<uint8_t[]> scratch;
    if (scratch == nullptr)
        scratch.reset (new (std::nothrow) uint8_t[MWaveFile::kConversionScratchBytes]);
    return scratch.get();
}

int32_t readSigned24 (const uint8_t* p)
{
    // Place the 24 bits at the top of 32 and shift back down to sign-extend.
    return (int32_t) (((uint32_t) le::readU16 (p) | ((uint32_t) p[2] << 16)) << 8) >> 8;
}

void convertSamples (const uint8_t* in, int16_t* out, uint64_t count, int32_t bytesPerSample)
{
    switch (bytesPerSample)
    {
        case 1:
            for (uint64_t i = 0; i < count; ++i)
                out[i] = (int16_t) (((int32_t) in[i] - 128) * 256);
            break;
        case 2:
            for (uint64_t i = 0; i < count; ++i)
                out[i] = le::readI16 (in + 2 * i);
            break;
        case 3:
            for (uint64_t i = 0; i < count; ++i)
                out[i] = (int16_t) (readSigned24 (in + 3 * i) / 256); // truncates toward zero
            break;
        default:
            break;
    }
}

void convertSamples (const uint8_t* in, float* out, uint64_t count, int32_t bytesPerSample)
{
    switch (bytesPerSample)
    {
        case 1:
            for (uint64_t i = 0; i < count; ++i)
                out[i] = (float) ((int32_t) in[i] - 128) * (1.0f / 128.0f);
            break;
        case 2:
            for (uint64_t i = 0; i < count; ++i)
                out[i] = (float) le::readI16 (in + 2 * i) * (1.0f / 32768.0f);
            break;
        case 3:
            for (uint64_t i = 0; i < count; ++i)
                out[i] = (float) readSigned24 (in + 3 * i) * (1.0f / 8388608.0f);
            break;
        case 4:
            // Rounded to the nearest float first, then scaled by 2^-31 (exact).
            for (uint64_t i = 0; i < count; ++i)
                out[i] = (float) le::readI32 (in + 4 * i) * (1.0f / 2147483648.0f);
            break;
        default:
            break;
    }
}
} // namespace

MWaveFile::~MWaveFile()
{
    close();
}

bool MWaveFile::open (const std::string& newPath, FILE*, int64_t)
{
    close(); // opening again must not leak the stream already held

    if (&newPath != &path) // reopen passes our own path
        path = newPath;

    handle = openFileUtf8 (path);
    if (handle == nullptr)
        return false;

    ParsedFormat format;
    if (! parse (format))
    {
        std::fclose (handle);
        handle = nullptr;
        return false;
    }

    commit (format);
    nextFrame = 0;
    fileSeek64 (handle, dataOffset, SEEK_SET);
    opened = true;
    return true;
}

bool MWaveFile::parse (ParsedFormat& format) const
{
    const int64_t fileBytes = fileLength64 (handle);
    if (fileBytes < 12)
        return false;

    WalkReader reader (handle);
    uint8_t riffHeader[12];
    if (reader.readAt (0, riffHeader, sizeof (riffHeader)) != sizeof (riffHeader))
        return false;
    if (! hasId (riffHeader, "RIFF") || ! hasId (riffHeader + 8, "WAVE"))
        return false;

    format.riffSize = le::readU32 (riffHeader + 4);

    // The walk ends at the RIFF size or at the end of the file, whichever comes first. Sizes are
    // taken as unsigned, so every step moves forward by at least the 8 header bytes.
    const int64_t riffEnd = (int64_t) format.riffSize + kChunkHeaderBytes;
    bool formatFound = false;
    int64_t alternative = -1; // where the next chunk starts if the expected place holds none
    int64_t position = 12;

    while (position < riffEnd && position + kChunkHeaderBytes <= fileBytes)
    {
        uint8_t chunkHeader[kChunkHeaderBytes];
        if (reader.readAt (position, chunkHeader, sizeof (chunkHeader)) != sizeof (chunkHeader))
            break;

        // Chunks follow each other without pad bytes here (and a 7-byte "inst" is taken as 8),
        // while files written by the RIFF rules pad every odd chunk: when no chunk starts where
        // one is expected but one starts a byte off, it is the other layout.
        if (alternative >= 0 && ! looksLikeChunkId (chunkHeader) && alternative + kChunkHeaderBytes <= fileBytes)
        {
            uint8_t other[kChunkHeaderBytes];
            if (reader.readAt (alternative, other, sizeof (other)) == sizeof (other) && looksLikeChunkId (other))
            {
                std::memcpy (chunkHeader, other, sizeof (other));
                position = alternative;
            }
        }

        const int64_t size = (int64_t) le::readU32 (chunkHeader + 4);
        const int64_t start = position + kChunkHeaderBytes;
        const int64_t present = std::min (size, std::max<int64_t> (0, fileBytes - start)); // bytes really there
        int64_t advance = size;

        if (hasId (chunkHeader, "fmt "))
        {
            if (present < kFmtMinimumBytes)
                return false;

            uint8_t fmt[kFmtMinimumBytes];
            reader.readAt (start, fmt, sizeof (fmt));
            const uint32_t formatTag = le::readU16 (fmt);
            const uint32_t channels = le::readU16 (fmt + 2);
            const uint32_t rate = le::readU32 (fmt + 4);
            uint32_t align = le::readU16 (fmt + 12);
            const uint32_t bitsPerSample = le::readU16 (fmt + 14);

            if (formatTag != 1 || channels < 1 || channels > 2)
                return false;
            if (rate == 0 || rate > (uint32_t) std::numeric_limits<int32_t>::max())
                return false;

            const uint32_t sampleBytes = bitsPerSample / 8;
            if (align == 0)
                align = channels * bitsPerSample / 8;
            // Frames are read as packed samples; any other alignment would mis-step or overrun.
            if (align == 0 || align != channels * sampleBytes)
                return false;

            format.numChannels = (int32_t) channels;
            format.sampleRate = (int32_t) rate;
            format.blockAlign = align;
            format.bytesPerSample = (int32_t) sampleBytes;
            formatFound = true;
        }
        else if (hasId (chunkHeader, "data"))
        {
            if (! formatFound) // the frame size is not known yet
                return false;

            format.dataOffset = start;
            format.numFrames = (uint64_t) present / format.blockAlign;
        }
        else if (hasId (chunkHeader, "smpl"))
        {
            uint8_t fixed[kSmplFixedBytes];
            reader.readAt (start, fixed, (size_t) std::min (present, kSmplFixedBytes));

            if (present >= 16) // holds the MIDI unity note
            {
                format.rootKeyFound = true;
                format.rootKey = fixed[12]; // low byte of the 32-bit note
            }

            // Only the first loop record is used; it counts only when the chunk really holds it.
            const int32_t loopCount = le::readI32 (fixed + 28);
            if (loopCount > 0 && present >= kSmplFixedBytes + kSmplLoopRecordBytes)
            {
                uint8_t loop[kSmplLoopRecordBytes];
                if (reader.readAt (start + kSmplFixedBytes, loop, sizeof (loop)) == sizeof (loop))
                {
                    format.loopFound = true;
                    format.loopStart = le::readI32 (loop + 8);
                    format.loopEnd = le::readI32 (loop + 12);
                }
            }
        }
        else if (hasId (chunkHeader, "cue "))
        {
            // The walk goes on where the declared cue points end, but never beyond the chunk.
            uint8_t count[4];
            if (present >= 4 && reader.readAt (start, count, sizeof (count)) == sizeof (count))
                advance = std::min (size, 4 + (int64_t) le::readU32 (count) * kCuePointBytes);
        }
        else if (hasId (chunkHeader, "inst"))
        {
            if (size == 7) // commonly stored without its pad byte counted
                advance = 8;
        }

        position = start + advance;
        if (advance != size)
            alternative = start + size; // "inst" without its pad byte; "cue " by its size, not its count
        else
            alternative = (size & 1) != 0 ? position + 1 : -1;
    }

    return true;
}

void MWaveFile::commit (const ParsedFormat& format)
{
    // Unchanged values are not written, so a reopen of an unchanged file writes nothing that
    // another thread may be reading.
    assignIfChanged (dataOffset, format.dataOffset);
    assignIfChanged (sampleRate, format.sampleRate);
    assignIfChanged (numChannels, format.numChannels);
    assignIfChanged (rootKeyFound, format.rootKeyFound);
    assignIfChanged (loopFound, format.loopFound);
    assignIfChanged (bytesPerSample, format.bytesPerSample);
    assignIfChanged (loopStart, format.loopStart);
    assignIfChanged (loopEnd, format.loopEnd);
    assignIfChanged (blockAlign, format.blockAlign);
    assignIfChanged (riffSize, format.riffSize);
    assignIfChanged (numFrames, format.numFrames);
    assignIfChanged (rootKey, format.rootKey);
}

void MWaveFile::reopen()
{
    if (opened)
        return;
    open (path, nullptr, 0);
}

void MWaveFile::close()
{
    if (handle != nullptr)
        std::fclose (handle);
    handle = nullptr;
    opened = false;
}

void MWaveFile::seekFrame (uint64_t frame)
{
    if (! opened)
        return;

    // Positions past the end are clamped for the stream (no overflow); reads from there give 0.
    nextFrame = frame;
    const uint64_t clamped = std::min (frame, numFrames);
    fileSeek64 (handle, dataOffset + (int64_t) (clamped * blockAlign), SEEK_SET);
}

uint64_t MWaveFile::readInt16 (int16_t* dest, uint64_t frames)
{
    if (bytesPerSample < 1 || bytesPerSample > 3)
        return 0;
    return readConverted (dest, frames);
}

uint64_t MWaveFile::readFloat (float* dest, uint64_t frames)
{
    if (bytesPerSample < 1 || bytesPerSample > 4)
        return 0;
    return readConverted (dest, frames);
}

template <typename Sample>
uint64_t MWaveFile::readConverted (Sample* dest, uint64_t frames)
{
    if (! opened || dest == nullptr || nextFrame >= numFrames)
        return 0;

    // Never past the last frame: what follows "data" is another chunk, not audio.
    frames = std::min (frames, numFrames - nextFrame);

    const bool direct = std::is_same_v<Sample, int16_t> && bytesPerSample == 2;
    uint8_t* scratch = direct ? nullptr : conversionScratch();
    if (! direct && scratch == nullptr)
        return 0;

    const uint64_t chunkFrames = frames * blockAlign <= kConversionScratchBytes ? frames
                                                                                : kConversionScratchBytes / blockAlign;
    const uint64_t samplesPerFrame = (uint64_t) numChannels;
    uint64_t delivered = 0;

    while (delivered < frames)
    {
        const uint64_t wanted = std::min (chunkFrames, frames - delivered);
        Sample* out = dest + delivered * samplesPerFrame;
        uint8_t* in = direct ? reinterpret_cast<uint8_t*> (out) : scratch;
        const uint64_t got = std::fread (in, 1, (size_t) (wanted * blockAlign), handle) / blockAlign;

        if (! direct)
            convertSamples (in, out, got * samplesPerFrame, bytesPerSample);

        delivered += got;
        nextFrame += got;
        if (got < wanted) // the file ended early: later chunks would land at the wrong place
            break;
    }
    return delivered;
}
