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
// * Scalars shared across threads (settings fields, pan gains, gain and pitch targets, the LFO
//   table, the filter coefficients, the suspended flag, the delegate) are read and written whole
//   through relaxed atomics, so a reader sees an old or a new value, never a torn one.
//
// * Structural changes never happen under the audio thread. The group list, the zones of every
//   group, the voice pool and the storage of the active-group list are created, reallocated and
//   freed only by createGroup, deleteAllGroups (hence resetInstrument, newInstrument) and
//   rebuildVoicePool / deleteVoices. Each of these first pauses the engine: it raises a pause
//   count that every "pass" checks (render(), serviceStreams() and releaseVoices()), then waits
//   until no pass is in progress (an atomic count of passes in progress, checked with
//   sequentially consistent operations against the pause, so either the pass sees the pause and
//   does nothing, or the pause sees the pass and waits for it to end). setSuspended(true) waits
//   in the same way, so once it returns the audio and streaming threads no longer touch the
//   instrument, and a load may rebuild everything. These functions
//   must not be called from the audio thread, nor concurrently with another thread that uses
//   group or voice pointers (the processor suspends the engine and holds the editor off while
//   it loads; the editor never creates groups).
//
// * The active-group list never reallocates while the engine runs. Membership and order are one
//   atomic activation stamp per group (0: inactive; otherwise a number from a rising counter
//   taken when the group was activated), stored beside the group list and sized with it. So
//   activation, deactivation and membership tests from any thread are single atomic operations
//   that cannot lose each other's updates, and the list "in activation order" is the active
//   groups sorted by stamp. GroupSettings::active mirrors the stamp and is rewritten until it
//   agrees with it, so concurrent writers leave it matching. Note dispatch takes the ordered
//   view once per event into scratch storage reserved with the group list, so it allocates
//   nothing. A state restore that copies a whole group record (active flag included) must then
//   call deactivateAllGroups / activateGroup, which go by the stamps, not by the copied flag.
//
// * The MIDI queue is guarded by queueMutex; the audio thread takes it once per block.

#include "effects/BiquadSection.h"
#include "effects/MEffectsRack.h"
#include "engine/InstrumentSettings.h"
#include "engine/MLFO.h"
#include "engine/MMidiEvent.h"
#include "engine/TVQDelegate.h"
#include "engine/TVQThreadClient.h"
#include "engine/platform/Platform.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MGroup;
class MZone;
class MVoice;
class MDSVoice;

class MInstrument : public TVQThreadClient
{
public:
    static constexpr int kEngineVersion = 290;
    static constexpr int kMaxOutputPairs = 16;
    // Voices render the samples between two MIDI events in runs of at most this many samples.
    static constexpr int kMaxRunSamples = 256;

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
    // Recomputes master gain target, pan gains, LFO rate and table, the instrument filter and
    // the effect settings from the record, then reports TVQDelegate::settingsApplied.
    // Any thread, including the audio thread (MIDI controllers).
    void applySettings();
    // audio thread: the host tempo and time-signature denominator.
    void setTempo (float newBpm, int newTimeSigDenominator);
    // Prepare thread (the host does not render meanwhile). Prepares the effects, moves the LFO
    // to the new rate, recalculates every group's zones unless suspended, and re-applies the
    // settings so that the LFO increment, the filter and the effects match the new rate.
    // Rates that are not positive and finite are ignored. Asks for requestPlaybackRestart.
    void setSampleRate (float rate);
    // Any thread (the host's prepare and reset): the next render starts from silence as a fresh
    // engine would: every effect's lines and histories and the instrument filter cleared, the LFO
    // at phase 0, the master gain, the pitch bend and the effect ramps at their targets.
    // Sounding voices play on. The render that serves the request allocates nothing.
    void requestPlaybackRestart();
    float getSampleRate() const;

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

    // ---- Voice pool ----------------------------------------------------------------------
    // allocates: deleteVoices, then settings.voiceCount new voices (MDSVoice when streaming,
    // else MVoice). Pauses rendering while it works.
    void rebuildVoicePool();
    // Every voice killed and deleted; the pool is empty afterwards. Pauses rendering.
    void deleteVoices();
    // MVoice::kill on every active voice, then every streaming voice forgets its zone and pending
    // refills (zone deletion uses it, so that no later refill reads a deleted zone). Not from the
    // audio thread.
    void killAllVoices();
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
    float getPitchRatio() const { return pitchRatio; }
    // audio thread: whether the ratio moved in that sample.
    bool isPitchChanging() const { return pitchChanging; }
    // audio thread: LFO output x lfoDepth (semitones for the Pitch target).
    float getLfoModulation() const { return lfo.output * loadRelaxed (settings.lfoDepth); }
    // audio thread: key of the last voice started (glide origin).
    int getLastNote() const { return lastNote; }
    int getEngineVersion() const;

    // ---- Rendering -----------------------------------------------------------------------
    // Fills numSamples samples of every one of numChannels channels. Voices of group bus b go to
    // channels 2b and 2b+1 when those exist, else to pair 0. Fewer than two channels (or no
    // channel array) give silence and leave queued MIDI queued.
    // audio thread
    void render (float** channels, int numChannels, int numSamples);

