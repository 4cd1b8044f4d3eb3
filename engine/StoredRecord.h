#pragma once

// The one reader and writer of the stored records (InstrumentSettings, GroupSettings,
// ZoneSettings). Each is stored exactly as laid out (LittleEndian.h refuses big-endian hosts)
// and asserts its size and offsets beside its struct, so conversion is a copy of sizeof (Record)
// bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Fails, leaving `out` unchanged, when fewer than sizeof (Record) bytes exist.
template <typename Record>
inline bool readStoredRecord (const uint8_t* bytes, size_t availableBytes, Record& out) noexcept
{
    static_assert (std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>);
    if (bytes == nullptr || availableBytes < sizeof (Record))
        return false;
    std::memcpy (&out, bytes, sizeof (Record));
    return true;
}

// Writes exactly sizeof (Record) bytes.
template <typename Record>
inline void writeStoredRecord (const Record& record, uint8_t* out) noexcept
{
    static_assert (std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>);
    std::memcpy (out, &record, sizeof (Record));
}
