/*
 * Reads the fields of an instrument file from an open stdio stream and turns a zone's stored
 * sample name into a path. Numbers are assembled through the le helpers, and strings go through
 * one shared byte loop. Any read that meets the end of the file sets ended. The length measured
 * once at construction lets skip and callers compare declared sizes with bytesLeft before moving
 * or allocating. resolveSamplePath converts slashes around the backslash rules.
 */
#include "engine/InstrumentFileReader.h"

#include "engine/InstrumentFileFormat.h"
#include "engine/LittleEndian.h"
#include "engine/platform/FileOpen.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// Reads a string and tells whether the end of the file cut it.
std::string readStringFrom (FILE* file, int maxBytes, bool& hitEnd)
{
    std::string text;
    hitEnd = false;
    for (int i = 0; i < maxBytes; ++i)
    {
        // getc returns an int, so EOF stays distinct from a byte of 255.
        const int c = std::getc (file);
        if (c == EOF)
        {
            hitEnd = true;
            break;
        }
        // The zero terminator is consumed but not stored.
        if (c == 0)
            break;
        text.push_back ((char) c);
    }
    return text;
}
} // namespace

std::string readZeroTerminatedString (FILE* file, int maxBytes)
{
    bool hitEnd = false;
    // A null file gives an empty string without reading anything.
    return file != nullptr ? readStringFrom (file, maxBytes, hitEnd) : std::string();
}

// ---- Sample paths ------------------------------------------------------------------------------

std::string resolveBackslashSamplePath (std::string samplePath, std::string instrumentPath)
{
    // Names that are empty, rooted at a backslash or carrying a drive letter are returned as they
    // are, and so is every name when the instrument path starts with ".".
    if (samplePath.empty() || (! instrumentPath.empty() && instrumentPath[0] == '.')
        || samplePath[0] == '\\' || (samplePath.size() > 1 && samplePath[1] == ':'))
        return samplePath;

    std::replace (samplePath.begin(), samplePath.end(), '/', '\\');

    // Each "..\" climbs one folder; the name is what follows the last of them.
    static constexpr char kParent[] = "..\\";
    int climbs = 0;
    size_t afterLast = 0;
    // Every "..\" counts as a climb, not only the leading ones. For example, "..\..\a.wav" gives 2
    // climbs, afterLast 6 and the name "a.wav".
    for (size_t at = samplePath.find (kParent); at != std::string::npos; at = samplePath.find (kParent, at + 3))
    {
        ++climbs;
        afterLast = at + 3;
    }
    if (climbs > 0)
        samplePath = samplePath.substr (afterLast);

    std::string folder = instrumentPath;
    if (const size_t slash = folder.rfind ('\\'); slash != std::string::npos)
        folder.resize (slash);

    // With instrument "C:\Inst\Sub\x.tvq", the folder "C:\Inst\Sub" climbs twice to "C:", so the
    // result is "C:\a.wav".
    for (int i = 0; i < climbs; ++i)
    {
        const size_t slash = folder.rfind ('\\');
        // Climbs beyond the path's first backslash are ignored, and the folder stays as it is.
        if (slash == std::string::npos)
            break;
        folder.resize (slash);
    }

    return folder + "\\" + samplePath;
}

std::string resolveSamplePath (std::string samplePath, std::string instrumentPath)
{
    // The rules work on backslashes; a folder path may carry forward slashes on either system
    // (always on Linux, sometimes on Windows, which accepts both).
    std::replace (instrumentPath.begin(), instrumentPath.end(), '/', '\\');
    std::string resolved = resolveBackslashSamplePath (std::move (samplePath), std::move (instrumentPath));
#ifndef _WIN32
    std::replace (resolved.begin(), resolved.end(), '\\', '/');
#endif
    return resolved;
}

// ---- InstrumentFileReader ----------------------------------------------------------------------

InstrumentFileReader::InstrumentFileReader (FILE* f) : file (f)
{
    // The length is taken once, so bytesLeft goes by the size the file had when the reader was
    // made.
    length = fileLength64 (file);
    if (length < 0)
        length = std::numeric_limits<int64_t>::max(); // unknown: short reads still end the file
}

int64_t InstrumentFileReader::position() const
{
    return fileTell64 (file);
}

int64_t InstrumentFileReader::bytesLeft() const
{
    const int64_t at = position();
    // A failed tell counts as nothing left, so skip refuses every move.
    return at < 0 ? 0 : std::max<int64_t> (0, length - at);
}

bool InstrumentFileReader::readOver (void* dest, size_t size)
{
    const size_t got = std::fread (dest, 1, size, file);
    if (got < size)
        ended = true;
    return got == size;
}

bool InstrumentFileReader::readTagMatches()
{
    char tag[kInstrumentFileTagBytes] = {};
    readOver (tag, sizeof (tag));
    return std::memcmp (tag, kInstrumentFileTag, sizeof (tag)) == 0;
}

uint8_t InstrumentFileReader::readU8()
{
    uint8_t value = 0;
    readOver (&value, 1);
    return value;
}

int32_t InstrumentFileReader::readI32()
{
    uint8_t bytes[4] = {};
    // A cut number reads as 0 rather than as its partial bytes.
    return readOver (bytes, sizeof (bytes)) ? le::readI32 (bytes) : 0;
}

std::string InstrumentFileReader::readString (int maxBytes)
{
    bool hitEnd = false;
    std::string text = readStringFrom (file, maxBytes, hitEnd);
    // Only the end of the file marks ended; a string cut at maxBytes does not.
    if (hitEnd)
        ended = true;
    return text;
}

void InstrumentFileReader::skipString (int maxBytes)
{
    for (int i = 0; i < maxBytes; ++i)
    {
        const int c = std::getc (file);
        if (c == EOF)
        {
            ended = true;
            return;
        }
        if (c == 0)
            return;
    }
}

bool InstrumentFileReader::readEmbeddedSampleHeader (EmbeddedSampleHeader& header)
{
    uint8_t bytes[kEmbeddedSampleHeaderBytes] = {};
    if (! readOver (bytes, sizeof (bytes)))
        return false;
    header = decodeEmbeddedSampleHeader (bytes);
    return true;
}

bool InstrumentFileReader::skip (int64_t bytes)
{
    bytes = std::max<int64_t> (bytes, 0);
    // The skip is checked against bytesLeft before seeking, so a damaged size never seeks past the
    // end.
    if (bytes > bytesLeft() || fileSeek64 (file, position() + bytes, SEEK_SET) != 0)
    {
        ended = true;
        return false;
    }
    return true;
}
