// The processor used from all its threads at once, as hosts do: the audio thread renders and
// applies parameter changes, a host thread reads programs and saves states, and the message
// thread switches programs, rescans and restores while loads run on the load thread. Meant to
// run under the thread sanitizer as well; on its own it shows that nothing crashes or hangs.

#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"

#include <thread>

namespace
{
juce::String folderOf (const TempFolder& folder) { return juce::String (folder.getPathUtf8()); }
} // namespace

TEST (CKRVConcurrencyTest, ProgramsStatesParametersAndAudioFromTheirOwnThreads)
{
    TempFolder library;
    WavWriter (1, 16, std::vector<int32_t> (2048, 12000)).writeTo (library.pathOf ("sample.wav"));
    for (int i = 0; i < 3; ++i)
    {
        InstrumentSpec spec;
        spec.name = ("Instrument " + juce::String (i)).toStdString();
        spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
        for (int g = 0; g <= i; ++g)
            spec.groups.push_back (InstrumentGroupSpec ("Group", { plainZone ("sample.wav") }));
        library.writeFile (("I" + juce::String (i) + ".tvq").toStdString(), encodeInstrument (spec));
    }

    auto processor = proctest::makeProcessorScanning (folderOf (library));
    ASSERT_TRUE (proctest::drainLoads (*processor));
    const auto savedState = proctest::saveState (*processor);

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
