#pragma once

// ActiveGroupList is the engine's list of active groups: one atomic activation stamp per entry
// of the engine's group list (0: inactive; otherwise a number from a rising counter taken when
// the group was activated). Activation, deactivation and membership tests from any thread are
// single atomic operations that cannot lose each other's updates, and "activation order" is the
// order of the stamps. It keeps each group's GroupSettings::active flag in agreement with its
// stamp. It does not own the groups, and it resizes only while the engine is paused.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MGroup;

class ActiveGroupList
{
public:
    // allocates: engine paused. The stamps of the first min(old, new) entries are kept; the
    // ordered view's storage is sized for groupCount, so the audio thread never grows it.
    void resize (int groupCount);
    int size() const noexcept { return count; }

    // Any thread. True when this call changed the entry (and then it made flag agree).
    bool activate (int index, int32_t& activeFlag) noexcept;
    bool deactivate (int index, int32_t& activeFlag) noexcept;
    bool isActive (int index) const noexcept;
    int countActive() const noexcept;

    // audio thread: the active ones of groups (the engine's list, same indices) in activation
    // order, into storage sized by resize; returns how many.
    int collectInOrder (const std::vector<MGroup*>& groups) noexcept;
    MGroup* orderedAt (int position) const noexcept { return ordered[(size_t) position]; }

    // allocates: the same, as a new list (not for the audio thread).
    std::vector<MGroup*> activeInOrder (const std::vector<MGroup*>& groups) const;

private:
    // Makes the flag agree with the entry's stamp, also against concurrent writers.
    void syncFlag (int index, int32_t& activeFlag) const noexcept;

    std::unique_ptr<std::atomic<uint64_t>[]> stamps;
    size_t capacity = 0;  // entries allocated, at least count; grown geometrically
    int count = 0;
    std::atomic<uint64_t> nextStamp { 1 };
    std::vector<MGroup*> ordered;  // audio thread
    std::vector<uint64_t> orderedStamps;
};
