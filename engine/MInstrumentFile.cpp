// Loading instrument files into the engine (MInstrument::loadInstrumentFile) and peeking at
// their header (MInstrument::readInstrumentHeader). A load is two passes: CheckedInstrumentFile
// reads the whole file and checks it without touching the engine; only a file that holds
// everything it declares goes on to MInstrument::applyInstrumentFile, which replaces the
// instrument and opens the samples. The file's layout is described in InstrumentFileFormat.h.

#include "engine/MInstrument.h"

#include "engine/CheckedInstrumentFile.h"
#include "engine/InstrumentFileFormat.h"
#include "engine/InstrumentFileReader.h"
#include "engine/MGroup.h"
#include "engine/MZone.h"
#include "engine/platform/FileOpen.h"

#include <memory>

namespace
{
int32_t withinOr (int32_t value, int32_t low, int32_t high, int32_t fallback)
{
    return value >= low && value <= high ? value : fallback;
}

// What one load keeps besides the engine's own members while it opens the zones' samples: the
// failed questions for missing samples.
class InstrumentLoad
{
public:
    enum class ZoneResult { done, fileChanged, aborted };

    InstrumentLoad (MInstrument& e, const CheckedInstrumentFile& checked, FILE* embeddedFile)
        : engine (e), file (checked), stream (embeddedFile), delegate (e.getDelegate())
    {
    }

    // One zone entry of group: its sample, the progress report, its record. A zone whose
    // sample neither opens nor is found is left out.
    ZoneResult addZone (MGroup& group, const CheckedInstrumentFile::Zone& entry, float progress)
    {
        // Also in an embedded file, where it serves only the question for a missing sample.
        const std::string resolvedPath = resolveSamplePath (entry.sampleName, file.path);

        auto zone = file.embedded ? std::make_unique<MZone> (engine.zoneFormat(), std::string(), stream, entry.sampleHeaderOffset)
                                  : std::make_unique<MZone> (engine.zoneFormat(), resolvedPath, nullptr, 0);

        if (delegate != nullptr && ! delegate->reportLoadProgress (progress))
            return ZoneResult::aborted; // the zone, never added, goes with its unique_ptr

        if (zone->isOpened())
        {
            addWithRecord (group, std::move (zone), entry.settings);
            return ZoneResult::done;
        }

        // Its destructor stops every active voice, as for any zone deleted.
        zone.reset();

        // A stored sample that was checked and does not open now: the file was cut meanwhile,
        // which is no missing sample to ask the user for.
        if (file.embedded && ! stillHoldsWhatWasChecked())
            return ZoneResult::fileChanged;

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
                    addWithRecord (group, std::move (locatedZone), entry.settings);
                    return ZoneResult::done;
                }
            }
            ++failedLocates;
        }
        return ZoneResult::done;
    }

    // An embedded file still holds every byte the check read; a plain file is not read again.
    bool stillHoldsWhatWasChecked() const
    {
        return ! file.embedded || fileLength64 (stream) >= file.declaredBytes;
    }

private:
    static void addWithRecord (MGroup& group, std::unique_ptr<MZone> zone, const ZoneSettings& record)
    {
        zone->settings = record;
        zone->clampFramePositions();
        group.addZone (zone.release());
    }

    MInstrument& engine;
    const CheckedInstrumentFile& file;
    FILE* const stream;
    TVQDelegate* const delegate;
    int failedLocates = 0;
};
} // namespace

void MInstrument::closeEmbeddedInstrumentFile()
{
    if (embeddedInstrumentFile != nullptr)
        std::fclose (embeddedInstrumentFile);
    embeddedInstrumentFile = nullptr;
}

bool MInstrument::checkInstrumentFile (const std::string& utf8Path, CheckedInstrumentFile& file) const
{
    return ! areLoadsAbandoned() && file.read (utf8Path, [this] { return areLoadsAbandoned(); });
}

bool MInstrument::loadInstrumentFile (const std::string& utf8Path)
{
    CheckedInstrumentFile file;
    return checkInstrumentFile (utf8Path, file) && applyInstrumentFile (std::move (file));
}

bool MInstrument::applyInstrumentFile (CheckedInstrumentFile file)
{
    if (areLoadsAbandoned())
        return false;

    // Also closes the file of an embedded instrument loaded before, after its zones are gone.
    resetInstrument();
    resetControllers();

    name = std::move (file.name);
    author = std::move (file.author);
    info = std::move (file.info);
    layoutXml = std::move (file.layoutXml);
    imageData = std::move (file.imageData);
    imageSize = imageData != nullptr ? file.imageSize : 0;
    // Host parameters may write single fields meanwhile; the record is stored word by word.
    copyRecordRelaxed (settings, file.settings);

    // Values that would leave the pool empty, divide by nothing or allocate without bound are
    // replaced by the defaults before they become active.
    settings.bufferFramesNext = withinOr (settings.bufferFramesNext, kMinLoadedBufferFrames, kMaxLoadedBufferFrames, kDefaultBufferFrames);
    settings.voiceCountNext = withinOr (settings.voiceCountNext, kMinLoadedVoiceCount, kMaxLoadedVoiceCount, kDefaultVoiceCount);
    applyPendingEngineSettings();
    rebuildVoicePool();

    // The zones of an embedded instrument read through its file: the engine keeps it open until
    // resetInstrument has deleted them, whatever becomes of this load.
    if (file.embedded)
        embeddedInstrumentFile = file.file.release();
    InstrumentLoad load (*this, file, embeddedInstrumentFile);

    // A file that changed after its check leaves nothing of it playing, and nothing of the
    // instrument before: the caller reports the load as failed.
    auto dropHalfLoaded = [this]
    {
        resetInstrument();
        return false;
    };

    const int groupCount = (int) file.groups.size();
    for (int g = 0; g < groupCount; ++g)
    {
        // Groups without zones report no progress, so a file of many empty groups is stopped
        // here, not by the owner's answer to a progress report.
        if (areLoadsAbandoned())
            return false;

        const auto& entry = file.groups[(size_t) g];
        MGroup* group = createGroup (entry.name);
        group->settings = entry.settings;

        // The flag mirrors membership of the active list, which only activateGroup grants.
        const bool storedActive = group->settings.active == 1;
        group->settings.active = 0;

        const int zoneCount = (int) entry.zones.size();
        for (int z = 0; z < zoneCount; ++z)
        {
            if (areLoadsAbandoned())
                return false;
            const float progress = ((float) z / (float) zoneCount) / (float) groupCount + (float) g / (float) groupCount;
            const auto result = load.addZone (*group, entry.zones[(size_t) z], progress);
            if (result == InstrumentLoad::ZoneResult::aborted)
                return false; // an embedded file stays with the zones made so far
            if (result == InstrumentLoad::ZoneResult::fileChanged)
                return dropHalfLoaded();
        }

        group->recalculate();
        if (storedActive)
            activateGroup (group);
    }

    // Samples that opened may still have been cut short (their zones hold fewer frames).
    if (! load.stillHoldsWhatWasChecked())
        return dropHalfLoaded();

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
    in.readRecordOver (record);
    return (int32_t) record.instrumentColour;
}
