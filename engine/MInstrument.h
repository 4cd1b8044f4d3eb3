#pragma once

// MInstrument is the sampler engine, one per plug-in instance: it owns the loaded instrument
// (settings record, texts, background image, layout text, groups), the voice pool, the MIDI
// queue, the LFO, the instrument filter and the effect chain, and renders queued MIDI and
// sounding voices into up to sixteen stereo output pairs, sample-accurately: each event is
// dispatched at its sample, and the voices render the samples between events in runs. It does
// not read files itself beyond the instrument loader, and reports to its owner only through
// TVQDelegate.
//
// Threads and the safety of shared structures
// -------------------------------------------
// The audio thread runs render() and everything it calls (MIDI dispatch, voices, LFO, filter,
// effects) and setTempo(). Other threads write settings fields in place, apply settings,
// (de)activate groups, queue MIDI, suspend the engine and load instruments. The rules:
//
// * Scalars shared across threads (settings fields, the pitch-bend target, the host tempo, the
//   suspended flag, the delegate) are read and written whole through relaxed atomics, so a reader
//   sees an old or a new value, never a torn one.
//
// * The audio thread owns every DSP object: the master gain and pan targets, the LFO (rate and
//   table), the instrument filter and the effect units. Other threads only write the settings
//   record's fields and publish the change (applySettings raises a generation count); the audio
//   thread re-derives all of them from the record at the start of its next block, so no object
//   is ever stepped by one thread while another re-sets it, and no coefficient set is read half
//   written. Called on the audio thread (MIDI controllers), applySettings derives at once.
//
// * Structural changes never happen under the audio thread. The group list, the zones of every
//   group, the voice pool and the storage of the active-group list are created, reallocated and
//   freed only by createGroup, deleteAllGroups (hence resetInstrument, newInstrument) and
//   rebuildVoicePool / deleteVoices. Each of these first pauses the engine: it shuts a SpinGate
//   that every "pass" enters (render(), serviceStreams() and releaseVoices()), then waits until
//   no pass is inside (so either the pass sees the pause and does nothing, or the pause sees the
//   pass and waits for it to end). setSuspended(true) waits
//   in the same way, so once it returns the audio and streaming threads no longer touch the
//   instrument, and a load may rebuild everything. These functions
//   must not be called from the audio thread, nor concurrently with another thread that uses
//   group or voice pointers (the processor suspends the engine and holds the editor off while
//   it loads; the editor never creates groups).
//
// * The active-group list (ActiveGroupList) never reallocates while the engine runs: one atomic
//   activation stamp per group, sized with the group list, so activation, deactivation and
//   membership tests from any thread are single atomic operations, and GroupSettings::active is
//   kept in agreement with the stamp. Note dispatch takes the ordered
//   view once per event into scratch storage reserved with the group list, so it allocates
//   nothing. A state restore that copies a whole group record (active flag included) must then
//   call deactivateAllGroups / activateGroup, which go by the stamps, not by the copied flag.
//
// * The MIDI queue (MidiQueue) is guarded by a mutex; the audio thread takes it once per block.

#include "effects/BiquadSection.h"
#include "effects/MEffectsRack.h"
#include "engine/ActiveGroupList.h"
#include "engine/EngineRunValues.h"
#include "engine/InstrumentSettings.h"
#include "engine/MLFO.h"
#include "engine/MMidiEvent.h"
#include "engine/MidiQueue.h"
#include "engine/MZone.h"
#include "engine/NoteStartRecord.h"
#include "engine/SpinGate.h"
#include "engine/TVQDelegate.h"
#include "engine/TVQThreadClient.h"
#include "engine/VoicePool.h"
#include "engine/platform/Platform.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MGroup;
class MVoice;
struct CheckedInstrumentFile;

class MInstrument : public TVQThreadClient
{
public:
    static constexpr int kEngineVersion = 290;
    static constexpr int kMaxOutputPairs = 16;
    // Voices render the samples between two MIDI events in runs of at most this many samples.
    static constexpr int kMaxRunSamples = EngineRunValues::kMaxSamples;

    // allocates: message thread. Leaves a playable empty instrument: default settings, one
    // active current group "Default Group" without zones, 32 streaming voices. Registers last
    // with the process-wide streaming thread (the first engine starts it); the destructor leaves
    // it right after suspending the engine (the last engine stops it), waiting for a service
    // pass in progress, so no pass ever reaches a destroyed engine.
    MInstrument();
    ~MInstrument();

