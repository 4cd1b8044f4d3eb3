#pragma once

// CKRV is the plug-in's audio processor: it owns one engine and feeds it the host's MIDI, tempo
// and sample rate, renders it into sixteen stereo outputs and keeps the output peaks for the
// meters. It does not render anything itself; the engine does.

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/MInstrument.h"
#include "engine/TVQDelegate.h"

#include <array>
#include <atomic>

class CKRV : public juce::AudioProcessor, public TVQDelegate
{
public:
    static constexpr int kNumOutputBuses = 16;
    static constexpr int kNumOutputLevels = 34; // 32 channels, then the even and the odd maximum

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

    // Peak magnitude since the meters last cleared them; 0 outside 0 to 33.
    float getOutputLevel (int index) const;
    void clearOutputLevels();
    // audio thread: raises each channel's level to the block's peak (channels past 31 count only
    // toward the even and odd maxima, so no host layout can write outside the array)
    void recordOutputLevels (const juce::AudioBuffer<float>& buffer);
    juce::AudioProcessorEditor* activeEditor() const { return getActiveEditor(); }
    // The plug-in file holding this code (the bundle folder for a VST3 bundle); empty if unknown.
    static juce::String getPluginFilePath();

    // TVQDelegate
    bool reportLoadProgress (float fraction) override;
    bool spareQuery() override;
    void groupActivationChanged() override;
    void locateMissingSample (const std::string& missingPath, char* outPath) override;
    void settingsApplied() override;
    void spareNotification() override;

    MInstrument engine;
    juce::String pluginName;

private:
    static BusesProperties sixteenStereoOutputs();

    // Written by the audio thread, read and cleared by the editor's meter timer; relaxed atomics
    // keep both sides free of locks.
    std::array<std::atomic<float>, kNumOutputLevels> outputLevels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CKRV)
};