    // ---- MIDI ----------------------------------------------------------------------------
    // Any thread. status = (statusType & 0xF0) | (channel & 0x0F); data bytes are masked to
    // 0..127. sampleOffset -1 means "at the first sample of the next block". The audio thread may
    // grow the queue here (the one allocation the render path allows).
    void enqueueMidi (int statusType, int channel, int data1, int data2, int sampleOffset);
    // Any thread: bytes[0] is the status byte; three bytes are read (shorter messages pass 0s).
    void enqueueMidiBytes (const uint8_t* bytes, int sampleOffset);
    // allocates: a copy of the events queued and not yet taken by a block (tests look at what
    // the editor and the processor queue).
    std::vector<MMidiEvent> getQueuedMidiForTesting() const;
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
    // Any thread: queues value-0 resets of most controllers for the next block.
    void resetControllers();

    // ---- Streaming and instrument files ---------------------------------------------------
    // streaming thread: refills the half buffers the streaming voices requested (each voice's
    // pending fills in stream order, voices in pool order). Does nothing while the engine is
    // suspended or paused or does not stream. Tests may call it on their own thread to drive
    // passes synchronously; passes from two threads run one after the other.
    void serviceStreams() override;
    // Loader thread with the engine suspended: replaces the instrument by the file's. A file that
    // does not open, or whose tag or version is wrong, is refused (false) with the instrument
    // loaded before untouched.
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

    // MIDI memory (audio thread; lives as long as the engine, loads do not clear it).
    uint8_t lastVelocity[128];
    double noteOnTimeMs[128];
    uint8_t controllerValues[128];
    uint8_t program = 0;
    bool sustainPedal = false;
    int lastNote = 60;

    MLFO lfo;
    BiquadSection filterLeft {}, filterRight {};  // instrument filter of output pair 0
    MEffectsRack effects;

    float bpm = 120.0f;
    int timeSigDenominator = 4;

    // Pitch bend. The target is written by any thread; the rest belongs to the audio thread.
    float pitchRatio = 1.0f;
    std::atomic<float> pitchRatioTarget { 1.0f };
    bool pitchChanging = false;
    std::atomic<float> bendPosition { 0.0f };
    int bendRange = 2;

    std::atomic<float> panGainLeft { 1.0f }, panGainRight { 1.0f };
    float masterGain = 1.0f;                    // audio thread
    std::atomic<float> masterGainTarget { 1.0f };

private:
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
    // Makes GroupSettings::active agree with the group's stamp, also against concurrent writers.
    void syncActiveFlag (int index);
    void notifyGroupActivationChanged();
    // Sizes the activation stamps and the dispatch scratch to the group list (engine paused).
    void resizeActiveGroupStorage (int groupCount);
    // audio thread: the active groups in activation order into activeScratch; returns count.
    int collectActiveGroups();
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
    // audio thread: one instrument-filter step with the coefficients other threads design.
    static float stepFilter (BiquadSection& section, float x);
    // audio thread, at the start of a render: what requestPlaybackRestart asks for.
    void restartPlayback() noexcept;

    std::vector<MGroup*> groups;   // owning, file order; changed only while paused
    std::vector<MVoice*> voices;   // owning voice pool; changed only while paused
    std::vector<MDSVoice*> streamVoices;  // the pool's streaming voices (all or none), not owning

    // Active-group list: one stamp per group (same index as groups); 0 = inactive.
    std::unique_ptr<std::atomic<uint64_t>[]> activationStamps;
    int activationStampCount = 0;
    std::atomic<uint64_t> nextActivationStamp { 1 };
    std::vector<MGroup*> activeScratch;  // audio thread, sized with the group list
    std::vector<uint64_t> activeScratchStamps;

    std::vector<MMidiEvent> midiQueue;     // under queueMutex
    std::vector<MMidiEvent> midiWorkList;  // audio thread
    size_t midiWorkIndex = 0;
    MutexHandle queueMutex = nullptr;
    std::atomic<double> blockStartMs { 0.0 };

    std::atomic<MGroup*> currentGroup { nullptr };
    std::atomic<TVQDelegate*> delegate { nullptr };
    std::atomic<bool> suspended { false };
    std::atomic<bool> playbackRestartRequested { false };
    std::atomic<bool> loadsAbandoned { false };
    std::mutex streamServiceMutex;  // serviceStreams: one pass at a time (never the audio thread)
    // Stamp storage allocated (at least activationStampCount), grown geometrically.
    size_t activationStampCapacity = 0;
    std::atomic<int> pauseCount { 0 };
    std::atomic<int> passesInProgress { 0 };

    float sampleRate = 44100.0f;

    // Audio thread: the engine-wide values of the samples of one run, for the voices.
    float runPitchRatio[kMaxRunSamples] {};
    uint8_t runPitchMoves[kMaxRunSamples] {};
    float runLfoPitchFactor[kMaxRunSamples] {};
    uint8_t runLfoDetunes[kMaxRunSamples] {};
    float runMasterGain[kMaxRunSamples] {};
    float runPanGainLeft[kMaxRunSamples] {};
    float runPanGainRight[kMaxRunSamples] {};

    // The instrument file of an embedded instrument, open while its zones read their samples
    // through it; resetInstrument closes it once those zones are gone (MInstrumentFile.cpp).
    FILE* embeddedInstrumentFile = nullptr;
    void closeEmbeddedInstrumentFile();
};