    MInstrument (const MInstrument&) = delete;
    MInstrument& operator= (const MInstrument&) = delete;

    // ---- Owner ---------------------------------------------------------------------------
    void setDelegate (TVQDelegate* newDelegate);
    TVQDelegate* getDelegate() const;

    // ---- Settings ------------------------------------------------------------------------
    // Writes the default values of the settings fields that are not engine-structural, and the
    // default texts (name, author, no image, the built-in layout).
    // allocates: not on the audio thread
    void setDefaultSettings();
    // The pending buffer size, sample format, streaming mode and voice count become active
    // (voice count and buffer frames at least 1). Only an instrument load calls this.
    void applyPendingEngineSettings();
    // Publishes a change of the settings record, then reports TVQDelegate::settingsApplied. The
    // master gain target, pan gains, LFO rate and table, the instrument filter and the effect
    // settings follow the record from the next block on; on the audio thread inside a render
    // (MIDI controllers) they follow at once. Any thread.
    void applySettings();
    // audio thread (or a test standing in for it, with no render running): derives the values
    // above from the record when a change was published since they were last derived, and
    // takes a host tempo that moved. render() calls it first in every block.
    void applyPublishedSettings();
    // Any thread: the host tempo and time-signature denominator; the effects take it at the
    // next block when it moved by more than 0.1 bpm or the denominator changed.
    void setTempo (float newBpm, int newTimeSigDenominator);
    // Prepare thread (the host does not render meanwhile). Prepares the effects, moves the LFO
    // to the new rate, recalculates every group's zones unless suspended, and publishes the
    // settings so that the LFO increment, the filter and the effects match the new rate at the
    // next block. Only rates from kMinSampleRate to kMaxSampleRate are taken; any other rate
    // (NaN too) leaves the previous one in place. Asks for requestPlaybackRestart.
    void setSampleRate (float rate);
    // Any thread (the host's prepare and reset): the next render starts from silence as a fresh
    // engine would: every effect's lines and histories and the instrument filter cleared, the LFO
    // at phase 0, the master gain, the pitch bend and the effect ramps at their targets.
    // Sounding voices play on. The render that serves the request allocates nothing.
    void requestPlaybackRestart();
    float getSampleRate() const;
    // What the effect rack runs with, read field by field from a record others may write.
    static MEffectsRack::Parameters effectParametersFrom (const InstrumentSettings& settings);
    static constexpr float kMinSampleRate = 8000.0f;
    static constexpr float kMaxSampleRate = 768000.0f;

    // While suspended the engine renders silence, dispatches no MIDI (events wait in the queue),
    // serves no streams and releaseVoices does nothing. setSuspended(true) returns only after a
    // render or stream service in progress has finished. Not from the audio thread.
    void setSuspended (bool shouldBeSuspended);
    bool isSuspended() const;

    // ---- Instrument and groups -----------------------------------------------------------
    // deleteAllGroups, then closes an embedded instrument's file (its zones are gone), frees
    // the background image and empties the info text.
    void resetInstrument();
    // Current group null, active list emptied, every group deleted with its zones.
    void deleteAllGroups();
    // resetInstrument, one group "Default Group" made active and current, default settings,
    // applySettings.
    void newInstrument();
    // allocates: a new group with default settings, appended and made current.
    MGroup* createGroup (const std::string& groupName);
    // How zones made now keep their samples: the active streaming mode, sample format and
    // buffer length, and the sample rate.
    ZoneFormat zoneFormat() const;

    // Any thread. Already active (or null): nothing; else appended to the end of the active
    // list, GroupSettings::active = 1, TVQDelegate::groupActivationChanged.
    void activateGroup (MGroup* group);
    // Any thread. Active: removed (the others keep their order), active = 0, reported.
    void deactivateGroup (MGroup* group);
    // Any thread. Every active group leaves the list, active = 0, nothing reported.
    void deactivateAllGroups();
    bool isGroupActive (const MGroup* group) const;
    int getNumActiveGroups() const;
    // allocates: the active groups in activation order (not for the audio thread).
    std::vector<MGroup*> getActiveGroups() const;

    MGroup* getGroup (int index) const;       // null when out of range
    int getNumGroups() const;
    MGroup* getCurrentGroup() const;          // may be null
    void setCurrentGroup (int index);         // null when out of range
    int getCurrentGroupIndex() const;         // -1 when none or not in the list

