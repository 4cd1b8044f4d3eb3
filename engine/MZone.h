#pragma once

// MZone is one sample of a group with its key and velocity range, loop, envelope times, level,
// pan and tuning: it owns its sound file and its sample memory (the whole sample, or the preload
// of a streaming instrument), derives the envelope, level and pan coefficients the voices read,
// and serves frames from memory or, for the streaming thread, from the file along the loop. It
// does not play notes; voices do.
//
// Threads: the loading thread opens, preloads and loads a zone while the engine is suspended;
// afterwards the streaming thread alone reads its file (readFramesWithLoop) and the audio thread
// reads only its sample memory and coefficients. Settings writers change the record and call
// recalculate in place while voices read; every field is read and written whole.

#include "engine/ZoneSettings.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class MGroup;
class MSoundFile;

// How a zone keeps its sample and for which output rate it derives its coefficients; the engine
// gives it from its settings when it makes the zone.
struct ZoneFormat
{
    bool streaming = false;     // preload + disk streaming (else the whole sample in memory)
    bool use16Bit = true;       // sample memory as int16 (else float)
    int preloadFrames = 44100;  // length of the preload and of every streaming read, at least 1
    float sampleRate = 44100.0f;
};

class MZone
{
public:
    // Zeroes the record, takes streaming mode, preload length, sample format and rate from the
    // format, then opens the sample (openSample). Test isOpened() afterwards.
    // instrumentFile non-null: the sample is embedded in that file at headerOffset.
    // allocates: loading thread only
    MZone (const ZoneFormat& format, const std::string& samplePath, FILE* instrumentFile, int64_t headerOffset);
    // Frees the sound file and the sample memory. No voice may play the zone any more: stopping
    // them is the owner's job (MInstrument::deleteAllGroups).
    ~MZone();

    MZone (const MZone&) = delete;
    MZone& operator= (const MZone&) = delete;

    // (Re)opens the sample, sets the frame positions it implies (and, on a first open, the
    // default envelope, loop mode and root key), fills the sample memory, recalculates.
    // False when the file does not open, holds other than one or two channels, or its sample
    // memory cannot be allocated; the zone is then not opened.
    // allocates: loading thread only
    bool openSample (const std::string& samplePath, FILE* instrumentFile, int64_t headerOffset);

    // Derives the envelope coefficients, sustain level, volume gain and pan gains from the
    // record, the group and the output rate. Any non-audio thread, in place.
    void recalculate();
    // The output rate of the next recalculate. Any non-audio thread.
    void setSampleRate (float rate) noexcept;

    // Brings the four frame positions inside the sample so that start <= loopStart < loopEnd
    // <= end (for two frames or more; a sample of no frames gets all four at 0), then preloads
    // again when streaming.
    // allocates: loading thread only (the preload)
    void clampFramePositions();

    // The preload: preloadFrames frames from startFrame, following the loop. False (memory
    // left as it was) when the file cannot be reopened or the memory cannot be allocated.
    // allocates: loading thread only
    bool preload();
    // The whole sample in memory. False (memory left as it was) when the file is not open, or
    // freed when the memory cannot be allocated.
    // allocates: loading thread only
    bool loadAll();

    // Reads preloadFrames frames from startFrame into destination (preloadFrames x channels
    // values), following the loop; returns the frame that follows the last one read. The
    // destination type must match the sample format (use16Bit); a mismatch reads nothing.
    // Loading or streaming thread: reopens and closes the file around the read.
    uint64_t readFramesWithLoop (uint64_t startFrame, int16_t* destination);
    uint64_t readFramesWithLoop (uint64_t startFrame, float* destination);

    // count frames from the file's current position into destination + frameOffset frames;
    // returns the frames read. Same type rule as readFramesWithLoop.
    uint64_t readFrames (int16_t* destination, uint64_t count, uint64_t frameOffset);
    uint64_t readFrames (float* destination, uint64_t count, uint64_t frameOffset);

    // audio thread: one frame of the sample memory, scaled to +-1. Indices past the end read the
    // last frame; a zone without sample memory (no file, or a sample of no frames) reads 0.
    void getFrame (uint64_t index, float& left, float& right) const noexcept
    {
        if (memoryFrames == 0)
        {
            left = right = 0.0f;
            return;
        }
        readMemoryFrame (index < memoryFrames ? index : memoryFrames - 1, left, right);
    }

    MSoundFile* getSoundFile() const noexcept { return soundFile.get(); }
    bool isOpened() const noexcept { return opened; }

    // Frame count of the sample file (0 until opened).
    uint64_t getNumFrames() const noexcept { return numFrames; }
    // Sample rate of the sample file, taken when it opened (the file may be reopened later by
    // the streaming thread; voices read this copy).
    int32_t getFileSampleRate() const noexcept { return fileSampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    // Frames held in the sample memory, and the pointer to them (int16 or float by use16Bit).
    uint64_t getMemoryFrames() const noexcept { return memoryFrames; }
    const int16_t* getInt16Data() const noexcept { return int16Data.get(); }
    const float* getFloatData() const noexcept { return floatData.get(); }

    ZoneSettings settings;

    // Derived by recalculate; read by the voices every sample.
    float attackCoef = 0.0f;    // per-sample one-pole coefficients of the envelope
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    float sustainLevel = 0.0f;  // linear, 0..1
    float panLeft = 0.0f;       // balance gains: the far side falls to 0, the near side stays 1
    float panRight = 0.0f;
    float volumeGain = 0.0f;    // linear gain of zone and group volume

    MGroup* group = nullptr;    // set by MGroup::addZone
    bool opened = false;
    std::unique_ptr<MSoundFile> soundFile;
    bool mono = false;
    bool streaming = false;     // fixed at construction, like the two below
    bool use16Bit = true;
    int preloadFrames = 0;      // length of the preload and of every readFramesWithLoop
    float sampleRate = 44100.0f;  // output rate of the coefficients; written whole (relaxed)
    std::unique_ptr<float[]> floatData;     // interleaved; the one not matching use16Bit is null
    std::unique_ptr<int16_t[]> int16Data;

private:
    void readMemoryFrame (uint64_t index, float& left, float& right) const noexcept
    {
        constexpr float kInt16Scale = 1.0f / 32768.0f;
        if (use16Bit)
        {
            const int16_t* p = int16Data.get() + index * (uint64_t) numChannels;
            left = (float) p[0] * kInt16Scale;
            right = numChannels == 2 ? (float) p[1] * kInt16Scale : left;
        }
        else
        {
            const float* p = floatData.get() + index * (uint64_t) numChannels;
            left = p[0];
            right = numChannels == 2 ? p[1] : left;
        }
    }

    template <typename Sample>
    uint64_t readLooped (uint64_t startFrame, Sample* destination);
    template <typename Sample>
    uint64_t readInto (Sample* destination, uint64_t count, uint64_t frameOffset);
    template <typename Sample>
    bool allocateMemory (uint64_t frames);
    void freeMemory() noexcept;

    uint64_t numFrames = 0;       // of the sample file
    int32_t fileSampleRate = 0;
    int numChannels = 1;          // 1 or 2 once opened
    uint64_t memoryFrames = 0;    // frames in the sample memory: the preload, or the whole sample
};
