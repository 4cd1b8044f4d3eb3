// The processor used from all its threads at once, as hosts do: the audio thread renders and
// applies parameter changes, a host thread reads programs and saves states, and the message
// thread switches programs, rescans and restores while loads run on the load thread. Meant to
// run under the thread sanitizer as well; on its own it shows that nothing crashes or hangs.

#include "tests/processor/ProcessorTestSupport.h"
#include "processor/CKRVParameters.h"
#include "processor/PluginStateBlock.h"
#include "tests/support/InstrumentFileWriter.h"

#include <cmath>
#include <functional>
#include <random>
#include <thread>

namespace
{
juce::String folderOf (const TempFolder& folder) { return juce::String (folder.getPathUtf8()); }

// Three instruments of one to three groups in a folder of their own (adjust changes each one's
// settings), a processor that scanned the folder and loaded the first, and a state saved then.
struct ScannedLibrary
{
    explicit ScannedLibrary (const std::function<void (InstrumentSettings&)>& adjust = {})
    {
        WavWriter (1, 16, std::vector<int32_t> (2048, 12000)).writeTo (folder.pathOf ("sample.wav"));
        for (int i = 0; i < 3; ++i)
        {
            InstrumentSpec spec;
            spec.name = ("Instrument " + juce::String (i)).toStdString();
            spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
            if (adjust)
                adjust (spec.settings);
            for (int g = 0; g <= i; ++g)
                spec.groups.push_back (InstrumentGroupSpec ("Group", { plainZone ("sample.wav") }));
            folder.writeFile (("I" + juce::String (i) + ".tvq").toStdString(), encodeInstrument (spec));
        }

        processor = proctest::makeProcessorScanning (folderOf (folder));
        loaded = proctest::drainLoads (*processor);
        savedState = proctest::saveState (*processor);
    }

    TempFolder folder;
    std::unique_ptr<CKRV> processor;
    bool loaded = false;
    juce::MemoryBlock savedState;
};

// A host transport whose tempo the test moves between blocks.
struct MovingTempo : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm.load());
        info.setTimeSignature (TimeSignature { 4, denominator.load() });
        return info;
    }

    std::atomic<double> bpm { 120.0 };
    std::atomic<int> denominator { 4 };
};
} // namespace

TEST (CKRVConcurrencyTest, ProgramsStatesParametersAndAudioFromTheirOwnThreads)
{
    ScannedLibrary fixture;
    ASSERT_TRUE (fixture.loaded);
    auto& processor = fixture.processor;
    const auto& savedState = fixture.savedState;
    const auto& library = fixture.folder;

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (32, 128);
        juce::MidiBuffer midi;
        const auto& parameters = processor->getParameters();
        for (int block = 0; ! stop; ++block)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block + 12) % 24), 64);
            proctest::renderLikeAPluginClient (*processor, buffer, midi);
            parameters[block % 23]->setValue ((float) (block % 10) / 10.0f);
            parameters[23 + block % 70]->setValue ((float) (block % 7) / 7.0f);
        }
    });
    std::thread host ([&]
    {
        while (! stop)
        {
            for (int i = 0; i < processor->getNumPrograms() + 1; ++i)
                (void) processor->getProgramName (i);
            (void) processor->getCurrentProgram();
            juce::MemoryBlock block;
            processor->getStateInformation (block);
        }
    });

    for (int round = 0; round < 12; ++round)
    {
        switch (round % 4)
        {
            case 0: processor->setCurrentProgram (round % 3); break;
            case 1: processor->scanInstrumentFolder (folderOf (library)); break;
            case 2: processor->setStateInformation (savedState.getData(), (int) savedState.getSize()); break;
            default: processor->setCurrentProgram ((round + 1) % 3); break;
        }
        proctest::pumpUntil ([&] { return processor->getNumLoadJobs() == 0; }, 20000);
    }

    stop = true;
    audio.join();
    host.join();
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (processor->didLastLoadSucceed());
    EXPECT_EQ (processor->getNumPrograms(), 3);
}

