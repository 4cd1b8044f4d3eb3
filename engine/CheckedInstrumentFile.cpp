#include "engine/CheckedInstrumentFile.h"

#include "engine/EmbeddedSampleHeader.h"
#include "engine/InstrumentFileFormat.h"
#include "engine/InstrumentFileReader.h"

#include <limits>
#include <new>
#include <unordered_map>

namespace
{
// The fewest bytes an entry can take: an empty name's zero byte and the fixed fields. A count
// of entries that the bytes left cannot hold at this size is damage.
constexpr int64_t kSmallestGroupEntryBytes = 1 + (int64_t) kGroupSettingsBytes + 4;
constexpr int64_t kSmallestZoneEntryBytes = 1 + (int64_t) kZoneSettingsBytes;
constexpr int64_t kSmallestStringBytes = 1;

bool fitsInRest (int32_t count, int64_t entryBytes, const InstrumentFileReader& in)
{
    return count <= 0 || count <= in.bytesLeft() / entryBytes;
}

// The bytes stored behind an embedded sample's header: the header's channels times its frames
// times the instrument's own sample size (not the header's, which a damaged file may get
// wrong). Negative factors store nothing; -1 when the product does not fit.
int64_t storedSampleDataBytes (const EmbeddedSampleHeader& header, bool use16Bit)
{
    if (header.numChannels <= 0 || header.numFrames <= 0)
        return 0;
    const int64_t frameBytes = (int64_t) header.numChannels * (use16Bit ? 2 : 4);
    if (header.numFrames > std::numeric_limits<int64_t>::max() / frameBytes)
        return -1;
    return header.numFrames * frameBytes;
}

// One group entry's zones; false when the file does not hold them.
bool readZones (InstrumentFileReader& in, CheckedInstrumentFile& file, CheckedInstrumentFile::Group& group,
                std::unordered_map<std::string, int64_t>& storedSamples, const std::function<bool()>& stopRequested)
{
    const int32_t zoneCount = in.readI32();
    if (! fitsInRest (zoneCount, kSmallestZoneEntryBytes, in))
        return false;
    group.zones.reserve ((size_t) std::max (zoneCount, 0));

    // The samples are stored in the form the loaded instrument plays: its pending sample format.
    const bool use16Bit = file.settings.use16BitNext != 0;
    for (int32_t z = 0; z < zoneCount && ! in.hasEnded(); ++z)
    {
        if (stopRequested && stopRequested())
            return false;
        auto& zone = group.zones.emplace_back();
        zone.sampleName = in.readString (kInstrumentFileStringLimit);
        if (file.embedded)
        {
            // The first entry of a name stores its sample; later ones of that name play it. An
            // empty name never matches, so each such entry stores its own.
            const auto stored = zone.sampleName.empty() ? storedSamples.end() : storedSamples.find (zone.sampleName);
            if (stored != storedSamples.end())
            {
                zone.sampleHeaderOffset = stored->second;
            }
            else
            {
                zone.sampleHeaderOffset = in.position();
                if (! zone.sampleName.empty())
                    storedSamples.emplace (zone.sampleName, zone.sampleHeaderOffset);
                EmbeddedSampleHeader header;
                if (! in.readEmbeddedSampleHeader (header))
                    return false;
                const int64_t dataBytes = storedSampleDataBytes (header, use16Bit);
                if (dataBytes < 0 || ! in.skip (dataBytes))
                    return false;
            }
        }
        in.readRecord (zone.settings);
    }
    return ! in.hasEnded();
}
} // namespace

bool CheckedInstrumentFile::read (const std::string& utf8Path, const std::function<bool()>& stopRequested)
{
    FileHandle handle (openFileUtf8 (utf8Path));
    if (handle == nullptr)
        return false;

    InstrumentFileReader in (handle.get());
    if (! in.readTagMatches() || in.readI32() < kMinimumInstrumentFileVersion)
        return false;

    CheckedInstrumentFile read;
    read.path = utf8Path;
    read.embedded = in.readU8() != 0;
    read.name = in.readString (kInstrumentFileStringLimit);
    read.author = in.readString (kInstrumentFileStringLimit);
    in.readRecord (read.settings);
    read.info = in.readString (kInstrumentFileStringLimit);

    // A negative size means no image, as a negative count means none.
    const int32_t storedImageSize = in.readI32();
    if (storedImageSize > in.bytesLeft())
        return false;
    if (storedImageSize > 0)
    {
        // An image too large for this process's memory is left out; the instrument still plays.
        read.imageData.reset (new (std::nothrow) uint8_t[(size_t) storedImageSize]);
        if (read.imageData != nullptr)
        {
            in.readOver (read.imageData.get(), (size_t) storedImageSize);
            read.imageSize = storedImageSize;
        }
        else
        {
            in.skip (storedImageSize);
        }
    }

    read.layoutXml = in.readString (kLayoutTextLimit);

    const int32_t stringCount = in.readI32();
    if (! fitsInRest (stringCount, kSmallestStringBytes, in))
        return false;
    for (int32_t i = 0; i < stringCount && ! in.hasEnded(); ++i)
        in.skipString (kInstrumentFileStringLimit);

    const int32_t groupCount = in.readI32();
    if (! fitsInRest (groupCount, kSmallestGroupEntryBytes, in))
        return false;
    read.groups.reserve ((size_t) std::max (groupCount, 0));
    std::unordered_map<std::string, int64_t> storedSamples;
    for (int32_t g = 0; g < groupCount && ! in.hasEnded(); ++g)
    {
        if (stopRequested && stopRequested())
            return false;
        auto& group = read.groups.emplace_back();
        group.name = in.readString (kInstrumentFileStringLimit);
        in.readRecord (group.settings);
        if (! readZones (in, read, group, storedSamples, stopRequested))
            return false;
    }

    if (in.hasEnded())
        return false;

    read.declaredBytes = in.position();
    // Only the zones of an embedded file read through it.
    if (read.embedded)
        read.file = std::move (handle);
    *this = std::move (read);
    return true;
}
