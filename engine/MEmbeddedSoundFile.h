#pragma once

// MEmbeddedSoundFile reads a sample stored inside the instrument file: the EmbeddedSampleHeader
// at a known position and the interleaved frames right after it, already int16 or float32. It
// reads through the instrument's open file and never closes it (the instrument owns it), so
// reopen and close do nothing. The frame count is cut to the frames the file really holds, and
// reads stop at the sample's last frame rather than run into whatever the file stores next.

#include "engine/EmbeddedSampleHeader.h"
#include "engine/MSoundFile.h"

class MEmbeddedSoundFile : public MSoundFile
{
public:
    MEmbeddedSoundFile() = default;
    ~MEmbeddedSoundFile() override = default;

    // Accepts only a header that isPlayableEmbeddedSampleHeader approves. Leaves the file
    // positioned at the sample's first frame.
    bool open (const std::string& path, FILE* instrumentFile, int64_t headerOffset) override;
    void reopen() override {}
    void close() override {}

    // Straight copies: readInt16 only when the sample is stored as int16, readFloat only when
    // it is stored as float32; otherwise 0 frames and dest untouched.
    uint64_t readInt16 (int16_t* dest, uint64_t frames) override;
    uint64_t readFloat (float* dest, uint64_t frames) override;
    void seekFrame (uint64_t frame) override;

    bool isOpen() const override { return opened; }
    int32_t getSampleRate() const override { return header.sampleRate; } // audio thread
    int32_t getNumChannels() const override { return header.numChannels; }
    uint64_t getNumFrames() const override { return (uint64_t) header.numFrames; }
    // The bytes of frame data.
    uint64_t getByteSize() const override;
    int32_t getBytesPerSample() const override { return header.bytesPerSample; }
    // An embedded sample has no path of its own.
    const std::string& getPath() const override { return fileName; }
    bool hasRootKey() const override { return false; }
    bool hasLoop() const override { return false; }
    int64_t getLoopStart() const override { return 0; }
    int64_t getLoopEnd() const override { return 0; }
    uint8_t getRootKey() const override { return 0; }

private:
    uint64_t readStored (void* dest, uint64_t frames);
    uint64_t frameBytes() const;

    FILE* handle = nullptr;   // the instrument file, not owned
    int64_t headerOffset = 0; // byte position of the header in the instrument file
    bool opened = false;
    // As stored, except numFrames, which is cut to the frames that the file really holds.
    EmbeddedSampleHeader header;
    uint64_t nextFrame = 0;   // frame the next read starts at
};
