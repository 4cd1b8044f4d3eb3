#pragma once

// Whole-value access to fields that several threads share in place: the settings records'
// fields and a few engine scalars. Each access is a relaxed atomic operation on the field, so a
// reader sees an old or a new value, never a torn one; on the platforms we build for a single
// field compiles to a plain load or store. Ordering between fields is not promised: a change
// that must be seen whole is published separately (MInstrument::applySettings).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

template <typename T>
inline T loadRelaxed (const T& field) noexcept
{
    static_assert (std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T> (const_cast<T&> (field)).load (std::memory_order_relaxed);
}

template <typename T, typename V>
inline void storeRelaxed (T& field, V value) noexcept
{
    static_assert (std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
    std::atomic_ref<T> (field).store ((T) value, std::memory_order_relaxed);
}

// Copies a whole record of 32-bit words one relaxed word at a time, so that a record another
// thread writes a field of meanwhile is copied without a data race (each word old or new).
template <typename Record>
inline void copyRecordRelaxed (Record& target, const Record& source) noexcept
{
    static_assert (std::is_trivially_copyable_v<Record>);
    static_assert (sizeof (Record) % sizeof (uint32_t) == 0 && alignof (Record) >= alignof (uint32_t));

    // The words alias the record's fields; may_alias keeps the optimiser from assuming otherwise.
    using Word = uint32_t __attribute__ ((may_alias));
    auto* to = reinterpret_cast<Word*> (&target);
    const auto* from = reinterpret_cast<const Word*> (&source);
    for (size_t i = 0; i < sizeof (Record) / sizeof (uint32_t); ++i)
        __atomic_store_n (to + i, __atomic_load_n (from + i, __ATOMIC_RELAXED), __ATOMIC_RELAXED);
}
