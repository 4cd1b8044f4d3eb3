/*
 * Reads a sample stored inside the instrument file. open checks and decodes the header at the
 * given offset, cuts the stored frame count to the bytes the file holds, and leaves the file at
 * the first frame. seekFrame and readStored keep nextFrame in step with the file position, and
 * both typed reads go through readStored once the stored sample width matches.
 */
#include "engine/MEmbeddedSoundFile.h"

#include "engine/platform/FileOpen.h"

#include <algorithm>

bool MEmbeddedSoundFile::open (const std::string&, FILE* instrumentFile, int64_t offset)
{
    opened = false;
    // Every failed open leaves opened false, so later reads and seeks return nothing.
    if (instrumentFile == nullptr || offset < 0)
        return false;

    handle = instrumentFile;
    headerOffset = offset;

    uint8_t bytes[kEmbeddedSampleHeaderBytes];
    if (fileSeek64 (handle, headerOffset, SEEK_SET) != 0
        || std::fread (bytes, 1, sizeof (bytes), handle) != sizeof (bytes))
        return false;

    EmbeddedSampleHeader stored = decodeEmbeddedSampleHeader (bytes);
    if (! isPlayableEmbeddedSampleHeader (stored))
        return false;

    // A damaged count must neither make the zone allocate for frames that are not there nor let
    // reads run into the next sample.
    const int64_t dataStart = headerOffset + (int64_t) kEmbeddedSampleHeaderBytes;
    const int64_t fileBytes = fileLength64 (handle);
    const int64_t bytesPerFrame = (int64_t) stored.numChannels * stored.bytesPerSample;
    // Only whole frames count: with 4-byte frames and 1002 bytes after dataStart, 250 frames are
    // present.
    const int64_t framesPresent = std::max<int64_t> (0, fileBytes - dataStart) / bytesPerFrame;
    stored.numFrames = std::min (stored.numFrames, framesPresent);

    header = stored;
    nextFrame = 0;
    fileSeek64 (handle, dataStart, SEEK_SET);
    opened = true;
    return true;
}

uint64_t MEmbeddedSoundFile::frameBytes() const
{
    return (uint64_t) header.numChannels * (uint64_t) header.bytesPerSample;
}

uint64_t MEmbeddedSoundFile::getByteSize() const
{
    return opened ? (uint64_t) header.numFrames * frameBytes() : 0;
}

void MEmbeddedSoundFile::seekFrame (uint64_t frame)
{
    if (! opened)
        return;

    // 64-bit offsets: a sample may hold more than 4 GiB of frames and sit beyond 4 GiB.
    nextFrame = frame;
    // nextFrame keeps the frame asked for while the file position is clamped to the end, so a seek
    // past the last frame makes readStored return 0.
    const uint64_t clamped = std::min (frame, (uint64_t) header.numFrames);
    const int64_t position = headerOffset + (int64_t) kEmbeddedSampleHeaderBytes + (int64_t) (clamped * frameBytes());
    fileSeek64 (handle, position, SEEK_SET);
}

uint64_t MEmbeddedSoundFile::readInt16 (int16_t* dest, uint64_t frames)
{
    if (header.bytesPerSample != 2)
        return 0;
    return readStored (dest, frames);
}

uint64_t MEmbeddedSoundFile::readFloat (float* dest, uint64_t frames)
{
    if (header.bytesPerSample != 4)
        return 0;
    return readStored (dest, frames);
}

uint64_t MEmbeddedSoundFile::readStored (void* dest, uint64_t frames)
{
    const uint64_t available = (uint64_t) header.numFrames;
    if (! opened || dest == nullptr || nextFrame >= available)
        return 0;

    // With 10 frames left and 64 asked, only 10 are read, so a read never runs into the next
    // sample.
    frames = std::min (frames, available - nextFrame);
    const uint64_t got = std::fread (dest, 1, (size_t) (frames * frameBytes()), handle) / frameBytes();
    nextFrame += got;
    return got;
}
