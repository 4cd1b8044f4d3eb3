#pragma once

// CKRV is the plug-in's audio processor: it owns one engine and feeds it the host's MIDI, tempo
// and sample rate, renders it into sixteen stereo outputs and keeps the output peaks for the
// meters. Around the engine it keeps the host parameters, the instrument list (the host's
// programs), the background loading of instruments and saved states, the plug-in state chunk,
// the settings file and the missing-sample search. It does not render anything itself (the
// engine does) and reaches its editor only through its EditorBridge.
//
// Threads: the message thread constructs and destroys it and runs scans, dialogs and the end of
// each load; host threads call the program and state operations; the load thread runs
// InstrumentLoadJob and StateApplyJob; the audio thread runs processBlock. The instrument list,
// the paths and the request records are shared by all of them and are only ever copied under
// listLock.

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/MInstrument.h"
#include "engine/TVQDelegate.h"
#include "processor/EditorBridge.h"
#include "processor/GroupAccessGate.h"
#include "processor/InstrumentLibrary.h"
#include "processor/LoadRequests.h"
#include "processor/LoadJobs.h"
#include "processor/LoadThread.h"
#include "processor/MessageThreadHandOff.h"
#include "processor/ProcessLookAndFeel.h"
#include "processor/UserDialogs.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class CKRV : public juce::AudioProcessor, public TVQDelegate
{
public:
    static constexpr int kNumOutputBuses = 16;
    static constexpr int kNumOutputLevels = 34; // 32 channels, then the even and the odd maximum
    static constexpr int kNumGroupParameterSets = 10;
    static constexpr int kRequestWaitMs = 1000; // how long a new request waits for a running job

    CKRV();
    ~CKRV() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // audio thread
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    // Releases the voices; the next block starts with the effects, the filter and the LFO as
    // after a fresh prepare, so that two exports of one session render the same samples.
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // ---- Output meters ---------------------------------------------------------------------
    // Peak magnitude since the meters last cleared them; 0 outside 0 to 33.
    float getOutputLevel (int index) const;
    void clearOutputLevels();
    // audio thread: raises each channel's level to the block's peak (channels past 31 count only
    // toward the even and odd maxima, so no host layout can write outside the array)
    void recordOutputLevels (const juce::AudioBuffer<float>& buffer);
    juce::AudioProcessorEditor* activeEditor() const { return getActiveEditor(); }
    // The plug-in file holding this code (the bundle folder for a VST3 bundle); empty if unknown.
    static juce::String getPluginFilePath();

    // ---- Instrument list and loading -------------------------------------------------------
    // Message thread. Rebuilds the list from the search path (folders separated by ";"), selects
    // the first instrument and remembers the search path when it found any.
    void scanInstrumentFolder (juce::String folder);
    // Any thread. Resolves a request by list position or by path (a path wins; it matches a
    // listed file without regard to case) and queues a load of it, unless it names the path
    // requested last and that instrument plays or is loading; then, for a restore, only the state
    // block is queued, applied only if that instrument plays when its turn comes. A path whose
    // last load failed is loaded again. A request for the instrument of a held restore (one
    // whose instrument did not load) loads it with that restore's settings.
    void selectInstrument (int index, juce::String path, juce::MemoryBlock stateBlock, bool restoreOnly);

    // Copies, safe from any thread.
    juce::Array<juce::File> getInstrumentFiles() const;
    juce::String getInstrumentName (const juce::String& fullPath) const;
    juce::String getInstrumentFolder() const;
    juce::String getCurrentInstrumentPath() const;
    int getCurrentInstrumentIndex() const;
    juce::String getRequestedInstrumentPath() const;
    // Goes up with every scan; what was read of the list before stays valid while it is unchanged.
    uint64_t getInstrumentListGeneration() const;
    bool isLoading() const { return loading.load(); }
    bool didLastLoadSucceed() const { return lastLoadSucceeded.load(); }
    // Jobs queued or running on the load thread.
    int getNumLoadJobs() const { return loadPool.getNumJobs(); }
    // Loads that went on to show the wait cursor and suspend the audio callback, since
    // construction (counted as they begin to). Only a load whose file was read and checked
    // gets that far: a refused one costs no sound.
    int getNumLoadSuspensions() const { return loadSuspensions.load(); }

    // Message thread. The settings file every instance shares (the editor keeps a key there).
    juce::PropertiesFile& getSettingsFile() { return *settingsFile; }
    // Message thread. Replaces the dialogs (tests answer them without a screen).
    void setUserDialogs (std::unique_ptr<UserDialogs> replacement);
    // Message thread. The dialogs in use now (the editor's panel reports through them).
    UserDialogs& getUserDialogs() { return *dialogs; }

    // ---- Missing samples ---------------------------------------------------------------------
    // Message thread. Looks for the sample's file name below its own folder, then below the
    // folder remembered under "missing folder", then asks the user for a folder. Calls answer,
    // on the message thread, with the path found or an empty text; at once unless it asks.
    void locateSampleFile (juce::String samplePath, std::function<void (const juce::String&)> answer);
    // Message thread: the search without the question (empty when nothing is found).
    juce::String searchForSample (const juce::String& samplePath);
    // Message thread: the first file named fileName (a wildcard pattern) below the folders.
    static juce::String findFileInFolders (juce::String searchPath, juce::String fileName);

    // ---- TVQDelegate -------------------------------------------------------------------------
    bool reportLoadProgress (float fraction) override;
    bool spareQuery() override;
    void groupActivationChanged() override;
    void locateMissingSample (const std::string& missingPath, char* outPath) override;
    void settingsApplied() override;
    void spareNotification() override;

    // ---- Test support ------------------------------------------------------------------------
    // Runs work on the load thread, in order with the load jobs.
    void runOnLoadThreadForTesting (std::function<void()> work);

    MInstrument engine;
    juce::String pluginName;
    // The way to the editor; the editor attaches itself here.
    EditorBridge editorBridge;
    // Held closed while a load rebuilds the engine's groups; users of the group list enter it.
    GroupAccessGate groupAccess;

private:
    friend struct InstrumentLoadJob;
    friend struct StateApplyJob;

    static BusesProperties sixteenStereoOutputs();

    // Load thread: the body of InstrumentLoadJob.
    void loadOnJobThread (const juce::String& path, int programIndex, const juce::MemoryBlock& stateBlock,
                          uint64_t requestSerial);
    // Load thread: replaces the engine's instrument by a checked file's and applies
    // stateBlock (a restore's settings and groups; may be empty) to it, with the audio callback
    // and the engine suspended and the wait cursor showing meanwhile.
    bool applyWhileSuspended (CheckedInstrumentFile checked, const juce::MemoryBlock& stateBlock);
    // Message thread: the end of a load with an editor open; changedInstrument when the load
    // went on to replace the instrument (it may still have failed part-way).
    void instrumentLoadFinished (bool succeeded, bool changedInstrument, const juce::String& path);
    // Load thread: applies the part of a state chunk that follows its path field.
    void applySavedState (juce::MemoryBlock block);
    // Message thread: answers the hand-over of locateMissingSample through sampleLocatePath.
    void locateSampleOnMessageThread (std::function<void()> finish);

    // selectInstrument; restoredChunk is the whole chunk of a state restore, which saves return
    // until its job has run, and after it for as long as its instrument does not play.
    void selectInstrumentRemembering (int index, juce::String path, juce::MemoryBlock stateBlock, bool restoreOnly,
                                      const juce::MemoryBlock* restoredChunk);
    // Load thread: the job of that request, which asked for requestedPath, has run;
    // playingBefore is the instrument that played when it started.
    void finishRequest (uint64_t requestSerial, const juce::String& requestedPath, const juce::String& playingBefore);

    // The instrument list, the loaded instrument and the requests (under listLock).
    InstrumentLibrary library;
    juce::String currentInstrumentPath;
    int currentInstrumentIndex = -1;
    LoadRequests requests;
    std::atomic<bool> loading { false };
    std::atomic<bool> lastLoadSucceeded { true };
    std::atomic<int> loadSuspensions { 0 };
    juce::String sampleLocatePath;   // the missing sample's path, then the answer (under listLock)
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    // This instance's share of the process's look-and-feel (the framework's default while held).
    std::shared_ptr<juce::LookAndFeel> lookAndFeel;

    mutable std::mutex listLock;
    // One request at a time resolves, compares and queues.
    std::mutex requestLock;

    // The host may prepare a new rate while a load runs; the load then takes it before the
    // engine resumes, so no group keeps coefficients of the old rate.
    std::mutex sampleRateLock;
    float hostSampleRate = 0.0f;
    bool loadRunning = false;

    std::unique_ptr<UserDialogs> dialogs;
    MessageThreadHandOff messageThreadHandOff;
    std::atomic<bool> shuttingDown { false };

    // Written by the audio thread, read and cleared by the editor's meter timer; relaxed atomics
    // keep both sides free of locks.
    std::array<std::atomic<float>, kNumOutputLevels> outputLevels;

    // Last, so that it is stopped while everything its jobs use still exists.
    LoadThread loadPool;   // one thread, its jobs in order

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CKRV)
};
