#pragma once

// MSoundFile is one zone's access to its sample: format, loop and root key, and interleaved
// frames delivered as int16 or float. It reads; it does not keep sample memory (the zone does)
// and takes no locks. One object is used by one thread at a time.
//
// Order of use: open; query the format; then for every read reopen, seekFrame, one or more
// readInt16 or readFloat calls (each continues where the previous ended), close.
//
// Reads never go past the sample's last frame: they return how many whole frames they
// delivered and write nothing beyond those (callers zero their destinations and use the count).
// The one exception is a file cut short while it is being read, which may leave the bytes of
// one incomplete frame behind the count.

#include <cstdint>
#include <cstdio>
#include <string>

class MSoundFile
{
public:
    MSoundFile() = default;
    virtual ~MSoundFile() = default;

    MSoundFile (const MSoundFile&) = delete;
    MSoundFile& operator= (const MSoundFile&) = delete;

    // A WAV file uses only the UTF-8 path; an embedded sample uses only the instrument file
    // (not owned) and the byte position of its header in it.
    // allocates: loader thread or streaming thread only
    virtual bool open (const std::string& path, FILE* instrumentFile, int64_t headerOffset) = 0;
    virtual void reopen() = 0;
    virtual void close() = 0;

    // Both return the number of whole frames delivered (dest holds frames x channels values).
    virtual uint64_t readInt16 (int16_t* dest, uint64_t frames) = 0;
    virtual uint64_t readFloat (float* dest, uint64_t frames) = 0;
    virtual void seekFrame (uint64_t frame) = 0;

    virtual bool isOpen() const = 0;
    virtual int32_t getSampleRate() const = 0; // audio thread
    virtual int32_t getNumChannels() const = 0;
    virtual uint64_t getNumFrames() const = 0;
    virtual uint64_t getByteSize() const = 0;
    virtual int32_t getBytesPerSample() const = 0;
    virtual const std::string& getPath() const = 0;

    // The text after the last '/' or '\' of getPath(); a path without a separator leaves the
    // name as it was (empty unless set before).
    virtual const std::string& getFileName();

    virtual bool hasRootKey() const = 0;
    virtual bool hasLoop() const = 0;
    virtual int64_t getLoopStart() const = 0;
    virtual int64_t getLoopEnd() const = 0;
    virtual uint8_t getRootKey() const = 0;

protected:
    std::string fileName;
};
