// The numbers the VST2 header copy gives each name it corrects (cmake/PatchFstHeader.cmake),
// read through the very header the plug-in is compiled with. Hosts send and read these numbers
// on the wire: one wrong opcode and the wrapper never answers that call, one wrong pin flag and
// the host pairs the outputs differently. The expected numbers are the published VST 2.4 ones,
// typed here as plain numbers rather than taken from the patch script, so a slip in the script's
// table cannot agree with itself.

#include "pluginterfaces/vst2.x/aeffectx.h"

#include <gtest/gtest.h>

namespace
{
struct PublishedValue
{
    const char* name;
    long long actual;
    long long published;
};

#define TESSALY_ROW(name, published) { #name, static_cast<long long> (name), published }

const PublishedValue publishedValues[] = {
    // Pin flags
    TESSALY_ROW (kVstPinIsActive, 1),
    TESSALY_ROW (kVstPinIsStereo, 2),
    TESSALY_ROW (kVstPinUseSpeaker, 4),
    // Plug-in opcodes
    TESSALY_ROW (effSetBypass, 44),
    TESSALY_ROW (effGetTailSize, 52),
    TESSALY_ROW (effKeysRequired, 57),
    TESSALY_ROW (effGetNumMidiInputChannels, 78),
    TESSALY_ROW (effGetNumMidiOutputChannels, 79),
    // Host opcodes
    TESSALY_ROW (audioMasterIOChanged, 13),
    TESSALY_ROW (audioMasterVendorSpecific, 35),
    TESSALY_ROW (audioMasterUpdateDisplay, 42),
    // Speaker arrangements
    TESSALY_ROW (kSpeakerArrStereoSurround, 2),
    TESSALY_ROW (kSpeakerArrStereoCenter, 3),
    TESSALY_ROW (kSpeakerArrStereoSide, 4),
    TESSALY_ROW (kSpeakerArrStereoCLfe, 5),
    TESSALY_ROW (kSpeakerArr30Cine, 6),
    TESSALY_ROW (kSpeakerArr30Music, 7),
    TESSALY_ROW (kSpeakerArr31Cine, 8),
    TESSALY_ROW (kSpeakerArr31Music, 9),
    TESSALY_ROW (kSpeakerArr40Cine, 10),
    TESSALY_ROW (kSpeakerArr40Music, 11),
    TESSALY_ROW (kSpeakerArr41Cine, 12),
    TESSALY_ROW (kSpeakerArr41Music, 13),
    TESSALY_ROW (kSpeakerArr50, 14),
    TESSALY_ROW (kSpeakerArr51, 15),
    TESSALY_ROW (kSpeakerArr60Cine, 16),
    TESSALY_ROW (kSpeakerArr60Music, 17),
    TESSALY_ROW (kSpeakerArr61Cine, 18),
    TESSALY_ROW (kSpeakerArr61Music, 19),
    TESSALY_ROW (kSpeakerArr70Cine, 20),
    TESSALY_ROW (kSpeakerArr70Music, 21),
    TESSALY_ROW (kSpeakerArr71Cine, 22),
    TESSALY_ROW (kSpeakerArr71Music, 23),
    TESSALY_ROW (kSpeakerArr80Cine, 24),
    TESSALY_ROW (kSpeakerArr80Music, 25),
    TESSALY_ROW (kSpeakerArr81Cine, 26),
    TESSALY_ROW (kSpeakerArr81Music, 27),
    // Speakers
    TESSALY_ROW (kSpeakerC, 3),
    TESSALY_ROW (kSpeakerLfe, 4),
    TESSALY_ROW (kSpeakerLs, 5),
    TESSALY_ROW (kSpeakerRs, 6),
    TESSALY_ROW (kSpeakerLc, 7),
    TESSALY_ROW (kSpeakerRc, 8),
    TESSALY_ROW (kSpeakerS, 9),
    TESSALY_ROW (kSpeakerSl, 10),
    TESSALY_ROW (kSpeakerSr, 11),
    TESSALY_ROW (kSpeakerTm, 12),
    TESSALY_ROW (kSpeakerTfl, 13),
    TESSALY_ROW (kSpeakerTfc, 14),
    TESSALY_ROW (kSpeakerTfr, 15),
    TESSALY_ROW (kSpeakerTrl, 16),
    TESSALY_ROW (kSpeakerTrc, 17),
    TESSALY_ROW (kSpeakerTrr, 18),
    TESSALY_ROW (kSpeakerLfe2, 19),
    // SMPTE frame rates
    TESSALY_ROW (kVstSmpte24fps, 0),
    TESSALY_ROW (kVstSmpte25fps, 1),
    TESSALY_ROW (kVstSmpte2997fps, 2),
    TESSALY_ROW (kVstSmpte30fps, 3),
    TESSALY_ROW (kVstSmpte2997dfps, 4),
    TESSALY_ROW (kVstSmpte30dfps, 5),
    TESSALY_ROW (kVstSmpteFilm16mm, 6),
    TESSALY_ROW (kVstSmpteFilm35mm, 7),
    TESSALY_ROW (kVstSmpte239fps, 10),
    TESSALY_ROW (kVstSmpte249fps, 11),
    TESSALY_ROW (kVstSmpte599fps, 12),
    TESSALY_ROW (kVstSmpte60fps, 13),
    // Struct sizes of the published layouts: a pin ends in 48 reserved bytes after its short
    // label, and an arrangement holds eight speakers of 112 bytes inline after its two counts.
    TESSALY_ROW (sizeof (VstPinProperties), 128),
    TESSALY_ROW (sizeof (VstSpeakerArrangement), 8 + 8 * 112),
};

#undef TESSALY_ROW
} // namespace

TEST (PatchFstHeaderValuesTest, EveryCorrectedNameHasItsPublishedValue)
{
    for (const auto& row : publishedValues)
        EXPECT_EQ (row.actual, row.published) << row.name;
}
