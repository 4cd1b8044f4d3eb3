#pragma once

// MVoice plays one zone of one note from start to silence: it resamples the zone's sample memory
// at the note's pitch with a four-point kernel, shapes it with the attack/decay/sustain/release
// envelope, applies the zone's level and pan and the note's velocity with a short gain slew,
// follows pitch bend, pitch LFO and glide, wraps around the zone's loop and stops at its end.
// It does not choose which voice to start or steal; the engine's note dispatch does.
//
// Threads: every operation runs on the audio thread (inside the engine's render and its MIDI
// dispatch), except release and fastRelease, which the host and the editor may call on any
// thread, and the kills of a voice-pool rebuild or zone deletion while the engine is paused.
// The flags those touch are read and written whole (relaxed atomics). Nothing here allocates,
// locks or blocks.

#include "engine/NoteStartRecord.h"
#include "engine/VoiceRunInputs.h"

#include <cstdint>

class MZone;

class MVoice
{
public:
    MVoice();
    virtual ~MVoice();

    MVoice (const MVoice&) = delete;
    MVoice& operator= (const MVoice&) = delete;

    // Starts the note on a free voice, retunes an active one (legato: keeps zone, position,
    // envelope and gains and glides to the new key), or, while a steal is pending, only stores
    // the note to start when the voice dies. False for a null zone and for a stored note. The
    // voice keeps reading `engineValues` (its engine's record, which outlives it) for the pitch
    // and for a note that waits for it.
    // audio thread
    virtual bool start (MZone* newZone, uint8_t newNote, uint8_t velocity, uint8_t newChannel,
                        const NoteStartRecord& engineValues);

    // One output frame into left and right; false (outputs untouched) when the voice is free.
    // Returns whether the voice is still active afterwards. Reads the pitch ratio and LFO value
    // of the record the voice was started from. The engine renders through renderRun; this
    // frame-by-frame path stays as the reference the tests hold the runs to.
    // audio thread
    virtual bool render (float& left, float& right);

    // Every sample of a run, frame by frame exactly what render gives at the run's per-sample
    // pitch and LFO values: each frame of a voice still active after it is added, times the
    // sample's master and pan gains, into the output pair its group bus addresses. Nothing for a
    // free voice. The zone's level, pan and envelope coefficients and its group's bus are read
    // once per run (and again when a waiting note starts on the voice inside it).
    // audio thread
    void renderRun (const VoiceRunInputs& run);

    virtual MZone* getZone() const;
    virtual bool isActive() const;
    virtual bool isReleasing() const;

    // Any thread: the envelope goes to its release (fast: 1 ms at 44.1 kHz) at the next sample.
    // Nothing happens on a free voice.
    virtual void release();
    virtual void fastRelease();

    // audio thread (or with the engine paused): stops at once; a note waiting for this voice
    // (a pending steal) starts on it immediately.
    virtual void kill();

    // audio thread: first call fast-releases the voice and marks the steal pending, so that the
    // next start waits for the voice to die; a second call kills it and starts the waiting note.
    // A free voice has nothing to steal: the call does nothing.
    virtual void steal();
    virtual void clearPendingNote();

    virtual uint8_t getNote() const;
    virtual uint8_t getChannel() const;
    virtual double getStartTime() const;
    virtual void setStartTime (double ms);
    virtual bool isSustained() const;
    virtual void setSustained (bool shouldBeSustained);
    // A steal is pending and its waiting note is this key on this channel (or any channel).
    virtual bool matchesPendingNote (uint8_t key, uint8_t channel1to16) const;

    // audio thread: the interpolated frame at a position in frames of the zone's sample.
    virtual void getInterpolatedFrame (double atPosition, float& left, float& right);

    // audio thread: one stored frame (the zone's sample memory; otherHalf has no effect here).
    virtual void getFrame (uint64_t index, float& left, float& right, bool otherHalf);

    // audio thread: increment from the base increment, the pitch-bend ratio, the glide ratio and
    // the pitch LFO.
    void updatePitch();

