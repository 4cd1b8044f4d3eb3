/*
 * Turns an InstrumentSpec into the bytes of an instrument file and writes them to disk.
 * encodeInstrument copies the spec's header fields into an InstrumentFileContent, converts every
 * zone through encodeZone, and passes the result to encodeInstrumentFile, which also reports where
 * each field landed. The declared* overrides and cutAtByte are then applied to those finished
 * bytes through patchI32 and a resize. Across one call, encodeZone shares a map from sample name
 * to frame count, so a later zone naming an earlier embedded sample can resolve its kToLastFrame
 * ends.
 */
#include "tests/support/InstrumentFileWriter.h"

#include <cstdio>
#include <map>
#include <stdexcept>

EmbeddedSample EmbeddedSample::int16 (std::vector<int16_t> interleaved, int channels, int rate)
{
    EmbeddedSample s;
    s.format = SampleFormat::int16;
    s.numChannels = channels;
    s.sampleRate = rate;
    s.int16Frames = std::move (interleaved);
    return s;
}

EmbeddedSample EmbeddedSample::float32 (std::vector<float> interleaved, int channels, int rate)
{
    EmbeddedSample s;
    s.format = SampleFormat::float32;
    s.numChannels = channels;
    s.sampleRate = rate;
    s.floatFrames = std::move (interleaved);
    return s;
}

// Divides the value count of the active format by the channel count, so a partial trailing frame
// is dropped: 7 int16 values over 2 channels give 3 frames. A channel count of zero or less gives
// 0.
uint64_t EmbeddedSample::numFrames() const
{
    const size_t values = format == SampleFormat::int16 ? int16Frames.size() : floatFrames.size();
    return numChannels > 0 ? values / (size_t) numChannels : 0;
}

ZoneSettings playableZoneSettings (uint64_t sampleFrames, int rootKey)
{
    ZoneSettings s {};
    s.rootKey = rootKey;
    s.keyLow = 0;
    s.keyHigh = 127;
    s.velocityLow = 0;
    s.velocityHigh = 127;
    s.loopMode = toInt (LoopMode::off);
    s.startFrame = 0;
    // endFrame is the index of the last frame, so 64 frames give 63. With 0 frames the
    // kToLastFrame marker stays for encodeZone or the loader to resolve, and the loop end copies
    // it.
    s.endFrame = sampleFrames > 0 ? sampleFrames - 1 : kToLastFrame;
    s.loopStartFrame = 0;
    s.loopEndFrame = s.endFrame;
    s.releaseMs = 100.0f;
    return s;
}

GroupSettings playableGroupSettings()
{
    GroupSettings s = GroupSettings::makeDefault();
    s.active = 1;
    return s;
}

InstrumentSettings playableInstrumentSettings (Streaming streaming, SampleFormat format, int voiceCount, int bufferFrames)
{
    InstrumentSettings s {};
    s.bufferFrames = s.bufferFramesNext = bufferFrames;
    s.use16Bit = s.use16BitNext = format == SampleFormat::int16 ? 1 : 0;
    s.streaming = s.streamingNext = streaming == Streaming::on ? 1 : 0;
    s.voiceCount = s.voiceCountNext = voiceCount;

    writeDefaultSettingsFields (s);
    return s;
}

InstrumentZoneSpec plainZone (const std::string& sampleName, uint64_t sampleFrames, int rootKey)
{
    return { sampleName, playableZoneSettings (sampleFrames, rootKey), std::nullopt };
}

InstrumentZoneSpec embeddedZone (const std::string& sampleName, EmbeddedSample sample, int rootKey)
{
    const uint64_t frames = sample.numFrames();
    return { sampleName, playableZoneSettings (frames, rootKey), std::move (sample) };
}

// Passing 0 frames keeps both ends at kToLastFrame until encodeZone finds the frame count stored
// under the same name.
InstrumentZoneSpec sharedZone (const std::string& sampleName, int rootKey)
{
    return { sampleName, playableZoneSettings (0, rootKey), std::nullopt };
}

InstrumentSpec heldNoteInstrument (const std::string& sampleName, uint64_t sampleFrames, const std::string& layout)
{
    InstrumentSpec spec;
    spec.name = "Loop";
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    spec.layout = layout;
    auto zone = plainZone (sampleName, sampleFrames);
    // Only this one zone loops, and its loop end equals the end frame set by playableZoneSettings.
    zone.settings.loopMode = toInt (LoopMode::loop);
    spec.groups.push_back (InstrumentGroupSpec ("Loop", { zone }));
    return spec;
}