// The audio thread renders with every effect on (the tempo moving too) while one thread moves all
// the host parameters, one restores saved states and one changes programs. Under the thread
// sanitizer this shows that no DSP object is touched by two threads; on its own, that nothing
// crashes, hangs or leaves the output non-finite.
TEST (CKRVConcurrencyTest, EveryParameterStatesAndProgramsBesideRenderingWithAllEffects)
{
    ScannedLibrary fixture ([] (InstrumentSettings& s)
    {
        for (int32_t* on : { &s.distortionEnabled, &s.cabinetEnabled, &s.delayEnabled, &s.chorusEnabled, &s.reverbEnabled })
            *on = 1;
        s.filterType = toInt (FilterType::lowPass);
        s.lfoTarget = toInt (LfoTarget::pitch);
        s.delaySyncLeft = 3;
    });
    ASSERT_TRUE (fixture.loaded);
    auto& processor = fixture.processor;
    const auto& savedState = fixture.savedState;

    MovingTempo transport;
    processor->setPlayHead (&transport);

    constexpr int kRounds = 6;
    std::atomic<bool> stop { false };
    std::atomic<int> finishedActors { 0 };
    std::atomic<bool> outputFinite { true };
    const auto waitForLoads = [&]
    {
        for (int spin = 0; spin < 10000000 && processor->getNumLoadJobs() != 0; ++spin)
            std::this_thread::yield();
    };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (32, 128);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop; ++block)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 60 + block % 60), 32);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block + 12) % 24), 64);
            transport.bpm = block % 16 < 8 ? 120.0 : 90.0;
            transport.denominator = block % 32 < 16 ? 4 : 8;
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        outputFinite = false;
        }
    });
    std::thread parameters ([&]
    {
        const auto& all = processor->getParameters();
        for (int sweep = 0; ! stop; ++sweep)
            for (int i = 0; i < all.size(); ++i)
            {
                // Effect switches stay on except every eighth sweep, so the units keep running.
                const bool isSwitch = dynamic_cast<CKRVBoolParameter*> (all[i]) != nullptr;
                all[i]->setValue (isSwitch ? (sweep % 8 == 7 ? 0.0f : 1.0f) : (float) ((sweep + i) % 11) / 10.0f);
            }
    });
    std::thread states ([&]
    {
        for (int round = 0; round < kRounds; ++round)
        {
            processor->setStateInformation (savedState.getData(), (int) savedState.getSize());
            waitForLoads();
        }
        ++finishedActors;
    });
    std::thread programs ([&]
    {
        for (int round = 0; round < kRounds; ++round)
        {
            processor->setCurrentProgram (round % 3);
            waitForLoads();
        }
        ++finishedActors;
    });

    EXPECT_TRUE (proctest::pumpUntil ([&] { return finishedActors.load() == 2; }, 300000));
    states.join();
    programs.join();
    stop = true;
    audio.join();
    parameters.join();
    processor->setPlayHead (nullptr);

    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (processor->didLastLoadSucceed());
    EXPECT_TRUE (outputFinite);
}

