#pragma once

// VoicePool owns the engine's voices: it builds them (streaming voices when the instrument
// streams, else plain ones), picks the voice for a new note by voice mode, stealing the oldest
// when every voice sounds, finds the voice a note-off releases, and releases, chokes or kills
// voices in bulk. It does not start, render or time notes, and it does not pause the engine:
// its owner pauses rendering around rebuild and clear, the only calls that change the lists.

#include "engine/InstrumentSettings.h"

#include <cstdint>
#include <vector>

class MVoice;
class MDSVoice;

class VoicePool
{
public:
    VoicePool() = default;
    ~VoicePool();

    VoicePool (const VoicePool&) = delete;
    VoicePool& operator= (const VoicePool&) = delete;

    // allocates: engine paused. Kills and deletes the voices, then makes count new ones: streaming
    // voices with half buffers for engineSettings when streaming, else plain ones.
    void rebuild (int count, bool streaming, const InstrumentSettings& engineSettings);
    // Engine paused: every voice killed and deleted; the pool is empty afterwards.
    void clear();

    int size() const noexcept { return (int) voices.size(); }
    MVoice* at (int index) const noexcept;  // null when out of range
    // In pool order; the streaming ones are all the voices or none.
    const std::vector<MVoice*>& all() const noexcept { return voices; }
    const std::vector<MDSVoice*>& streamingVoices() const noexcept { return streamVoices; }

    // audio thread: a voice for a new note. Mono fast-releases every sounding voice first; legato
    // answers the first active voice (stealing it if it is releasing); otherwise the first free
    // voice, or else the oldest by start time (ties to the lowest index), stolen. Null when empty.
    MVoice* allocate (VoiceMode mode) noexcept;
    // audio thread: the next voice a note-off for key on channel1to16 releases: active, not
    // releasing, not one-shot, not of a release-trigger group, and of that channel unless it
    // answers any. While the pedal is down it marks such voices sustained and answers none.
    // Notes waiting for a stolen voice with that key are cancelled on the way.
    MVoice* findForNoteOff (uint8_t key, uint8_t channel1to16, bool sustainPedalDown) noexcept;

    // Any thread: every active voice (onlySustained: every active sustained one) is released,
    // fast or normally.
    void releaseActive (bool onlySustained, bool fast) noexcept;
    // audio thread: fast-releases every active voice whose zone is of that exclusive group (0: none).
    void chokeExclusiveGroup (int exclusiveGroup) noexcept;
    // Not the audio thread, engine paused or its voices idle: MVoice::kill on every active voice,
    // then every streaming voice forgets its zone and pending refills, so that no later refill
    // reads a zone about to be deleted.
    void killAll() noexcept;
    // The same, after dropping the notes that wait for stolen voices rather than starting them.
    void stopAllForZoneDeletion() noexcept;

private:
    std::vector<MVoice*> voices;           // owning
    std::vector<MDSVoice*> streamVoices;   // the same objects when streaming, not owning
};
