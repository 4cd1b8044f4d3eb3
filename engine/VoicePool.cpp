/*
 * Owns every voice in one list, with the streaming voices mirrored in a second, non-owning list,
 * and answers each question by walking that list in index order. rebuild and clear are the only
 * calls that add or remove voices. allocate, findForNoteOff and the bulk calls change voices only
 * through MVoice methods. killAll ends by making each streaming voice drop its stream, so a zone
 * can be deleted afterwards.
 */
#include "engine/VoicePool.h"
#include "engine/MDSVoice.h"
#include "engine/MGroup.h"
#include "engine/MVoice.h"
#include "engine/MZone.h"
#include "engine/RelaxedAccess.h"

VoicePool::~VoicePool() { clear(); }

void VoicePool::rebuild (int count, bool streaming, const InstrumentSettings& engineSettings)
{
    // The old voices are killed and deleted before any new ones exist. A count of 0 or less leaves
    // an empty pool, for which allocate answers null.
    clear();
    voices.reserve ((size_t) count);
    if (streaming)
        streamVoices.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        if (streaming)
        {
            auto* voice = new MDSVoice();
            voice->allocateHalfBuffers (engineSettings);
            voices.push_back (voice);
            streamVoices.push_back (voice);
        }
        else
        {
            voices.push_back (new MVoice());
        }
    }
}

void VoicePool::clear()
{
    for (MVoice* voice : voices)
    {
        voice->kill();
        delete voice;
    }
    voices.clear();
    streamVoices.clear();
}

MVoice* VoicePool::at (int index) const noexcept
{
    return index >= 0 && index < (int) voices.size() ? voices[(size_t) index] : nullptr;
}

MVoice* VoicePool::allocate (VoiceMode mode) noexcept
{
    if (voices.empty())
        return nullptr;

    if (mode == VoiceMode::mono)
    {
        releaseActive (false, true);
    }
    else if (mode == VoiceMode::legato)
    {
        // Legato answers the first active voice in index order and steals it only if it is
        // releasing. With no voice active, it falls through to the free-voice search below.
        for (MVoice* voice : voices)
        {
            if (! voice->isActive())
                continue;
            if (voice->isReleasing())
                voice->steal();
            return voice;
        }
    }

    for (MVoice* voice : voices)
        if (! voice->isActive())
            return voice;

    // Every voice sounds: steal the oldest; ties go to the lowest index.
    MVoice* oldest = voices.front();
    // The strict comparison keeps the first minimum: for start times 5, 3, 3 it picks index 1.
    for (MVoice* voice : voices)
        if (voice->getStartTime() < oldest->getStartTime())
            oldest = voice;
    oldest->steal();
    return oldest;
}

MVoice* VoicePool::findForNoteOff (uint8_t key, uint8_t channel1to16, bool sustainPedalDown) noexcept
{
    for (MVoice* voice : voices)
    {
        if (voice->isActive() && ! voice->isReleasing())
        {
            const MZone* zone = voice->getZone();
            // One-shot zones are never released by a note-off, so their voices are skipped.
            if (zone == nullptr || loadRelaxed (zone->settings.loopMode) == toInt (LoopMode::oneShot))
                continue;
            if (voice->getNote() != key)
                continue;
            // A voice on channel 0 matches a note-off on any channel.
            if (voice->getChannel() != 0 && voice->getChannel() != channel1to16)
                continue;
            if (zone->group != nullptr && loadRelaxed (zone->group->settings.releaseTrigger) != 0)
                continue;

            // With the pedal down, each matching voice is marked sustained and the walk goes on,
            // so the call answers null.
            if (! sustainPedalDown)
                return voice;
            if (! voice->isSustained())
                voice->setSustained (true);
        }
        else if (voice->matchesPendingNote (key, channel1to16))
        {
            // Released before its stolen voice became free: the note never sounds.
            voice->clearPendingNote();
        }
    }
    return nullptr;
}

void VoicePool::releaseActive (bool onlySustained, bool fast) noexcept
{
    for (MVoice* voice : voices)
    {
        if (! voice->isActive() || (onlySustained && ! voice->isSustained()))
            continue;
        if (fast)
            voice->fastRelease();
        else
            voice->release();
    }
}

void VoicePool::chokeExclusiveGroup (int exclusiveGroup) noexcept
{
    // Group 0 means none, so zones with group 0 never choke one another.
    if (exclusiveGroup == 0)
        return;
    for (MVoice* voice : voices)
    {
        if (! voice->isActive())
            continue;
        const MZone* zone = voice->getZone();
        if (zone != nullptr && loadRelaxed (zone->settings.exclusiveGroup) == exclusiveGroup)
            voice->fastRelease();
    }
}

void VoicePool::killAll() noexcept
{
    for (MVoice* voice : voices)
        if (voice->isActive())
            voice->kill();

    // Zones are deleted after this: no pending refill may read them later.
    for (MDSVoice* voice : streamVoices)
        voice->dropStream();
}

void VoicePool::stopAllForZoneDeletion() noexcept
{
    // Waiting notes are dropped first so that none of them starts on a voice whose zone is about
    // to be deleted.
    for (MVoice* voice : voices)
        voice->clearPendingNote();
    killAll();
}
