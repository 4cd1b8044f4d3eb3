// Loading instrument files into the engine (MInstrument::loadInstrumentFile) and peeking at
// their header (MInstrument::readInstrumentHeader). The file's layout is described in
// InstrumentFileFormat.h; InstrumentFileReader bounds every read by the bytes that exist.

#include "engine/MInstrument.h"

#include "engine/InstrumentFileFormat.h"
#include "engine/InstrumentFileReader.h"
#include "engine/MGroup.h"
#include "engine/MZone.h"
#include "engine/platform/FileOpen.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>

namespace
{
struct FileCloser
{
    void operator() (FILE* file) const noexcept
    {
        if (file != nullptr)
            std::fclose (file);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// A record read at the end of the file keeps the rest of what it held: the bytes that exist
// are laid over the record's current bytes, and the result goes through the record's reader.
template <typename Record>
void readRecordOver (InstrumentFileReader& in, Record& record)
{
    uint8_t bytes[sizeof (Record)];
    writeStoredRecord (record, bytes);
    in.readOver (bytes, sizeof (bytes));
    readStoredRecord (bytes, sizeof (bytes), record);
}

int32_t withinOr (int32_t value, int32_t low, int32_t high, int32_t fallback)
{
    return value >= low && value <= high ? value : fallback;
}

// The bytes the reader passes over behind an embedded sample's header: the header's channels
// times its frames times the instrument's own sample size (not the header's, which a damaged
// file may get wrong). Negative factors store nothing; -1 when the product does not fit.
int64_t storedSampleDataBytes (const EmbeddedSampleHeader& header, bool use16Bit)
{
    if (header.numChannels <= 0 || header.numFrames <= 0)
        return 0;
    const int64_t frameBytes = (int64_t) header.numChannels * (use16Bit ? 2 : 4);
    if (header.numFrames > std::numeric_limits<int64_t>::max() / frameBytes)
        return -1;
    return header.numFrames * frameBytes;
}

// What one load keeps besides the engine's own members: the file, the stored samples by name
// and the failed questions for missing samples.
class InstrumentLoad
{
public:
    enum class ZoneResult { read, fileEnded, aborted };

    InstrumentLoad (MInstrument& e, FILE* f, InstrumentFileReader& reader, const std::string& path, bool isEmbedded)
        : engine (e), file (f), in (reader), instrumentPath (path), embedded (isEmbedded),
          delegate (e.getDelegate())
    {
    }

    // One zone entry of group: its sample, the progress report, its record.
    ZoneResult readZone (MGroup& group, float progress)
    {
        const std::string sampleName = in.readString (kInstrumentFileStringLimit);
        if (in.hasEnded())
            return ZoneResult::fileEnded; // the entry was cut off inside its name

        // Also in an embedded file, where it serves only the question for a missing sample.
        const std::string resolvedPath = resolveSamplePath (sampleName, instrumentPath);

        std::unique_ptr<MZone> zone;
        int64_t recordPosition = -1;
        if (embedded)
        {
            const int64_t entry = in.position();
            int64_t headerOffset = entry;
            recordPosition = entry;

            const auto stored = sampleName.empty() ? storedSamples.end() : storedSamples.find (sampleName);
            if (stored != storedSamples.end())
            {
                headerOffset = stored->second;
            }
            else
            {
                storedSamples[sampleName] = entry;
                EmbeddedSampleHeader header;
                if (! in.readEmbeddedSampleHeader (header))
                    return ZoneResult::fileEnded;
                const int64_t dataBytes = storedSampleDataBytes (header, loadRelaxed (engine.settings.use16Bit) != 0);
                if (dataBytes < 0 || dataBytes > in.bytesLeft())
                {
                    // The frames would reach past the end of the file: the file ends here.
                    in.endHere();
                    return ZoneResult::fileEnded;
                }
                recordPosition = in.position() + dataBytes;
            }

            zone = std::make_unique<MZone> (engine.zoneFormat(), std::string(), file, headerOffset);
            in.seekTo (recordPosition);
        }
        else
        {
            zone = std::make_unique<MZone> (engine.zoneFormat(), resolvedPath, nullptr, 0);
        }

        if (delegate != nullptr && ! delegate->reportLoadProgress (progress))
            return ZoneResult::aborted; // the zone, never added, goes with its unique_ptr

        if (zone->isOpened())
        {
            addWithStoredRecord (group, std::move (zone));
            // The preload of a streaming zone read through this same file.
            if (embedded)
                in.seekTo (recordPosition + (int64_t) kZoneSettingsBytes);
            return ZoneResult::read;
        }

        // Its destructor stops every active voice, as for any zone deleted.
        zone.reset();

        if (delegate != nullptr && failedLocates < kMaxFailedSampleLocates)
        {
            char answer[kMissingSamplePathBytes] = {};
            delegate->locateMissingSample (resolvedPath, answer);
            answer[kMissingSamplePathBytes - 1] = '\0'; // whatever the answer, it ends in the buffer
            const std::string located (answer);

            if (! located.empty())
            {
                auto locatedZone = std::make_unique<MZone> (engine.zoneFormat(), located, nullptr, 0);
                if (locatedZone->isOpened())
                {
                    addWithStoredRecord (group, std::move (locatedZone));
                    return ZoneResult::read;
                }
            }
            ++failedLocates;
        }

        in.skip ((int64_t) kZoneSettingsBytes);
        return ZoneResult::read;
    }

private:
    void addWithStoredRecord (MGroup& group, std::unique_ptr<MZone> zone)
    {
        readRecordOver (in, zone->settings);
        zone->clampFramePositions();
        group.addZone (zone.release());
    }

    MInstrument& engine;
    FILE* file;
    InstrumentFileReader& in;
    const std::string& instrumentPath;
    const bool embedded;
    TVQDelegate* const delegate;

    // Stored samples by name (compared byte for byte): the position of their header.
    std::unordered_map<std::string, int64_t> storedSamples;
    int failedLocates = 0;
};
} // namespace

void MInstrument::closeEmbeddedInstrumentFile()
{
    if (embeddedInstrumentFile != nullptr)
        std::fclose (embeddedInstrumentFile);
    embeddedInstrumentFile = nullptr;
}

bool MInstrument::loadInstrumentFile (const std::string& utf8Path)
{
    FileHandle file (openFileUtf8 (utf8Path));
    if (file == nullptr || areLoadsAbandoned())
        return false;

    // What can be refused is refused before anything is reset: a file that is not an instrument
    // leaves the instrument loaded before playing, with its groups and settings.
    InstrumentFileReader in (file.get());
    if (! in.readTagMatches())
        return false;
    if (in.readI32() < kMinimumInstrumentFileVersion)
        return false;

    // Also closes the file of an embedded instrument loaded before, after its zones are gone.
    resetInstrument();
    resetControllers();

    const bool embedded = in.readU8() != 0;
    name = in.readString (kInstrumentFileStringLimit);
    author = in.readString (kInstrumentFileStringLimit);
    {
        // Host parameters may write single fields meanwhile; the record is read beside them and
        // stored back word by word.
        InstrumentSettings stored;
        copyRecordRelaxed (stored, settings);
        readRecordOver (in, stored);
        copyRecordRelaxed (settings, stored);
    }
    info = in.readString (kInstrumentFileStringLimit);

    const int32_t storedImageSize = in.readI32();
    if (storedImageSize > 0)
    {
        // Allocated only for bytes that exist; an image cut off by the end of the file is none.
        if (storedImageSize > in.bytesLeft())
        {
            in.endHere();
        }
        else
        {
            std::unique_ptr<uint8_t[]> image (new (std::nothrow) uint8_t[(size_t) storedImageSize]);
            if (image != nullptr && in.readOver (image.get(), (size_t) storedImageSize))
            {
                imageData = std::move (image);
                imageSize = storedImageSize;
            }
            else if (image == nullptr)
            {
                in.skip (storedImageSize);
            }
        }
    }

    layoutXml = in.readString (kLayoutTextLimit);

    const int32_t stringCount = in.readI32();
    for (int32_t i = 0; i < stringCount && ! in.hasEnded(); ++i)
        in.skipString (kInstrumentFileStringLimit);

    // Values that would leave the pool empty, divide by nothing or allocate without bound are
    // replaced by the defaults before they become active.
    settings.bufferFramesNext = withinOr (settings.bufferFramesNext, kMinLoadedBufferFrames, kMaxLoadedBufferFrames, kDefaultBufferFrames);
    settings.voiceCountNext = withinOr (settings.voiceCountNext, kMinLoadedVoiceCount, kMaxLoadedVoiceCount, kDefaultVoiceCount);
    applyPendingEngineSettings();
    rebuildVoicePool();

    // From here on the zones of an embedded instrument read through the file: the engine keeps
    // it open until resetInstrument has deleted them, whatever becomes of this load.
    FILE* const stream = file.get();
    if (embedded)
        embeddedInstrumentFile = file.release();

    InstrumentLoad load (*this, stream, in, utf8Path, embedded);

    const int32_t groupCount = in.readI32();
    for (int32_t g = 0; g < groupCount && ! in.hasEnded(); ++g)
    {
        // Groups without zones report no progress, so a file of many empty groups is stopped
        // here, not by the owner's answer to a progress report.
        if (areLoadsAbandoned())
            return false;

        const std::string groupName = in.readString (kInstrumentFileStringLimit);
        if (in.hasEnded())
            break; // the entry was cut off inside its name

        MGroup* group = createGroup (groupName);
        readRecordOver (in, group->settings);

        // The flag mirrors membership of the active list, which only activateGroup grants.
        const bool storedActive = group->settings.active == 1;
        group->settings.active = 0;

        const int32_t zoneCount = in.readI32();
        for (int32_t z = 0; z < zoneCount && ! in.hasEnded(); ++z)
        {
            if (areLoadsAbandoned())
                return false;
            const float progress = ((float) z / (float) zoneCount) / (float) groupCount + (float) g / (float) groupCount;
            const auto result = load.readZone (*group, progress);
            if (result == InstrumentLoad::ZoneResult::aborted)
                return false; // a plain file closes with its handle; an embedded one stays with its zones
            if (result == InstrumentLoad::ZoneResult::fileEnded)
                break;
        }

        group->recalculate();
        if (storedActive)
            activateGroup (group);
    }

    file.reset();

    if (getNumActiveGroups() == 0)
        activateGroup (getGroup (0));
    setCurrentGroup (0);

    applySettings();
    return true;
}

void MInstrument::abandonLoads() { loadsAbandoned.store (true); }

bool MInstrument::areLoadsAbandoned() const { return loadsAbandoned.load(); }

int32_t MInstrument::readInstrumentHeader (const std::string& utf8Path, std::string& outText, bool wantAuthor)
{
    FileHandle file (openFileUtf8 (utf8Path));
    if (file == nullptr)
        return 0;

    InstrumentFileReader in (file.get());
    if (! in.readTagMatches())
        return 0;

    in.readI32(); // version: not tested here
    in.readU8();  // embedded flag
    std::string fileName = in.readString (kInstrumentFileStringLimit);
    std::string fileAuthor = in.readString (kInstrumentFileStringLimit);
    outText = wantAuthor ? std::move (fileAuthor) : std::move (fileName);

    // The colour of a file that ends before it reads as 0.
    InstrumentSettings record {};
    readRecordOver (in, record);
    return (int32_t) record.instrumentColour;
}
