#pragma once

// Reading an instrument file's fields (layout in InstrumentFileFormat.h) from an open stream,
// bounded by the bytes the file really holds: a read that finds the end of the file delivers
// what was there (numbers 0, strings cut, records keep what they held) and marks the file as
// ended. The loader refuses a file that ended before what it declares and stops its loops
// there; sizes and counts from the file are checked against the bytes left before anything is
// allocated for them. Also the two free functions the loader is built on: the string reader
// and the resolution of a zone's sample name into a path.

#include "engine/EmbeddedSampleHeader.h"
#include "engine/StoredRecord.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The next zero-terminated string of file: bytes up to a zero byte, at most maxBytes bytes read
// (then all of them form the string and the next field starts after them). The end of the file
// counts as a zero byte.
// allocates: the string
std::string readZeroTerminatedString (FILE* file, int maxBytes);

// Where a zone's sample is looked for, by the rules of stored instruments, whose paths use
// backslashes: an empty name, an instrument path beginning with ".", a name beginning with a
// backslash or a drive ("x:") stays as it is; otherwise "/" in the name become backslashes,
// every "..\" climbs one folder from the instrument's folder, and the rest of the name follows
// the folder and a backslash.
std::string resolveBackslashSamplePath (std::string samplePath, std::string instrumentPath);

// resolveBackslashSamplePath on this platform's paths. Where the separator is "/", the
// instrument path's "/" become backslashes before the rules and the result's backslashes
// become "/" after them, so that stored names such as "..\Samples\a.wav" resolve as on Windows.
std::string resolveSamplePath (std::string samplePath, std::string instrumentPath);

class InstrumentFileReader
{
public:
    // Reads from file's current position; file stays open and owned by the caller.
    explicit InstrumentFileReader (FILE* file);

    // A read or a skip found the end of the file.
    bool hasEnded() const noexcept { return ended; }
    int64_t position() const;
    int64_t bytesLeft() const;

    // The four tag bytes, compared with "TVQ " (a short read leaves zeros and fails).
    bool readTagMatches();
    uint8_t readU8();
    // 0 when the file ends within it.
    int32_t readI32();
    // readZeroTerminatedString; ends the file when the end of the file terminated the string.
    // allocates: the string
    std::string readString (int maxBytes);
    // Passes over a string without keeping it.
    void skipString (int maxBytes);
    // Reads up to size bytes over dest; true when all were there (the rest of dest keeps what it
    // held).
    bool readOver (void* dest, size_t size);
    // Reads the 24-byte header of an embedded sample; false (and ended) when it is cut short.
    bool readEmbeddedSampleHeader (EmbeddedSampleHeader& header);
    // Moves bytes forward (negative counts as 0); false (and ended, at the end) when the file
    // does not hold them.
    bool skip (int64_t bytes);

    // A stored record, whole; one the file cuts short leaves record as it was.
    template <typename Record>
    bool readRecord (Record& record)
    {
        uint8_t bytes[sizeof (Record)];
        return readOver (bytes, sizeof (bytes)) && readStoredRecord (bytes, sizeof (bytes), record);
    }

    // The bytes of a stored record that exist, laid over the record's current bytes (a peek at
    // one field of a record the file may cut short).
    template <typename Record>
    void readRecordOver (Record& record)
    {
        uint8_t bytes[sizeof (Record)];
        writeStoredRecord (record, bytes);
        readOver (bytes, sizeof (bytes));
        readStoredRecord (bytes, sizeof (bytes), record);
    }

private:
    FILE* file;
    int64_t length;
    bool ended = false;
};