    // ---- Data (read by tests and by the streaming subclass) --------------------------------
    MZone* zone = nullptr;
    bool mono = false;
    bool streaming = false;
    bool use16Bit = false;
    int halfFrames = 0;
    int interpolation = 0;          // InterpolationMode
    bool active = false;            // shared: read whole by other threads
    bool releasing = false;         // shared: written by release/fastRelease on any thread
    bool attacking = false;
    bool sustained = false;
    double startTime = 0.0;         // ms of the system clock, stamped by note dispatch
    bool stealPending = false;
    bool fastReleasing = false;     // shared: written by fastRelease on any thread
    MZone* pendingZone = nullptr;   // the note waiting for this voice while it is stolen
    uint8_t pendingNote = 0, pendingVelocity = 0, pendingChannel = 0;
    double increment = 1.0;         // frames advanced per output sample
    double baseIncrement = 1.0;     // of the started note, without bend, glide or LFO
    double position = 0.0;          // read position in frames of the zone's sample
    uint8_t note = 0, startNote = 0;
    uint8_t channel = 0;            // 0 answers note-offs on any channel, 1-16 one channel
    double gainLeft = 0.0, gainRight = 0.0;
    float envelope = 0.0f;
    float velocityGain = 0.0f;
    float glideRatio = 1.0f, glideTarget = 1.0f, glideStep = 0.0f, glideTimeMs = 0.0f;
    float lastFrameLeft = 0.0f, lastFrameRight = 0.0f;  // carried across stream halves

protected:
    // audio thread: the interpolation of a streaming voice, whose position indexes the current
    // half buffer: neighbours before the half come from the carried frame, neighbours past it
    // from the start of the other half (getFrame with otherHalf).
    void getStreamedInterpolatedFrame (double atPosition, float& left, float& right);

    // A note whose frames stream through half buffers (the streaming subclass sets these). Runs
    // read its frames with the memory kernels at streamPosition - halfBase in the block that
    // plays now (the preload, or a half buffer that another thread refills: shared, read with
    // whole-value loads), and move the stream on by the increment of each frame read. A run ends
    // its chunk where the stream passes nextBoundary and then calls crossStreamHalf. Without a
    // kernel for the block, runs call getInterpolatedFrame, as render does. When it is clear
    // (every note of a plain voice, and a streaming voice's note that plays from its preload
    // alone), runs read the zone's sample memory themselves.
    bool streamsFrames = false;
    double streamPosition = 0.0;    // frames played since the start
    double halfBase = 0.0;          // stream frame where the current block begins
    double nextBoundary = 0.0;      // stream frame where the current block ends
    double streamInteriorEnd = 0.0; // local positions in [1, this) have all four neighbours in it
    const int16_t* streamInt16 = nullptr;   // the block that plays now, in the zone's format
    const float* streamFloat = nullptr;
    bool streamShared = false;              // the block is a half buffer

    // audio thread: the frame at streamPosition, read as the runs read it.
    void getStreamedFrame (float& left, float& right);

    // audio thread: after the stream position passed nextBoundary (a finite position only), the
    // next block is set up and the one left is handed back for refilling.
    virtual void crossStreamHalf() {}

private:
    // What a run keeps in registers; written back before anything that may read or change it.
    struct RunState
    {
        double position, increment, gainLeft, gainRight;
        float envelope, glideRatio;
        bool attacking, lfoDetuneApplied;
    };
    // The zone's values a run reads once, and where its frames go.
    struct RunZoneValues
    {
        float attackCoef, decayCoef, releaseCoef, sustainLevel;
        double targetLeft, targetRight;
        bool glides;
        float* outLeft;
        float* outRight;
    };
    RunState loadRunState() const noexcept;
    void storeRunState (const RunState& state) noexcept;
    RunZoneValues takeRunZoneValues (const VoiceRunInputs& run) const noexcept;

