// The editor played with the real mouse: button events of the test's X server (the XTest
// extension) on the editor's window, as a musician presses and releases. What sounds is read from
// the processor's output. The editor sits in a host window that deletes it while still on the
// screen, as the plug-in clients do when the host closes the editor. The test command runs these
// on a display of their own (they move its one pointer).

#if ! defined (_WIN32)

#include "tests/editor/EditorFixture.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/ServerMouse.h"

#include <cmath>

namespace
{
using proctest::pumpPending;
using proctest::pumpUntil;

constexpr int kKey = 60;
constexpr int kButtonNote = 64;

// A keyboard from C3 to B4 and one momentary note button.
const char* const kLayout = "<Player width=\"420\" height=\"140\">"
                            "<keyboard x=\"10\" y=\"10\" width=\"400\" height=\"80\" 4=\"48,71\"/>"
                            "<Button x=\"10\" y=\"100\" width=\"60\" height=\"30\" 2=\"10\" 10=\"64\"/>"
                            "</Player>";

// The host's window: the editor as its only child, deleted while the window is still on the
// screen.
class HostWindow : public juce::Component
{
public:
    HostWindow (CKRV& p, juce::Point<int> topLeft) : processor (p), editor (dynamic_cast<CKRVGUI*> (p.createEditorIfNeeded()))
    {
        addAndMakeVisible (*editor);
        setBounds (editor->getBounds().withPosition (topLeft));
        addToDesktop (0);
        setVisible (true);
    }

    ~HostWindow() override
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        removeFromDesktop();
    }

    CKRV& processor;
    std::unique_ptr<CKRVGUI> editor;
};

struct HeldNotesOnScreenWithTheMouse : edtest::EditorFixture
{
    void SetUp() override
    {
        // One zone over every key that loops a constant sample: a held note sounds until released.
        const auto sample = folder.pathOf ("loop.wav");
        WavWriter (1, 16, std::vector<int32_t> (4096, 16384)).writeTo (sample);
        folder.writeFile ("Loop.tvq", encodeInstrument (heldNoteInstrument ("loop.wav", 0, kLayout)));
        openProcessorOn (juce::String (folder.getPathUtf8()));
        ASSERT_TRUE (proctest::drainLoads (*processor));
        ASSERT_TRUE (mouse.isUsable()) << "the display has no XTest extension";
    }

    void TearDown() override
    {
        mouse.release();
        window.reset();
        edtest::EditorFixture::TearDown();
    }

    // Opens the editor in its window at a fixed place and waits until the server shows it.
    CKRVGUI& openWindow()
    {
        window = std::make_unique<HostWindow> (*processor, juce::Point<int> { 60, 60 });
        EXPECT_TRUE (pumpUntil ([this]
        {
            auto* peer = window->getPeer();
            return peer != nullptr && mouse.isShowing ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
        }, 10000));
        pumpPending();
        return *window->editor;
    }

    // Where on the screen the mouse plays: the key's middle, or the note button's.
    juce::Point<int> targetOnScreen (bool noteButton)
    {
        auto& panel = window->editor->getPlayerPanel();
        if (noteButton)
            return panel.buttons[0]->getScreenBounds().getCentre();
        auto* keyboard = panel.keyboards[0];
        return keyboard->localPointToGlobal (keyboard->getRectangleForKey (kKey).getCentre().toInt());
    }

    // Presses the mouse on the target and waits until the panel shows the note held.
    bool pressOn (bool noteButton)
    {
        const auto target = targetOnScreen (noteButton);
        mouse.moveTo (target.x, target.y + 1);
        mouse.moveTo (target.x, target.y);
        mouse.press();
        auto& state = window->editor->getPlayerPanel().keyboardState;
        return pumpUntil ([&] { return state.isNoteOn (1, noteButton ? kButtonNote : kKey); }, 5000);
    }

    // Moves the pointer to a place of the window without keys or buttons, and waits until the
    // keyboard has seen it leave (a key under the pointer is lit).
    void moveOffTheKeys()
    {
        const auto away = window->getScreenPosition() + juce::Point<int> { 300, 120 };
        mouse.moveTo (away.x, away.y);
        auto* keyboard = window->editor->getPlayerPanel().keyboards[0];
        EXPECT_TRUE (pumpUntil ([keyboard] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() != keyboard; }, 5000));
        pumpPending();
    }

    // Renders seconds of audio and returns the RMS of output 1's left channel over its last 10 ms.
    float loudnessAfter (double seconds)
    {
        constexpr int block = 64;
        juce::AudioBuffer<float> buffer (32, block);
        juce::MidiBuffer none;
        double sumOfSquares = 0;
        int counted = 0;
        const int blocks = (int) (seconds * 44100.0 / block);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            proctest::renderLikeAPluginClient (*processor, buffer, none);
            if (b >= blocks - 7)
                for (int i = 0; i < block; ++i, ++counted)
                    sumOfSquares += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        return counted > 0 ? (float) std::sqrt (sumOfSquares / counted) : 0.0f;
    }

    ServerMouse mouse;
    std::unique_ptr<HostWindow> window;
};

