#pragma once

// The one place where stored bytes become numbers and back. Every stored record (instrument
// files, WAV chunks, the plug-in state) is little-endian; these helpers assemble values byte by
// byte so they are correct on any host byte order and never read misaligned memory.

#include <cstdint>
#include <cstring>

namespace le
{
inline uint16_t readU16 (const uint8_t* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
inline uint32_t readU32 (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}
inline uint64_t readU64 (const uint8_t* p) { return (uint64_t) readU32 (p) | ((uint64_t) readU32 (p + 4) << 32); }
inline int16_t readI16 (const uint8_t* p) { return (int16_t) readU16 (p); }
inline int32_t readI32 (const uint8_t* p) { return (int32_t) readU32 (p); }
inline int64_t readI64 (const uint8_t* p) { return (int64_t) readU64 (p); }
inline float readF32 (const uint8_t* p)
{
    const uint32_t bits = readU32 (p);
    float f;
    std::memcpy (&f, &bits, 4);
    return f;
}

inline void writeU16 (uint8_t* p, uint16_t v) { p[0] = (uint8_t) v; p[1] = (uint8_t) (v >> 8); }
inline void writeU32 (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) v; p[1] = (uint8_t) (v >> 8); p[2] = (uint8_t) (v >> 16); p[3] = (uint8_t) (v >> 24);
}
inline void writeU64 (uint8_t* p, uint64_t v) { writeU32 (p, (uint32_t) v); writeU32 (p + 4, (uint32_t) (v >> 32)); }
inline void writeI32 (uint8_t* p, int32_t v) { writeU32 (p, (uint32_t) v); }
inline void writeI64 (uint8_t* p, int64_t v) { writeU64 (p, (uint64_t) v); }
inline void writeF32 (uint8_t* p, float f)
{
    uint32_t bits;
    std::memcpy (&bits, &f, 4);
    writeU32 (p, bits);
}

// Records are laid out exactly as stored; on a little-endian host copying the bytes is the
// conversion. The build refuses big-endian hosts rather than silently mis-reading files.
static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored records are little-endian");
} // namespace le
