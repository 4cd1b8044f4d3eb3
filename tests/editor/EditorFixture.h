#pragma once

// Fixtures for the editor tests: instruments on disk with a layout that carries every kind of
// control the editor maps, a processor scanning their folder with the test's dialogs, and the
// editor opened the way a host opens it (the processor's active editor, then made visible).

#include "editor/CKRVGUI.h"
#include "editor/CPlayerGUI.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"

#include <gtest/gtest.h>

namespace edtest
{
// 480 x 320, website https://example.com/site; widgets in this order per list:
// labels 1, 2, 3; knobs 2, 201, 9, 11, 100 (mask 3), 402, 7; buttons: note 60, note 60, note 0,
// note 128, a toggling note 61, 202 toggling, 202 not toggling, 100 (masks as given), 6, 7, 4, 5,
// 11, a text id; combo 102; fader 2; meters 1, 0, 35, none, 34.
inline std::string testLayout (const juce::String& buttonMask = {})
{
    const juce::String mask = buttonMask.isEmpty() ? juce::String() : " 9=\"" + buttonMask + "\"";
    juce::String text;
    text << "<Player width=\"480\" height=\"320\" website=\"https://example.com/site\">\n"
         << " <Label x=\"10\" y=\"10\" width=\"300\" height=\"20\" 2=\"1\"/>\n"
         << " <Label x=\"10\" y=\"30\" width=\"300\" height=\"20\" 2=\"2\"/>\n"
         << " <Label x=\"10\" y=\"50\" width=\"300\" height=\"20\" 2=\"3\"/>\n";
    const int knobCodes[] = { 2, 201, 9, 11, 100, 402, 7 };
    int x = 10;
    for (const int code : knobCodes)
    {
        text << " <knob x=\"" << x << "\" y=\"80\" width=\"40\" height=\"40\" 2=\"" << code << "\""
             << (code == 100 ? " 9=\"3\"" : "") << "/>\n";
        x += 50;
    }
    text << " <Button x=\"10\" y=\"140\" width=\"24\" height=\"22\" 2=\"10\" 10=\"60\"/>\n"
         << " <Button x=\"40\" y=\"140\" width=\"24\" height=\"22\" 2=\"10\" 10=\"60\"/>\n"
         << " <Button x=\"70\" y=\"140\" width=\"24\" height=\"22\" 2=\"10\" 10=\"0\"/>\n"
         << " <Button x=\"100\" y=\"140\" width=\"24\" height=\"22\" 2=\"10\" 10=\"128\"/>\n"
         << " <Button x=\"130\" y=\"140\" width=\"24\" height=\"22\" 2=\"10\" 10=\"61\" 3=\"1\"/>\n"
         << " <Button x=\"160\" y=\"140\" width=\"24\" height=\"22\" 2=\"202\" 3=\"1\"/>\n"
         << " <Button x=\"190\" y=\"140\" width=\"24\" height=\"22\" 2=\"202\"/>\n"
         << " <Button x=\"220\" y=\"140\" width=\"24\" height=\"22\" 2=\"100\" 3=\"1\"" << mask << "/>\n";
    const int moreButtons[] = { 6, 7, 4, 5, 11 };
    x = 250;
    for (const int code : moreButtons)
    {
        text << " <Button x=\"" << x << "\" y=\"140\" width=\"24\" height=\"22\" 2=\"" << code << "\"/>\n";
        x += 30;
    }
    text << " <Button x=\"400\" y=\"140\" width=\"24\" height=\"22\" 2=\"-1 https://example.com/text-id\"/>\n"
         << " <Combo x=\"10\" y=\"180\" width=\"100\" height=\"20\" 2=\"102\"/>\n"
         << " <fader x=\"120\" y=\"180\" width=\"20\" height=\"100\" 2=\"2\"/>\n"
         << " <meter x=\"200\" y=\"180\" width=\"2\" height=\"14\" 2=\"1\"/>\n"
         << " <meter x=\"210\" y=\"180\" width=\"2\" height=\"14\" 2=\"0\"/>\n"
         << " <meter x=\"220\" y=\"180\" width=\"2\" height=\"14\" 2=\"35\"/>\n"
         << " <meter x=\"230\" y=\"180\" width=\"2\" height=\"14\"/>\n"
         << " <meter x=\"240\" y=\"180\" width=\"2\" height=\"14\" 2=\"34\"/>\n"
         << " <keyboard x=\"10\" y=\"250\" width=\"460\" height=\"60\"/>\n"
         << "</Player>";
    return text.toStdString();
}

// Writes an instrument of groupCount groups of one zone ("Group 1"...) beside its sample.
inline std::string writeInstrument (const TempFolder& folder, const std::string& fileName, const std::string& name,
                                    int groupCount = 4, std::string layout = testLayout())
{
    const auto samplePath = juce::File (juce::String (folder.pathOf (fileName))).getSiblingFile ("sample.wav");
    if (! samplePath.existsAsFile())
        WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (samplePath.getFullPathName().toStdString());

    InstrumentSpec spec;
    spec.name = name;
    spec.settings = playableInstrumentSettings (Streaming::off, SampleFormat::int16, 8, 4096);
    spec.layout = std::move (layout);
    for (int g = 0; g < groupCount; ++g)
        spec.groups.push_back (InstrumentGroupSpec ("Group " + std::to_string (g + 1), { plainZone ("sample.wav") }));
    return folder.writeFile (fileName, encodeInstrument (spec));
}

struct EditorFixture : ::testing::Test
{
    // A folder with instruments "A" and "B" (four groups each), scanned and "A" loaded.
    void openProcessorWithInstruments()
    {
        writeInstrument (folder, "A.tvq", "Alpha");
        writeInstrument (folder, "B.tvq", "Beta");
        openProcessorOn (juce::String (folder.getPathUtf8()));
        ASSERT_TRUE (proctest::drainLoads (*processor));
        ASSERT_EQ (processor->getCurrentInstrumentIndex(), 0);
    }

    void openProcessorOn (const juce::String& instrumentFolder)
    {
        processor = proctest::makeProcessorScanning (instrumentFolder);
        dialogs = proctest::installTestDialogs (*processor);
    }

    // Opens the editor as a host does; visible unless told otherwise.
    CKRVGUI& openEditor (bool visible = true)
    {
        editor.reset (dynamic_cast<CKRVGUI*> (processor->createEditorIfNeeded()));
        if (visible)
            editor->setVisible (true);
        return *editor;
    }

    void TearDown() override
    {
        editor.reset();
        if (processor != nullptr)
            proctest::drainLoads (*processor);
        processor.reset();
    }

    CPlayerGUI& panel() { return editor->getPlayerPanel(); }

    // The events queued into the engine since the last call, taken out of the queue.
    std::vector<MMidiEvent> takeQueuedMidi()
    {
        auto events = processor->engine.getQueuedMidiForTesting();
        juce::AudioBuffer<float> buffer (32, 16);
        juce::MidiBuffer none;
        processor->processBlock (buffer, none);
        return events;
    }

    TempFolder folder;
    std::unique_ptr<CKRV> processor;
    std::shared_ptr<proctest::TestDialogs::State> dialogs;
    std::unique_ptr<CKRVGUI> editor;
};
} // namespace edtest