TEST_F (HeldNotesOnScreenWithTheMouse, ANoteHeldWhenTheEditorClosesStopsAndTheReopenedEditorTakesTheFirstClick)
{
    for (const bool noteButton : { false, true })
    {
        SCOPED_TRACE (noteButton ? "note button" : "keyboard key");
        openWindow();
        ASSERT_TRUE (pressOn (noteButton));
        EXPECT_GT (loudnessAfter (0.2), 0.05f) << "the held note sounds";

        // Closed with the button still down, released where no window of the editor is left.
        window.reset();
        mouse.release();
        pumpPending();
        EXPECT_LT (loudnessAfter (0.5), 1.0e-4f) << "no voice sounds once the editor has gone";

        auto& reopened = openWindow();
        if (! noteButton)
        {
            // No key shown pressed (the pointer moved off the keys, which it would light).
            moveOffTheKeys();
            EXPECT_TRUE (edtest::savePicture (reopened, "editor-reopened-after-held-key"));
        }
        EXPECT_TRUE (pressOn (noteButton)) << "the first click of the reopened editor plays";
        EXPECT_GT (loudnessAfter (0.2), 0.05f);
        mouse.release();
        EXPECT_TRUE (pumpUntil ([&] { return ! reopened.getPlayerPanel().keyboardState.isNoteOn (1, noteButton ? kButtonNote : kKey); }, 5000));
        EXPECT_LT (loudnessAfter (0.5), 1.0e-4f) << "the release stops it";
        window.reset();
    }
}

TEST_F (HeldNotesOnScreenWithTheMouse, HidingTheEditorReleasesItsNotesAndForgetsTheHostsOnes)
{
    auto& editor = openWindow();
    ASSERT_TRUE (pressOn (false));
    EXPECT_GT (loudnessAfter (0.2), 0.05f);

    editor.setVisible (false);
    EXPECT_FALSE (editor.getPlayerPanel().keyboardState.isNoteOn (1, kKey));
    EXPECT_LT (loudnessAfter (0.5), 1.0e-4f) << "hidden, the editor holds no note";
    mouse.release();
    pumpPending();

    // A host note shown while visible, its note-off played while hidden.
    editor.setVisible (true);
    const auto hostNote = [this] (const juce::MidiMessage& message)
    {
        juce::AudioBuffer<float> buffer (32, 64);
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        proctest::renderLikeAPluginClient (*processor, buffer, midi);
    };
    hostNote (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));
    ASSERT_TRUE (pumpUntil ([&] { return editor.getPlayerPanel().keyboardState.isNoteOn (1, 67); }, 5000));
    editor.setVisible (false);
    hostNote (juce::MidiMessage::noteOff (1, 67));
    pumpPending();
    editor.setVisible (true);
    moveOffTheKeys();
    EXPECT_FALSE (editor.getPlayerPanel().keyboardState.isNoteOn (1, 67)) << "no key is left shown pressed";
    EXPECT_TRUE (edtest::savePicture (editor, "editor-shown-again-after-host-note-off"));
}

TEST_F (HeldNotesOnScreenWithTheMouse, HidingTheEditorReleasesANoteHeldWhereTheKeyboardFocusIsNot)
{
    // The framework releases a widget's notes only when that widget loses the keyboard focus. A
    // click that takes no focus (a host that keeps it in its own window) leaves the played key or
    // button without it: here the other widget holds the focus throughout, and the editor's own
    // release on hiding is all that ends the note.
    for (const bool noteButton : { false, true })
    {
        SCOPED_TRACE (noteButton ? "note button, the keyboard focused" : "keyboard key, the note button focused");
        auto& editor = openWindow();
        auto& panel = editor.getPlayerPanel();
        juce::Component* held = noteButton ? static_cast<juce::Component*> (panel.buttons[0]) : panel.keyboards[0];
        juce::Component* focused = noteButton ? static_cast<juce::Component*> (panel.keyboards[0]) : panel.buttons[0];
        held->setMouseClickGrabsKeyboardFocus (false);
        focused->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([focused] { return focused->hasKeyboardFocus (false); }, 5000));
        ASSERT_LT (loudnessAfter (0.05), 1.0e-4f) << "nothing sounds before the press";
        ASSERT_TRUE (pressOn (noteButton));
        ASSERT_TRUE (focused->hasKeyboardFocus (false)) << "the click left the focus where it was";
        EXPECT_GT (loudnessAfter (0.2), 0.05f) << "the held note sounds";

        editor.setVisible (false);
        EXPECT_FALSE (panel.keyboardState.isNoteOn (1, noteButton ? kButtonNote : kKey));
        EXPECT_LT (loudnessAfter (0.5), 1.0e-4f) << "hidden, the editor holds no note";
        mouse.release();
        pumpPending();
        window.reset();
    }
}
} // namespace

#endif
