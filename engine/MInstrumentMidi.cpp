// The MIDI half of MInstrument: the queue, sample-accurate dispatch, group activation,
// controllers and the note dispatch into zones and voices.

#include "engine/MInstrument.h"

#include "engine/EngineMath.h"
#include "engine/MGroup.h"
#include "engine/MVoice.h"
#include "engine/MZone.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace
{
// A note-on counts as one only with a velocity above zero.
bool isNoteOn (const MMidiEvent& e) { return e.type() == MidiStatus::noteOn && e.data2 > 0; }
// A note-on with velocity 0 is treated as a note-off, so both forms of release reach the same
// paths in dispatchMidiEvent.
bool isNoteOff (const MMidiEvent& e)
{
    return e.type() == MidiStatus::noteOff || (e.type() == MidiStatus::noteOn && e.data2 == 0);
}
} // namespace

// ---- Queue ---------------------------------------------------------------------------------

void MInstrument::enqueueMidi (int statusType, int channel, int data1, int data2, int sampleOffset)
{
    // An offset of -1 asks for the event to be placed from the clock rather than by the caller.
    if (sampleOffset == -1)
    {
        // Milliseconds divided by the rate in hertz: 0 unless the last block began more than
        // sampleRate milliseconds ago, so the event plays at the start of the next block.
        const double blocks = (millisecondsSinceStart() - midiQueue.lastBlockStartMs()) / (double) getSampleRate();
        // The double is clamped before the cast, because converting a value outside the int range
        // is undefined. Inside the range the cast truncates, so 0.9 blocks gives offset 0.
        sampleOffset = blocks >= (double) INT_MAX ? INT_MAX : blocks <= (double) INT_MIN ? INT_MIN : (int) blocks;
    }

    // Data bytes index 128-entry tables; a malformed byte above 127 keeps its low seven bits.
    const MMidiEvent event { (uint8_t) ((statusType & 0xF0) | (channel & 0x0F)),
                             (uint8_t) (data1 & 0x7F),
                             (uint8_t) (data2 & 0x7F),
                             (int32_t) sampleOffset };

    // Nothing is dispatched here. The event waits in the queue until processMidiAt reaches its
    // offset.
    midiQueue.push (event);
}

// bytes must point to at least three bytes. The status byte is split into type and channel, and
// enqueueMidi masks them again.
void MInstrument::enqueueMidiBytes (const uint8_t* bytes, int sampleOffset)
{
    if (bytes == nullptr)
        return;
    enqueueMidi (bytes[0] & 0xF0, bytes[0] & 0x0F, bytes[1], bytes[2], sampleOffset);
}

std::vector<MMidiEvent> MInstrument::getQueuedMidiForTesting() const { return midiQueue.queuedCopy(); }

// Sample 0 starts a new block in the queue. Every event that takeDue reports as due at this index
// is then dispatched in turn.
void MInstrument::processMidiAt (int sampleIndex, bool flush)
{
    if (sampleIndex == 0)
        midiQueue.beginBlock();

    MMidiEvent event;
    while (midiQueue.takeDue (sampleIndex, flush, event))
        dispatchMidiEvent (event);
}

// The queue answers from the offsets of the events it holds, so the renderer can split a block at
// each one.
int MInstrument::nextMidiSample (int sample, int numSamples) const { return midiQueue.nextDueSample (sample, numSamples); }

// ---- Dispatch ------------------------------------------------------------------------------

