#pragma once

// Instrument files for tests, well-formed or deliberately damaged. Describe the instrument as an
// InstrumentSpec (groups of zones, each naming a WAV file or carrying its sample) and write it:
//
//     InstrumentSpec spec;                                   // playable defaults throughout
//     spec.groups.push_back (InstrumentGroupSpec ("Keys", { plainZone ("a.wav", 64) }));
//     writeInstrumentFile (folder.pathOf ("keys.tvq"), spec);
//
//     InstrumentSpec embedded;
//     embedded.embedded = true;
//     embedded.groups.push_back (InstrumentGroupSpec ("Pad",
//         { embeddedZone ("s1", EmbeddedSample::int16 ({ 1, 2, 3 })),
//           sharedZone ("s1") }));                          // plays the frames of zone 0
//
// Defaults are playable: keys and velocities 0-127, release 100 ms, the end and loop end at the
// sample's last frame, every group stored active, and instrument settings with their pending
// copies (buffer frames, sample format, streaming, voice count) equal to the active ones: by
// default samples in memory as int16, 32 voices, 44100-frame buffers. Float samples need
// settings whose use16BitNext is 0 (SampleFormat::float32); streaming ones Streaming::on.
//
// Damage: override the tag, version or any count (declared* fields), give an embedded sample a
// header that disagrees with its frames, cut the file at byte k (cutAtByte), or patch any field
// afterwards at the positions encodeInstrument reports.

#include "engine/InstrumentFileEncoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class Streaming { off, on };
enum class SampleFormat { int16, float32 };

// Frames stored inside an embedded instrument, interleaved, with the header written before them.
struct EmbeddedSample
{
    static EmbeddedSample int16 (std::vector<int16_t> interleaved, int numChannels = 1, int sampleRate = 44100);
    static EmbeddedSample float32 (std::vector<float> interleaved, int numChannels = 1, int sampleRate = 44100);

    uint64_t numFrames() const;

    SampleFormat format = SampleFormat::int16;
    int numChannels = 1;
    int sampleRate = 44100;
    std::vector<int16_t> int16Frames;
    std::vector<float> floatFrames;

    // Header fields as stored, when they must disagree with the frames (damaged files).
    std::optional<int32_t> declaredBytesPerSample, declaredSampleRate, declaredChannels;
    std::optional<int64_t> declaredFrames;
};

constexpr uint64_t kToLastFrame = ~(uint64_t) 0;

// Keys and velocities 0-127 (velocityHigh is stored before velocityLow), root key, release
// 100 ms, start 0, end and loop end at the last frame (kToLastFrame when sampleFrames is 0).
ZoneSettings playableZoneSettings (uint64_t sampleFrames = 0, int rootKey = 60);
// The new-group defaults, stored active.
GroupSettings playableGroupSettings();
// The engine's defaults with streaming, sample format and a voice count chosen here, each
// active value equal to its pending copy.
InstrumentSettings playableInstrumentSettings (Streaming streaming = Streaming::off,
                                               SampleFormat format = SampleFormat::int16,
                                               int voiceCount = 32, int bufferFrames = 44100);

struct InstrumentZoneSpec
{
    std::string sampleName;
    // kToLastFrame in endFrame or loopEndFrame is written as the sample's last frame when the
    // writer knows the frames (embedded samples); otherwise it stays and the loader clamps it
    // to the last frame.
    ZoneSettings settings = playableZoneSettings();
    // Embedded files: the sample stored at this entry. Without one, the entry stores nothing and
    // the loader plays the sample stored under the same name before it.
    std::optional<EmbeddedSample> sample;
};

struct InstrumentGroupSpec
{
    explicit InstrumentGroupSpec (std::string groupName = "Group", std::vector<InstrumentZoneSpec> groupZones = {},
                                  GroupSettings groupSettings = playableGroupSettings())
        : name (std::move (groupName)), settings (groupSettings), zones (std::move (groupZones))
    {
    }

    std::string name;
    GroupSettings settings;
    std::vector<InstrumentZoneSpec> zones;
    std::optional<int32_t> declaredZoneCount;
};

// A zone that names a WAV file (sampleFrames 0: end frame left to the loader's clamp).
InstrumentZoneSpec plainZone (const std::string& sampleName, uint64_t sampleFrames = 0, int rootKey = 60);
// A zone of an embedded file that stores its sample.
InstrumentZoneSpec embeddedZone (const std::string& sampleName, EmbeddedSample sample, int rootKey = 60);
// A zone of an embedded file that plays the sample stored earlier under sampleName.
InstrumentZoneSpec sharedZone (const std::string& sampleName, int rootKey = 60);

struct InstrumentSpec
{
    bool embedded = false;
    std::string name = "Test Instrument";
    std::string author = "Tessaly Tests";
    InstrumentSettings settings = playableInstrumentSettings();
    std::string info;
    std::vector<uint8_t> image;          // background image bytes; empty = none
    std::string layout = "<Player/>";
    std::vector<std::string> passedOverStrings;
    std::vector<InstrumentGroupSpec> groups;

    // Damage.
    std::string tag = "TVQ ";           // padded with zeros or cut to four bytes
    int32_t version = kMinimumInstrumentFileVersion;
    std::optional<int32_t> declaredImageSize, declaredStringCount, declaredGroupCount;
    std::optional<size_t> cutAtByte;     // keep only the first k bytes
};

// An instrument named "Loop" whose one zone loops sampleName over every key, so a held note
// sounds until it is released.
InstrumentSpec heldNoteInstrument (const std::string& sampleName, uint64_t sampleFrames, const std::string& layout);

// allocates: the file's bytes; offsets (optional) receive where each field landed
std::vector<uint8_t> encodeInstrument (const InstrumentSpec& spec, InstrumentFileOffsets* offsets = nullptr);

// Writes the file and returns its path; throws std::runtime_error when it cannot.
std::string writeInstrumentFile (const std::string& path, const InstrumentSpec& spec);
std::string writeBytesToFile (const std::string& path, const std::vector<uint8_t>& bytes);

// Little-endian patches of a written image, for damage at arbitrary fields.
void patchI32 (std::vector<uint8_t>& bytes, size_t offset, int32_t value);
void patchI64 (std::vector<uint8_t>& bytes, size_t offset, int64_t value);
