#pragma once

// The fixed facts of the instrument file ("*.tvq"), shared by its reader (CheckedInstrumentFile.cpp)
// and its encoder (InstrumentFileEncoder.h). All numbers are little-endian; nothing is aligned
// or padded. The file, field by field:
//
//   tag            4 bytes  "TVQ "
//   version        int32    at least kMinimumInstrumentFileVersion
//   embedded       uint8    nonzero: samples are stored in this file
//   name, author   strings  (zero-terminated, at most kInstrumentFileStringLimit bytes)
//   settings       InstrumentSettings, raw
//   info           string
//   imageSize      int32    0 = no background image
//   image          imageSize bytes
//   layout         string   (at most kLayoutTextLimit bytes)
//   stringCount    int32    followed by that many strings, which the reader passes over
//   groupCount     int32    followed by the groups:
//     name         string
//     settings     GroupSettings, raw
//     zoneCount    int32    followed by the zones:
//       sampleName string
//       sample     embedded files only, at the first zone of each non-empty name (and at every
//                  zone with an empty name): EmbeddedSampleHeader, then the interleaved frames
//       settings   ZoneSettings, raw
//
// A negative count means none.

#include <cstddef>
#include <cstdint>

constexpr char kInstrumentFileTag[4] = { 'T', 'V', 'Q', ' ' };
constexpr size_t kInstrumentFileTagBytes = 4;
constexpr int32_t kMinimumInstrumentFileVersion = 200;

// Limits of the zero-terminated strings, terminator included: a longer string is cut to its
// first limit bytes and the next field starts right after them.
constexpr int kInstrumentFileStringLimit = 1024;
constexpr int kLayoutTextLimit = 52428800; // 50 MiB

// A file's pending engine values are used only within these bounds; anything else (only a
// damaged file holds it) is replaced by the engine's default. Every streaming voice allocates
// two half buffers of bufferFrames stereo frames and every streaming zone a preload of that
// length, so the ceiling keeps a damaged value from allocating gigabytes.
constexpr int32_t kMinLoadedBufferFrames = 2;
constexpr int32_t kMaxLoadedBufferFrames = 131072; // about 3 s at 44.1 kHz
constexpr int32_t kDefaultBufferFrames = 44100;
constexpr int32_t kMinLoadedVoiceCount = 1;
constexpr int32_t kMaxLoadedVoiceCount = 256;
constexpr int32_t kDefaultVoiceCount = 32;

// Failed missing-sample questions after which one load asks no more.
constexpr int kMaxFailedSampleLocates = 3;