void MInstrument::dispatchMidiEvent (const MMidiEvent& event)
{
    // Activation runs first, so a key-switch note already selects the groups that play it.
    // Controller and program changes in this same event have not been stored yet, so they only act
    // on activation from the next event on.
    updateGroupActivation (event);

    const uint8_t key = event.data1;
    const bool noteOn = isNoteOn (event);
    const bool noteOff = isNoteOff (event);

    if (noteOn || noteOff)
    {
        // Only groups in the active list take part, in the order collectInOrder builds from
        // groups.
        const int activeCount = activeGroups.collectInOrder (groups);
        for (int g = 0; g < activeCount; ++g)
        {
            MGroup* group = activeGroups.orderedAt (g);
            // A release-trigger group sounds on note-off instead of note-on.
            const bool releaseTrigger = loadRelaxed (group->settings.releaseTrigger) != 0;

            if (noteOn)
            {
                if (! releaseTrigger)
                    noteOnForGroup (group, event);
                // Velocity and time are stored per key inside the group loop. With no active group
                // they are not updated at all.
                lastVelocity[key] = event.data2;
                noteOnTimeMs[key] = millisecondsSinceStart();
            }
            else if (releaseTrigger && ! sustainPedal)
            {
                // The release voice's velocity falls linearly with the time the key was held.
                const double held = lastVelocity[key] != 0 ? lastVelocity[key] : 127;
                const double decayMs = loadRelaxed (group->settings.releaseTriggerDecayMs);
                // Worked example: held velocity 100, decay 1000 ms and 250 ms elapsed give
                // trunc(0.75 × 100) = 75. At 1000 ms or more the velocity is 0. A key with no
                // stored velocity counts as 127.
                double velocity = held;
                if (decayMs > 0.0)
                {
                    const double elapsedMs = millisecondsSinceStart() - noteOnTimeMs[key];
                    velocity = decayMs > elapsedMs ? std::trunc ((1.0 - elapsedMs / decayMs) * held) : 0.0;
                }
                MMidiEvent releaseEvent = event;
                releaseEvent.data2 = (uint8_t) std::clamp (velocity, 0.0, 127.0);
                // noteOnForGroup reads only data1 and data2, so the note-off event serves as the
                // trigger once its velocity is replaced.
                noteOnForGroup (group, releaseEvent);
            }
        }
    }

    switch (event.type())
    {
        case MidiStatus::noteOff:
        case MidiStatus::noteOn:
            // This includes a note-on with velocity 0, whose case shares this branch.
            if (noteOff)
            {
                // Each call releases one voice (releasing voices are skipped), so the pool size
                // bounds the walk.
                for (int n = 0; n < voicePool.size(); ++n)
                {
                    // Voices carry channel + 1 (1 to 16), with 0 meaning any channel, so the
                    // 0-based MIDI channel is shifted to match.
                    MVoice* voice = findVoiceForNoteOff (key, (uint8_t) (event.channel() + 1));
                    if (voice == nullptr)
                        break;
                    voice->release();
                }
            }
            break;

        case MidiStatus::polyPressure:
            // With aftertouch as the modulation source, pressure 0 to 127 maps linearly to an LFO
            // depth of 0 to 1.
            if (loadRelaxed (settings.modSource) == toInt (ModSource::afterTouch))
                storeRelaxed (settings.lfoDepth, (float) event.data2 / 127.0f);
            break;

        case MidiStatus::controller:
            // The value is kept for controller-mode activation as well as passed on to
            // handleController.
            controllerValues[event.data1] = event.data2;
            handleController (event.data1, event.data2);
            break;

        case MidiStatus::programChange:
            // program is read by program-mode activation on later events.
            program = event.data1;
            break;

        case MidiStatus::pitchBend:
        {
            // Data2 is the high seven bits and data1 the low seven. 8192 is the centre, 0 gives -1
            // and 16383 just under +1. With a bend range of 2, the value 12288 gives position 0.5,
            // which is one semitone.
            const int value = event.data2 * 128 + event.data1;
            const float position = value == 8192 ? 0.0f : (float) value / 8192.0f - 1.0f;
            pitchRatioTarget.store (semitonesToRatio ((float) loadRelaxed (bendRange) * position),
                                    std::memory_order_relaxed);
            break;
        }

        default:
            break;
    }
}