namespace
{
// A zone that carries a sample in an embedded file takes its frames and header from the embedded
// helpers. Any declared* values then overwrite that header, and the name and settings are copied
// after it.
InstrumentFileZone encodeZone (const InstrumentZoneSpec& spec, bool embedded, std::map<std::string, uint64_t>& storedFrames)
{
    InstrumentFileZone zone;
    if (embedded && spec.sample)
    {
        const EmbeddedSample& s = *spec.sample;
        zone = s.format == SampleFormat::int16 ? makeEmbeddedInt16Zone (spec.sampleName, s.numChannels, s.sampleRate, s.int16Frames)
                                               : makeEmbeddedFloatZone (spec.sampleName, s.numChannels, s.sampleRate, s.floatFrames);
        if (s.declaredBytesPerSample)
            zone.sampleHeader.bytesPerSample = *s.declaredBytesPerSample;
        if (s.declaredSampleRate)
            zone.sampleHeader.sampleRate = *s.declaredSampleRate;
        if (s.declaredChannels)
            zone.sampleHeader.numChannels = *s.declaredChannels;
        if (s.declaredFrames)
            zone.sampleHeader.numFrames = *s.declaredFrames;
        // Only named samples are recorded. A later sample under the same name replaces the earlier
        // count for the zones that follow it.
        if (! spec.sampleName.empty())
            storedFrames[spec.sampleName] = s.numFrames();
    }
    zone.sampleName = spec.sampleName;
    zone.settings = spec.settings;

    // The last frame, where the writer knows it.
    std::optional<uint64_t> frames;
    // The frame count comes first from the zone's own sample, then from an earlier sample stored
    // under its name. Non-embedded files never resolve it, so kToLastFrame reaches the loader
    // unchanged.
    if (embedded && spec.sample)
        frames = spec.sample->numFrames();
    else if (embedded && storedFrames.count (spec.sampleName) != 0 && ! spec.sampleName.empty())
        frames = storedFrames[spec.sampleName];
    // A zero-frame sample leaves the markers as they are, because *frames - 1 would wrap; 3 frames
    // give an end of 2.
    if (frames && *frames > 0)
    {
        if (zone.settings.endFrame == kToLastFrame)
            zone.settings.endFrame = *frames - 1;
        if (zone.settings.loopEndFrame == kToLastFrame)
            zone.settings.loopEndFrame = *frames - 1;
    }
    return zone;
}
} // namespace

std::vector<uint8_t> encodeInstrument (const InstrumentSpec& spec, InstrumentFileOffsets* offsetsOut)
{
    InstrumentFileContent content;
    // Shorter tags are padded with '\0', and longer ones are cut to kInstrumentFileTagBytes.
    for (size_t i = 0; i < kInstrumentFileTagBytes; ++i)
        content.tag[i] = i < spec.tag.size() ? spec.tag[i] : '\0';
    content.version = spec.version;
    content.embedded = spec.embedded;
    content.name = spec.name;
    content.author = spec.author;
    content.settings = spec.settings;
    content.info = spec.info;
    content.image = spec.image;
    content.layout = spec.layout;
    content.passedOverStrings = spec.passedOverStrings;

    // There is one map per file, so shared zones can look back across groups in spec order.
    std::map<std::string, uint64_t> storedFrames;
    for (const auto& groupSpec : spec.groups)
    {
        InstrumentFileGroup group;
        group.name = groupSpec.name;
        group.settings = groupSpec.settings;
        for (const auto& zoneSpec : groupSpec.zones)
            group.zones.push_back (encodeZone (zoneSpec, spec.embedded, storedFrames));
        content.groups.push_back (std::move (group));
    }

    InstrumentFileOffsets offsets;
    std::vector<uint8_t> bytes = encodeInstrumentFile (content, &offsets);

    // These patches run after encoding, so the declared counts disagree with the content that was
    // actually written. offsets.groups follows the order of spec.groups.
    if (spec.declaredImageSize)
        patchI32 (bytes, offsets.imageSize, *spec.declaredImageSize);
    if (spec.declaredStringCount)
        patchI32 (bytes, offsets.stringCount, *spec.declaredStringCount);
    if (spec.declaredGroupCount)
        patchI32 (bytes, offsets.groupCount, *spec.declaredGroupCount);
    for (size_t g = 0; g < spec.groups.size(); ++g)
        if (spec.groups[g].declaredZoneCount)
            patchI32 (bytes, offsets.groups[g].zoneCount, *spec.groups[g].declaredZoneCount);

    // A cut at or beyond the file size leaves the bytes whole. The returned offsets still describe
    // the uncut layout.
    if (spec.cutAtByte && *spec.cutAtByte < bytes.size())
        bytes.resize (*spec.cutAtByte);

    if (offsetsOut != nullptr)
        *offsetsOut = std::move (offsets);
    return bytes;
}

std::string writeBytesToFile (const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error ("cannot create " + path);
    // An empty vector skips fwrite but still creates an empty file. The close result is checked
    // too, because buffered bytes are flushed there.
    const size_t written = bytes.empty() ? 0 : std::fwrite (bytes.data(), 1, bytes.size(), file);
    const bool closed = std::fclose (file) == 0;
    if (written != bytes.size() || ! closed)
        throw std::runtime_error ("short write to " + path);
    return path;
}

std::string writeInstrumentFile (const std::string& path, const InstrumentSpec& spec)
{
    return writeBytesToFile (path, encodeInstrument (spec));
}

void patchI32 (std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    // Throws instead of writing past the end; offset 10 in a 13-byte vector fails because 14 > 13.
    if (offset + 4 > bytes.size())
        throw std::out_of_range ("patchI32 beyond the file");
    le::writeI32 (bytes.data() + offset, value);
}

void patchI64 (std::vector<uint8_t>& bytes, size_t offset, int64_t value)
{
    if (offset + 8 > bytes.size())
        throw std::out_of_range ("patchI64 beyond the file");
    le::writeI64 (bytes.data() + offset, value);
}