    // ---- Voice pool (VoicePool does the work) ---------------------------------------------
    // allocates: deleteVoices, then settings.voiceCount new voices (MDSVoice when streaming,
    // else MVoice). Pauses rendering while it works.
    void rebuildVoicePool();
    // Every voice killed and deleted; the pool is empty afterwards. Pauses rendering.
    void deleteVoices();
    // MVoice::kill on every active voice, then every streaming voice forgets its zone and pending
    // refills (zone deletion uses it, so that no later refill reads a deleted zone). Not from the
    // audio thread.
    void killAllVoices();
    // Every voice stopped for good: waiting notes of stolen voices are dropped rather than
    // started, then killAllVoices. Before zones are deleted; not from the audio thread.
    void stopAllVoicesForZoneDeletion();
    // Unless suspended: every active voice (onlySustained: every active sustained voice) is
    // released, fast or normally. Any thread.
    void releaseVoices (bool onlySustained, bool fast);
    int getNumVoices() const;
    MVoice* getVoice (int index) const;       // null when out of range

    // ---- Pitch, modulation ---------------------------------------------------------------
    // -1..1 times the bend range; the editor's pitch wheel. Any thread.
    void setPitchBendPosition (float position);
    float getPitchBendPosition() const;
    // audio thread: the smoothed pitch-bend ratio voices multiply their increment by (of the
    // last sample the engine has stepped to: inside MIDI dispatch, the previous sample's).
    float getPitchRatio() const { return noteStart.pitchRatio; }
    // audio thread: whether the ratio moved in that sample.
    bool isPitchChanging() const { return noteStart.pitchChanging; }
    // audio thread: LFO output x lfoDepth (semitones for the Pitch target).
    float getLfoModulation() const { return noteStart.lfoOutput * loadRelaxed (settings.lfoDepth); }
    // audio thread: key of the last voice started (glide origin).
    int getLastNote() const { return noteStart.lastNote; }
    // audio thread: the derived values the render loop moves toward or applies.
    float getMasterGainTarget() const { return masterGainTarget; }
    float getPanGainLeft() const { return panGainLeft; }
    float getPanGainRight() const { return panGainRight; }
    int getEngineVersion() const;

    // ---- Rendering -----------------------------------------------------------------------
    // Fills numSamples samples of every one of numChannels channels. Voices of group bus b go to
    // channels 2b and 2b+1 when those exist, else to pair 0. Fewer than two channels (or no
    // channel array) give silence and leave queued MIDI queued.
    // audio thread
    void render (float** channels, int numChannels, int numSamples);
    // Any thread. While set, every render first waits (up to a bound) until the streaming voices'
    // requested half fills are served: a host rendering offline runs faster than the disk, and
    // a bounce must not depend on how far the streaming thread got. Never set in real time.
    void setOfflineRendering (bool offline) { offlineRendering.store (offline, std::memory_order_relaxed); }

    // ---- MIDI ----------------------------------------------------------------------------
    // Any thread. status = (statusType & 0xF0) | (channel & 0x0F); data bytes are masked to
    // 0..127. sampleOffset -1 means "at the first sample of the next block". Never allocates: an
    // event the full queue has no room for is dropped and counted (MidiQueue).
    void enqueueMidi (int statusType, int channel, int data1, int data2, int sampleOffset);
    // Any thread: bytes[0] is the status byte; three bytes are read (shorter messages pass 0s).
    void enqueueMidiBytes (const uint8_t* bytes, int sampleOffset);
    // allocates: a copy of the events queued and not yet taken by a block (tests look at what
    // the editor and the processor queue).
    std::vector<MMidiEvent> getQueuedMidiForTesting() const;
    // Any thread: events the full queue has dropped since the engine was made.
    uint64_t getDroppedMidiCount() const noexcept { return midiQueue.droppedCount(); }
    // audio thread: dispatches the events due at sampleIndex (all remaining ones when flush).
    void processMidiAt (int sampleIndex, bool flush);
    // audio thread
    void updateGroupActivation (const MMidiEvent& event);
    // audio thread: starts the zone(s) the group picks for the event's key and velocity.
    void noteOnForGroup (MGroup* group, const MMidiEvent& event);
    // audio thread: fast-releases every active voice of that exclusive group (0: none).
    void chokeExclusiveGroup (int exclusiveGroup);
    // audio thread: a voice for a new note by voice mode (Poly, Mono, Legato), stealing if need be.
    MVoice* allocateVoice();
    // audio thread: the next voice a note-off releases; marks sustained voices while the pedal
    // is down and cancels pending notes of stolen voices.
    MVoice* findVoiceForNoteOff (uint8_t key, uint8_t channel1to16);
    // Any thread: queues value-0 resets of most controllers for the next block (a full queue
    // still takes those that release notes).
    void resetControllers();