void MInstrument::handleController (uint8_t number, uint8_t value)
{
    const float v = (float) value;

    // The envelope scales act on every group, active or not.
    auto setGroupScale = [this] (float GroupSettings::*field, float scale)
    {
        // Each group is recalculated after its scale changes. applySettings then runs once, after
        // all groups.
        for (MGroup* group : groups)
        {
            storeRelaxed (group->settings.*field, scale);
            group->recalculate();
        }
        applySettings();
    };

    switch (number)
    {
        case MidiController::modWheel:
            if (loadRelaxed (settings.modSource) == toInt (ModSource::modWheel))
                storeRelaxed (settings.lfoDepth, v / 127.0f);
            break;

        case MidiController::dataEntry:
            // A value of 0 is ignored, so this controller never sets the bend range to zero.
            if (value != 0)
                storeRelaxed (bendRange, (int) value);
            break;

        case MidiController::volume:
            // Value 127 gives 0 dB, 0 gives -60 dB, and 64 gives about -29.8 dB.
            storeRelaxed (settings.volumeDb, -60.0f * (127.0f - v) / 127.0f);
            applySettings();
            break;

        case MidiController::balance:
        case MidiController::pan:
            // Balance and pan share one setting: 0 gives -1, 64 gives centre, 127 gives about
            // 0.98.
            storeRelaxed (settings.pan, (v - 64.0f) / 64.0f);
            applySettings();
            break;

        case MidiController::expression: // until the next applySettings, which restores the volume's gain
            // Value 127 gives unity gain and 0 gives -30 dB. The target is written directly,
            // without changing volumeDb.
            masterGainTarget = exactDecibelsToGain (-30.0f * (127.0f - v) / 127.0f);
            break;

        case MidiController::sustainPedal:
            // Values 64 and above press the pedal. Pressing it releases nothing; only lifting it
            // calls releaseActiveVoices.
            if (value >= 64)
            {
                sustainPedal = true;
            }
            else
            {
                sustainPedal = false;
                releaseActiveVoices (true, false);
            }
            break;

        // Dividing by 63.5 maps 0 to 127 onto a scale of 0 to 2, with about 1 near the middle. The
        // sustain scale uses the same range.
        case MidiController::releaseTime: setGroupScale (&GroupSettings::releaseScale, v / 63.5f); break;
        case MidiController::attackTime: setGroupScale (&GroupSettings::attackScale, v / 63.5f); break;
        case MidiController::decayTime: setGroupScale (&GroupSettings::decayScale, v / 63.5f); break;
        case MidiController::sustainLevel: setGroupScale (&GroupSettings::sustainScale, 2.0f * v / 127.0f); break;

        case MidiController::brightness:
            // The fifth power gives a steep curve: 127 gives 1, while 64 gives only about 0.032.
            storeRelaxed (settings.filterCutoff, std::pow (v / 127.0f, 5.0f));
            applySettings();
            break;

        case MidiController::effectDepth:
            storeRelaxed (settings.effectDepth, v / 127.0f);
            applySettings();
            break;

        case MidiController::allSoundOff:
        case MidiController::allNotesOff:
            // All sound off and all notes off are handled alike.
            releaseActiveVoices (false, true);
            break;

        case MidiController::resetAll:
            // The reset is not applied at once. resetControllers queues zero values, which take
            // effect when they are dispatched.
            resetControllers();
            break;

        default:
            break;
    }
}

// ---- Group activation ----------------------------------------------------------------------

void MInstrument::updateGroupActivation (const MMidiEvent& event)
{
    const int channel = event.channel();
    const bool anyNoteOn = event.type() == MidiStatus::noteOn; // velocity 0 included
    bool keySwitchSeen = false;

    // Groups beyond the size of the active list are neither activated nor deactivated here.
    const int count = std::min ((int) groups.size(), activeGroups.size());
    for (int i = 0; i < count; ++i)
    {
        const GroupSettings& s = groups[(size_t) i]->settings;

        // A disabled group is taken out of the active list whatever its mode.
        if (loadRelaxed (s.disabled) != 0)
        {
            deactivateGroupAt (i);
            continue;
        }

        switch (loadRelaxed (s.activationMode))
        {
            case toInt (GroupActivation::always):
                activateGroupAt (i);
                break;

            case toInt (GroupActivation::channel):
                // The stored activation channel is compared with the 0-based channel of the event.
                if (channel == loadRelaxed (s.activationChannel))
                    activateGroupAt (i);
                else
                    deactivateGroupAt (i);
                break;

            case toInt (GroupActivation::note):
                if (anyNoteOn && (int) event.data1 == loadRelaxed (s.activationNote))
                {
                    // The first matching key switch clears the active list once. Every later group
                    // with the same note is then added, so several groups can switch in together.
                    if (! keySwitchSeen)
                    {
                        deactivateAllGroups();
                        keySwitchSeen = true;
                    }
                    activateGroupAt (i);
                }
                break;

            case toInt (GroupActivation::controller):
            {
                // A controller number outside 0-127 (a damaged record) never matches.
                const int32_t number = loadRelaxed (s.activationController);
                bool inRange = false;
                if (number >= 0 && number < 128)
                {
                    const int value = controllerValues[number];
                    // Both bounds are inclusive, and the value is the last one stored for that
                    // controller.
                    inRange = loadRelaxed (s.activationControllerLow) <= value
                              && value <= loadRelaxed (s.activationControllerHigh);
                }
                if (inRange)
                    activateGroupAt (i);
                else
                    deactivateGroupAt (i);
                break;
            }

            case toInt (GroupActivation::program):
                if ((int) program == loadRelaxed (s.activationProgram))
                    activateGroupAt (i);
                else
                    deactivateGroupAt (i);
                break;

            default: // Manual, and unknown modes: unchanged
                break;
        }
    }
}

