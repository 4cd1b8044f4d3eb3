#pragma once

// EmbeddedSampleHeader is the 24-byte record stored in an instrument file directly before a
// sample kept inside that file. The interleaved frames follow it immediately, as int16 (2 bytes
// per sample) or float32 (4 bytes), already in the form the instrument plays. Stored
// little-endian; decoded and encoded only by the two functions below.

#include "engine/LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct EmbeddedSampleHeader
{
    int32_t bytesPerSample = 0; // 2: int16 samples, 4: float32 samples
    int32_t sampleRate = 0;     // frames per second
    int32_t numChannels = 0;    // 1 or 2
    uint8_t reserved[4] = {};   // not read
    int64_t numFrames = 0;
};

constexpr size_t kEmbeddedSampleHeaderBytes = 24;

static_assert (sizeof (EmbeddedSampleHeader) == kEmbeddedSampleHeaderBytes);
static_assert (offsetof (EmbeddedSampleHeader, bytesPerSample) == 0);
static_assert (offsetof (EmbeddedSampleHeader, sampleRate) == 4);
static_assert (offsetof (EmbeddedSampleHeader, numChannels) == 8);
static_assert (offsetof (EmbeddedSampleHeader, reserved) == 12);
static_assert (offsetof (EmbeddedSampleHeader, numFrames) == 16);
static_assert (std::is_trivially_copyable_v<EmbeddedSampleHeader>);
static_assert (std::is_standard_layout_v<EmbeddedSampleHeader>);

inline EmbeddedSampleHeader decodeEmbeddedSampleHeader (const uint8_t (&bytes)[kEmbeddedSampleHeaderBytes])
{
    EmbeddedSampleHeader header;
    header.bytesPerSample = le::readI32 (bytes + offsetof (EmbeddedSampleHeader, bytesPerSample));
    header.sampleRate = le::readI32 (bytes + offsetof (EmbeddedSampleHeader, sampleRate));
    header.numChannels = le::readI32 (bytes + offsetof (EmbeddedSampleHeader, numChannels));
    for (size_t i = 0; i < sizeof (header.reserved); ++i)
        header.reserved[i] = bytes[offsetof (EmbeddedSampleHeader, reserved) + i];
    header.numFrames = le::readI64 (bytes + offsetof (EmbeddedSampleHeader, numFrames));
    return header;
}

inline void encodeEmbeddedSampleHeader (const EmbeddedSampleHeader& header, uint8_t (&bytes)[kEmbeddedSampleHeaderBytes])
{
    le::writeI32 (bytes + offsetof (EmbeddedSampleHeader, bytesPerSample), header.bytesPerSample);
    le::writeI32 (bytes + offsetof (EmbeddedSampleHeader, sampleRate), header.sampleRate);
    le::writeI32 (bytes + offsetof (EmbeddedSampleHeader, numChannels), header.numChannels);
    for (size_t i = 0; i < sizeof (header.reserved); ++i)
        bytes[offsetof (EmbeddedSampleHeader, reserved) + i] = header.reserved[i];
    le::writeI64 (bytes + offsetof (EmbeddedSampleHeader, numFrames), header.numFrames);
}

// A header the sample reader can play: int16 or float32 samples, mono or stereo, a positive
// sample rate and a frame count that is not negative. Anything else is a damaged record.
inline bool isPlayableEmbeddedSampleHeader (const EmbeddedSampleHeader& header)
{
    return (header.bytesPerSample == 2 || header.bytesPerSample == 4)
        && (header.numChannels == 1 || header.numChannels == 2)
        && header.sampleRate > 0
        && header.numFrames >= 0;
}