    // ---- Streaming and instrument files ---------------------------------------------------
    // streaming thread: refills the half buffers the streaming voices requested (each voice's
    // pending fills in stream order, voices in pool order). Does nothing while the engine is
    // suspended or paused or does not stream. Tests may call it on their own thread to drive
    // passes synchronously; passes from two threads run one after the other.
    void serviceStreams() override;
    // Inside a render pass of an offline render, before each run: returns once no streaming
    // voice has a fill pending, or at the deadline, which the block sets kOfflineStreamWaitMs
    // after its start (a stalled disk then costs a glitch, not a hang).
    void waitForStreamRefills (std::chrono::steady_clock::time_point deadline);
    static constexpr int kOfflineStreamWaitMs = 2000;
    // A load takes two passes, so that a file that cannot be read in full is refused before
    // anything changes: checkInstrumentFile, then applyInstrumentFile. loadInstrumentFile runs
    // both; the processor runs them apart, suspending the engine for the second alone.
    //
    // Any thread; reads nothing of the engine and changes nothing in it: the file at utf8Path
    // read and checked into file (CheckedInstrumentFile::read). False when it is refused or
    // loads are abandoned.
    bool checkInstrumentFile (const std::string& utf8Path, CheckedInstrumentFile& file) const;
    // Loader thread with the engine suspended: replaces the instrument by the checked file's and
    // opens its samples (asking the delegate for missing ones). False when the delegate's
    // answer to a progress report or abandoned loads stop it (the groups and zones made so far
    // stay), or when an embedded file no longer holds what was checked (it was cut in between):
    // the engine then holds no groups.
    bool applyInstrumentFile (CheckedInstrumentFile file);
    // Loader thread with the engine suspended: both passes. A file that the check refuses leaves
    // the instrument loaded before untouched.
    bool loadInstrumentFile (const std::string& utf8Path);
    // Any thread, for an owner that is going away: the load in progress, and every later one,
    // stops before its next group or zone record and returns false, whatever the file holds.
    void abandonLoads();
    bool areLoadsAbandoned() const;
    // Any thread: the file's name or author into outText; returns its instrument colour (0 and
    // outText untouched when the file cannot be read).
    int32_t readInstrumentHeader (const std::string& utf8Path, std::string& outText, bool wantAuthor);

    // ---- Data ------------------------------------------------------------------------------
    // Written in place by host parameters, the editor, MIDI controllers and state restores;
    // shared fields are accessed with loadRelaxed / storeRelaxed.
    InstrumentSettings settings {};
    std::string name, author;
    int32_t imageSize = 0;
    std::unique_ptr<uint8_t[]> imageData;  // the background image file as stored; null if none
    std::string info;
    std::string layoutXml;

    // The engine's values voices start notes from: pitch-bend ratio, LFO value, last note and
    // sample rate (audio thread, apart from the rate).
    NoteStartRecord noteStart;

    // Pitch bend target, written by any thread; the smoothed ratio is in noteStart.
    std::atomic<float> pitchRatioTarget { 1.0f };

    // ---- Audio-thread state, read-only from outside (tests, the host's meters) -------------
    uint8_t getLastVelocity (int key) const { return lastVelocity[key & 127]; }
    double getNoteOnTimeMs (int key) const { return noteOnTimeMs[key & 127]; }
    uint8_t getControllerValue (int number) const { return controllerValues[number & 127]; }
    uint8_t getProgram() const { return program; }
    bool isSustainPedalDown() const { return sustainPedal; }
    int getBendRange() const { return loadRelaxed (bendRange); }
    float getMasterGain() const { return masterGain; }
    const MLFO& getLfo() const { return lfo; }
    const BiquadSection& getFilterLeft() const { return filterLeft; }
    const BiquadSection& getFilterRight() const { return filterRight; }
    const MEffectsRack& getEffects() const { return effects; }
    // The tempo the effects run at.
    float getTempoBpm() const { return bpm; }
    int getTimeSigDenominator() const { return timeSigDenominator; }

private:
    // audio thread: what applySettings derives, from the record as it stands.
    void deriveFromSettings();

