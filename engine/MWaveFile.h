#pragma once

// MWaveFile reads a RIFF/WAVE file of integer PCM (8, 16, 24 or 32 bits, mono or stereo) from
// disk: the format from "fmt ", the frames from "data", root key and first loop from "smpl".
// It converts frames to int16 or float on reading. It stays closed between reads: every reopen
// walks the chunk list again, so the format members follow the file.
//
// Malformed files are refused at open rather than read wrongly: a "fmt " that is not integer
// PCM, has no or more than two channels, a sample rate of 0 or above 2^31 - 1, a block alignment
// other than channels x bytes per sample, or is shorter than 16 bytes; and a "data" chunk before
// any "fmt ". The frame count never exceeds the bytes that follow the data chunk's start.

#include "engine/MSoundFile.h"

class MWaveFile : public MSoundFile
{
public:
    MWaveFile() = default;
    ~MWaveFile() override;

    // Keeps the path even when the file does not open, so that a later reopen tries it again.
    // Leaves the stream at the first frame.
    bool open (const std::string& path, FILE* instrumentFile, int64_t headerOffset) override;
    // Opens again by the stored path when closed; a failed reopen leaves the object closed.
    void reopen() override;
    void close() override;

    // 8, 16 and 24-bit samples; a 32-bit file reads nothing. 16-bit samples go straight into
    // dest. allocates: the calling thread's conversion scratch, once, on its first converting read
    uint64_t readInt16 (int16_t* dest, uint64_t frames) override;
    // 8, 16, 24 and 32-bit samples.
    // allocates: the calling thread's conversion scratch, once, on its first read
    uint64_t readFloat (float* dest, uint64_t frames) override;
    void seekFrame (uint64_t frame) override;

    bool isOpen() const override { return opened; }
    int32_t getSampleRate() const override { return sampleRate; } // audio thread
    int32_t getNumChannels() const override { return numChannels; }
    uint64_t getNumFrames() const override { return numFrames; }
    uint64_t getByteSize() const override { return riffSize; }
    int32_t getBytesPerSample() const override { return bytesPerSample; }
    const std::string& getPath() const override { return path; }
    bool hasRootKey() const override { return rootKeyFound; }
    bool hasLoop() const override { return loopFound; }
    int64_t getLoopStart() const override { return loopStart; }
    int64_t getLoopEnd() const override { return loopEnd; }
    uint8_t getRootKey() const override { return rootKey; }

    // Conversions go through a per-thread buffer of this size (one second of 24-bit stereo at
    // 44.1 kHz); longer reads are cut into chunks that fit it.
    static constexpr uint64_t kConversionScratchBytes = 264600;

private:
    struct ParsedFormat;
    bool parse (ParsedFormat& format) const;
    void commit (const ParsedFormat& format);
    template <typename Sample>
    uint64_t readConverted (Sample* dest, uint64_t frames);

    FILE* handle = nullptr;
    int64_t dataOffset = 0;      // byte position of the first sample byte of "data"
    int32_t sampleRate = 44100;
    int32_t numChannels = 2;
    bool opened = false;
    bool rootKeyFound = false;   // a "smpl" chunk was read
    bool loopFound = false;      // "smpl" held a first loop record
    int32_t bytesPerSample = 0;  // bits per sample / 8, rounded down
    int64_t loopStart = 0;
    int64_t loopEnd = 0;         // as the file gives it
    uint64_t blockAlign = 0;     // bytes per frame
    uint64_t riffSize = 0;       // the RIFF header's size field
    uint64_t numFrames = 0;
    uint8_t rootKey = 0;         // MIDI unity note from "smpl"
    std::string path;            // UTF-8; reopen uses it
    uint64_t nextFrame = 0;      // frame the next read starts at
};