// ---- Notes ---------------------------------------------------------------------------------

void MInstrument::noteOnForGroup (MGroup* group, const MMidiEvent& event)
{
    if (group == nullptr)
        return;

    const GroupSettings& gs = group->settings;
    const uint8_t key = event.data1;

    // A Channel-mode group tags its voices with its channel + 1; 0 answers any channel.
    const uint8_t voiceChannel = loadRelaxed (gs.activationMode) == toInt (GroupActivation::channel)
                                     ? (uint8_t) (loadRelaxed (gs.activationChannel) + 1)
                                     : (uint8_t) 0;

    const int32_t fixedVelocity = loadRelaxed (settings.fixedVelocity);
    // A fixed velocity from 1 to 127 overrides the played one. Zero or any other value leaves the
    // played velocity in place.
    const uint8_t velocity = fixedVelocity >= 1 && fixedVelocity <= 127 ? (uint8_t) fixedVelocity : event.data2;

    auto startZone = [&] (MZone* zone)
    {
        // Voices in the zone's exclusive group are choked before a new voice is allocated for it.
        chokeExclusiveGroup (loadRelaxed (zone->settings.exclusiveGroup));
        if (MVoice* voice = allocateVoice())
        {
            voice->setStartTime (millisecondsSinceStart());
            voice->start (zone, key, velocity, voiceChannel, noteStart); // a pending steal keeps the note waiting
        }
        // lastNote is updated even when the pool gives no voice.
        noteStart.lastNote = key;
    };

    // Zone choice uses the played velocity, not the fixed one.
    if (loadRelaxed (gs.zoneSelection) == toInt (ZoneSelection::stack))
    {
        // A cell holds each zone at most once, so the zone count bounds the walk.
        for (int n = 0; n <= group->getNumZones(); ++n)
        {
            // Each call returns the next zone stacked on this key and velocity. A null result ends
            // the walk.
            MZone* zone = group->nextStackedZone (key, event.data2);
            if (zone == nullptr)
                break;
            startZone (zone);
        }
    }
    else if (MZone* zone = group->pickZone (key, event.data2))
    {
        startZone (zone);
    }

    // With velocity as the modulation source, the LFO depth follows the velocity curve of the
    // played velocity.
    if (loadRelaxed (settings.modSource) == toInt (ModSource::velocity))
        storeRelaxed (settings.lfoDepth, velocityCurveValue (loadRelaxed (settings.velocityCurve), event.data2));
}

void MInstrument::chokeExclusiveGroup (int exclusiveGroup) { voicePool.chokeExclusiveGroup (exclusiveGroup); }

MVoice* MInstrument::allocateVoice() { return voicePool.allocate ((VoiceMode) loadRelaxed (settings.voiceMode)); }

MVoice* MInstrument::findVoiceForNoteOff (uint8_t key, uint8_t channel1to16)
{
    // The pedal state is passed to the pool, which decides which voice answers the note-off.
    return voicePool.findForNoteOff (key, channel1to16, sustainPedal);
}

void MInstrument::resetControllers()
{
    // Volume, pan, expression, sound controllers, effect depth and the reset itself keep their
    // values; everything else (pedal, wheel, all-notes-off...) goes back to 0 at the next block.
    // 40 and 43 (the low bytes of balance and expression) and 89 are kept as well, although the
    // engine answers none of them.
    static constexpr std::array<bool, 128> kKept = []
    {
        using namespace MidiController;
        // The table is built once at compile time; numbers left false are the ones reset.
        std::array<bool, 128> kept {};
        for (int number : { dataEntry, volume, balance, pan, expression, 40, 43, releaseTime, attackTime,
                            brightness, decayTime, sustainLevel, 89, effectDepth, resetAll })
            kept[(size_t) number] = true;
        return kept;
    }();
    // Each reset goes through the queue on channel 0, so it is stored and handled like any
    // controller event. For example, the sustain pedal's 0 lifts the pedal and releases its
    // voices.
    for (int number = 0; number < 128; ++number)
        if (! kKept[(size_t) number])
            enqueueMidi (MidiStatus::controller, 0, number, 0, -1);
}