    // MIDI memory (audio thread; lives as long as the engine, loads do not clear it).
    uint8_t lastVelocity[128];
    double noteOnTimeMs[128];
    uint8_t controllerValues[128];
    uint8_t program = 0;
    bool sustainPedal = false;

    // Audio thread (derived from the settings at the start of a block; see applySettings).
    MLFO lfo;
    BiquadSection filterLeft {}, filterRight {};  // instrument filter of output pair 0
    MEffectsRack effects;
    float bpm = 120.0f;              // the tempo the effects run at; the host's goes through setTempo
    int timeSigDenominator = 4;
    float masterGain = 1.0f;

    std::atomic<float> bendPosition { 0.0f };
    int bendRange = 2;               // semitones; controller 6 (audio thread), read by any thread

    // Audio thread.
    float panGainLeft = 1.0f, panGainRight = 1.0f;
    float masterGainTarget = 1.0f;
    int32_t derivedLfoShape = -1;  // the shape in the LFO table; -1 until the first derivation

    // Raised by every applySettings; the audio thread derives when it differs from the count
    // it derived at last.
    std::atomic<uint32_t> settingsGeneration { 1 };
    uint32_t derivedSettingsGeneration = 0;  // audio thread
    std::atomic<float> hostBpm { 120.0f };
    std::atomic<int> hostTimeSigDenominator { 4 };

    // A render, stream-service or voice-release pass announces itself for its lifetime; when the
    // engine is paused or suspended it is not entered and the pass must do nothing.
    class EnginePass
    {
    public:
        explicit EnginePass (MInstrument& e);
        ~EnginePass();
        bool entered() const noexcept { return isEntered; }

    private:
        MInstrument& engine;
        bool isEntered = false;
        const MInstrument* previousOnThisThread = nullptr;
    };

    // Waits until no pass is in progress, unless the calling thread is itself inside a pass of
    // this engine (waiting would never end; such calls are a misuse and do not wait).
    void waitForEnginePasses() const;

    // Structural changes pause rendering for their lifetime (see the note at the top).
    class ScopedRenderPause
    {
    public:
        explicit ScopedRenderPause (MInstrument& e);
        ~ScopedRenderPause();

    private:
        MInstrument& engine;
    };

    int indexOfGroup (const MGroup* group) const;
    void activateGroupAt (int index);
    void deactivateGroupAt (int index);
    void notifyGroupActivationChanged();
    void releaseActiveVoices (bool onlySustained, bool fast);
    void dispatchMidiEvent (const MMidiEvent& event);
    void handleController (uint8_t number, uint8_t value);
    void startReleaseTriggers (const MMidiEvent& event);
    void updatePanGains (float panValue);
    // audio thread: the first sample after `sample` at which processMidiAt dispatches anything
    // (the last sample when waiting events lie beyond the block), or numSamples when none waits.
    int nextMidiSample (int sample, int numSamples) const;
    // audio thread: samples [start, start + numSamples) of the block, with no MIDI event inside
    // them after the first: the engine-wide values of every sample, then every voice over the
    // whole run, then the instrument filter, effects and clipping sample by sample.
    void renderRun (float** channels, int numChannels, int start, int numSamples);
    // audio thread, at the start of a render: what requestPlaybackRestart asks for.
    void restartPlayback() noexcept;

    std::vector<MGroup*> groups;   // owning, file order; changed only while paused
    VoicePool voicePool;           // changed only while paused

    ActiveGroupList activeGroups;  // one entry per group, same index; sized with the list

    MidiQueue midiQueue;

    std::atomic<MGroup*> currentGroup { nullptr };
    std::atomic<TVQDelegate*> delegate { nullptr };
    std::atomic<bool> suspended { false };
    std::atomic<bool> playbackRestartRequested { false };
    std::atomic<bool> loadsAbandoned { false };
    std::atomic<bool> offlineRendering { false };
    std::mutex streamServiceMutex;  // serviceStreams: one pass at a time (never the audio thread)
    // Every pass enters it; structural changes shut it while they work (ScopedRenderPause).
    SpinGate passGate;

    EngineRunValues runValues;  // audio thread: the engine-wide values of one run, for the voices

    // The instrument file of an embedded instrument, open while its zones read their samples
    // through it; resetInstrument closes it once those zones are gone (MInstrumentFile.cpp).
    FILE* embeddedInstrumentFile = nullptr;
    void closeEmbeddedInstrumentFile();
};