// A host's automation and export pattern at once: random parameter values from the audio thread
// and from an automation thread, saves from a third thread while audio renders, programs
// switched and states restored on the message thread while loads run, and the audio thread now
// and then releasing, preparing at another rate and resetting before it renders on. Meant for
// the address and thread sanitizers; on its own it shows that nothing crashes or hangs and that
// the audio stays finite.
TEST (CKRVConcurrencyTest, RandomParametersFromTwoThreadsWhileProgramsChangeStatesRestoreAndTheHostExports)
{
    ScannedLibrary fixture;
    ASSERT_TRUE (fixture.loaded);
    auto& processor = fixture.processor;

    // A state of every instrument, each with settings of its own.
    std::vector<juce::MemoryBlock> states;
    for (int i = 0; i < 3; ++i)
    {
        processor->setCurrentProgram (i);
        ASSERT_TRUE (proctest::drainLoads (*processor));
        processor->getParameters()[0]->setValue (0.3f * (float) i);
        states.push_back (proctest::saveState (*processor));
    }

    const auto& parameters = processor->getParameters();
    const auto randomParameterChange = [&parameters] (std::mt19937& random)
    {
        auto* parameter = parameters[(int) (random() % (uint32_t) parameters.size())];
        parameter->setValue ((float) (random() % 1001) / 1000.0f);
    };

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<int> exports { 0 };
    std::thread audio ([&]
    {
        std::mt19937 random (1);
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        juce::AudioBuffer<float> buffer (32, 256);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop; ++block)
        {
            if (block % 64 == 63)
            {
                // The host exports: release, prepare at another rate, reset, render again.
                processor->releaseResources();
                processor->prepareToPlay (rates[exports % 3], 256);
                processor->reset();
                ++exports;
            }
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block + 12) % 24), 128);
            proctest::renderLikeAPluginClient (*processor, buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            randomParameterChange (random);
        }
    });
    std::thread automation ([&]
    {
        std::mt19937 random (2);
        while (! stop)
            randomParameterChange (random);
    });
    std::thread saver ([&]
    {
        while (! stop)
        {
            (void) proctest::saveState (*processor);
            (void) processor->getCurrentProgram();
        }
    });

    std::mt19937 random (3);
    for (int round = 0; round < 60; ++round)
    {
        if (round % 2 == 0)
            processor->setCurrentProgram ((int) (random() % 3));
        else
        {
            const auto& state = states[random() % states.size()];
            processor->setStateInformation (state.getData(), (int) state.getSize());
        }
        // Now and then the next request comes while this one still loads.
        if (round % 3 != 0)
            proctest::pumpUntil ([&] { return processor->getNumLoadJobs() == 0; }, 20000);
    }
    proctest::pumpUntil ([&] { return exports.load() >= 3; }, 20000);

    stop = true;
    audio.join();
    automation.join();
    saver.join();
    ASSERT_TRUE (proctest::drainLoads (*processor));
    EXPECT_TRUE (finite.load());
    EXPECT_GE (exports.load(), 3);
    EXPECT_TRUE (processor->didLastLoadSucceed());
}

// A host thread saving while restores of a state whose instrument is gone alternate with program
// changes, some made while the previous load still runs: every save is the restored chunk byte
// for byte, the path alone of an instrument requested, or a whole state of a listed instrument,
// never a mixture. Once the requests have settled, the last one decides what is saved.
TEST (CKRVConcurrencyTest, SavesWhileRestoresOfAMissingInstrumentAndProgramChangesAlternate)
{
    ScannedLibrary fixture;
    ASSERT_TRUE (fixture.loaded);
    auto& processor = *fixture.processor;
    const auto listed = processor.getInstrumentFiles();

    const auto missingPath = folderOf (fixture.folder) + "/Gone.tvq";
    const auto split = PluginStateBlock::split (fixture.savedState.getData(), fixture.savedState.getSize());
    juce::MemoryBlock missing, missingPathOnly;
    PluginStateBlock::appendPathField (missing, missingPath);
    missing.append (split.rest.getData(), split.rest.getSize());
    PluginStateBlock::appendPathField (missingPathOnly, missingPath);

    std::atomic<bool> stop { false };
    std::atomic<int> mixtures { 0 };
    std::thread saver ([&]
    {
        while (! stop)
        {
            const auto saved = proctest::saveState (processor);
            if (saved == missing || saved == missingPathOnly)
                continue;
            const auto path = PluginStateBlock::split (saved.getData(), saved.getSize()).instrumentPath;
            if (! listed.contains (juce::File (path)))
                ++mixtures;
        }
    });

    for (int round = 0; round < 30; ++round)
    {
        if (round % 2 == 0)
            processor.setStateInformation (missing.getData(), (int) missing.getSize());
        else
            processor.setCurrentProgram (round % 3);
        if (round % 3 != 0)
            proctest::pumpUntil ([&] { return processor.getNumLoadJobs() == 0; }, 20000);
    }
    processor.setStateInformation (missing.getData(), (int) missing.getSize());
    ASSERT_TRUE (proctest::drainLoads (processor));
    EXPECT_EQ (proctest::saveState (processor), missing);
    ASSERT_EQ (processor.getCurrentInstrumentPath(), listed[2].getFullPathName());
    processor.setCurrentProgram (0);
    ASSERT_TRUE (proctest::drainLoads (processor));

    stop = true;
    saver.join();
    EXPECT_EQ (mixtures.load(), 0);
    const auto settled = proctest::saveState (processor);
    EXPECT_EQ (PluginStateBlock::split (settled.getData(), settled.getSize()).instrumentPath, listed[0].getFullPathName());
}
