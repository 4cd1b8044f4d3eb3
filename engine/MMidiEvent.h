#pragma once

// MMidiEvent is one queued MIDI message with the sample of the block at which the engine
// dispatches it. In memory only; never stored.

#include <cstdint>

struct MMidiEvent
{
    uint8_t status;       // message type in the high four bits, channel 0-15 in the low four
    uint8_t data1;        // key, controller, program, or the low 7 bits of a pitch bend (0-127)
    uint8_t data2;        // velocity, value, pressure, or the high 7 bits of a pitch bend (0-127)
    int32_t sampleOffset; // sample index within the block

    uint8_t type() const noexcept { return (uint8_t) (status & 0xF0); }
    uint8_t channel() const noexcept { return (uint8_t) (status & 0x0F); }
};

// Message types as they stand in the high four bits of MMidiEvent::status.
namespace MidiStatus
{
constexpr int noteOff = 0x80;
constexpr int noteOn = 0x90;
constexpr int polyPressure = 0xA0;
constexpr int controller = 0xB0;
constexpr int programChange = 0xC0;
constexpr int channelPressure = 0xD0;
constexpr int pitchBend = 0xE0;
constexpr int system = 0xF0;
} // namespace MidiStatus

// The controller numbers (data1 of a controller message) the engine answers.
namespace MidiController
{
constexpr int modWheel = 1;
constexpr int dataEntry = 6;      // the pitch-bend range, whichever parameter is selected
constexpr int volume = 7;
constexpr int balance = 8;
constexpr int pan = 10;
constexpr int expression = 11;
constexpr int sustainPedal = 64;
constexpr int releaseTime = 72;
constexpr int attackTime = 73;
constexpr int brightness = 74;    // the instrument filter's cutoff
constexpr int decayTime = 75;
constexpr int sustainLevel = 76;
constexpr int effectDepth = 91;
constexpr int allSoundOff = 120;
constexpr int resetAll = 121;
constexpr int allNotesOff = 123;
} // namespace MidiController

// Every key on every channel: room for one release of each held note.
constexpr int kMidiKeysOnAllChannels = 128 * 16;

// Whether a message lets sounding notes go: a note-off, a note-on of velocity 0, the sustain
// pedal lifted, all sound off or all notes off. Queues that must drop messages keep these
// longest, since losing one leaves a note hanging where losing a note-on only misses a note.
constexpr bool releasesVoices (uint8_t status, uint8_t data1, uint8_t data2) noexcept
{
    switch (status & 0xF0)
    {
        case MidiStatus::noteOff: return true;
        case MidiStatus::noteOn: return data2 == 0;
        case MidiStatus::controller:
            return (data1 == MidiController::sustainPedal && data2 < 64) || data1 == MidiController::allSoundOff
                || data1 == MidiController::allNotesOff;
        default: return false;
    }
}