    // The frame at a position: one of the twelve memory kernels, or (Kernel -1) the virtual
    // getInterpolatedFrame.
    template <int Kernel>
    void readFrame (double atPosition, float& left, float& right);
    // Frames from sample `from` of the run to `end`, or to the frame in which a waiting note
    // started on the voice or the voice stopped; returns the sample after the last one rendered.
    // Accumulate: frames go to the output pair; else each frame into storeLeft/Right.
    template <int Kernel, bool Accumulate, bool Streamed = false>
    int renderFrames (const VoiceRunInputs& run, int from, int end, float& storeLeft, float& storeRight);
    // The stereo memory kernels: the voice's state is stepped sample by sample for up to 64
    // samples, then their frames are interpolated two at a time (left and right of two samples
    // in one vector) and added in; a sample in which the voice stops goes through renderFrames.
    template <int Kernel, bool Streamed = false>
    int renderStereoFramesInPairs (const VoiceRunInputs& run, int from);
    // The streamed frame at a stream position, with one of the twelve memory kernels.
    template <int Kernel>
    void readStreamedFrame (double atStreamPosition, float& left, float& right);
    // The memory kernel that reads the streamed block (format x channels x mode), or -1.
    int streamKernel() const noexcept;
    // The frames of a run from sample `from` with the kernel chosen for the note (or for the
    // streamed block that plays now); returns the sample after the last one rendered.
    int renderFramesFrom (const VoiceRunInputs& run, int from);
    // Stereo kernels render in pairs, mono ones frame by frame.
    template <int Kernel, bool Streamed>
    int renderWithKernel (const VoiceRunInputs& run, int from);
    // kill() at sample `sample` of a run: a waiting note that starts takes that sample's pitch.
    void killInRun (const VoiceRunInputs& run, int sample);
    // One envelope step (release before attack before decay/sustain) with the given
    // coefficients; true when the release reached silence.
    struct EnvelopeCoefs
    {
        float attack, decay, release, sustain;
    };
    bool stepEnvelopeBy (float& env, bool& isAttacking, const EnvelopeCoefs& coefs) const noexcept;
    // One sample's gain slew toward the zone's targets.
    static void slewRunGains (RunState& state, const RunZoneValues& zoneValues) noexcept;
    // One sample's glide step and, when anything moves the pitch, the new increment.
    void stepRunPitch (RunState& state, bool glides, float pitchRatio, bool pitchMoves, float lfoFactor,
                       bool lfoDetunes) const noexcept;
    template <typename Sample, int Channels, int Mode>
    void interpolateFromMemory (uint64_t b, float frac, float& left, float& right) const noexcept;
    // Positions near the sample's ends, or damaged ones: every neighbour through getFrame.
    void getInterpolatedFrameNear (double atPosition, float& left, float& right);
    void interpolateThroughGetFrame (uint64_t b, float frac, float& left, float& right);
    // The zone's sample memory, kernel, loop and end, taken at a fresh start.
    void takeZoneLayout() noexcept;

    const NoteStartRecord* engineValues = nullptr;  // of the engine that started the voice
    bool lfoDetuneApplied = false;        // the increment holds a pitch-LFO detune

    // Set while a kill inside a run may start a waiting note: its pitch is the run's at that sample.
    const VoiceRunInputs* restartRun = nullptr;
    int restartSample = 0;

    // The zone's sample memory as taken at a fresh start (it does not change while voices play),
    // and the one of the twelve memory kernels (format x channels x mode) that reads it.
    const int16_t* int16Frames = nullptr;
    const float* floatFrames = nullptr;
    uint64_t memoryFrames = 0;
    int memoryChannels = 1;
    int memoryKernel = 0;
    // Positions in [1, this) have all four neighbours in memory.
    double memoryInteriorEnd = 0.0;

    // The zone's loop and end as taken at a fresh start: a zone's frame positions are settled
    // when it is loaded and do not change while voices play it.
    bool loops = false;
    double loopStartPosition = 0.0, loopEndPosition = 0.0, endPosition = 0.0;
};
