// The plug-in's own chooser window (processor/ChooserWindow.h) answering the display's own
// keyboard (XTest): a key goes to the window that has the keyboard focus, as a person's does.
// Here rather than beside the processor's tests: this binary has the display's keyboard and
// runs these tests on a display of their own (the test command).

#if ! defined (_WIN32)

#include "processor/ChooserWindow.h"
#include "processor/XEventsAlreadyRead.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

// After the framework and the test framework: the X headers define KeyPress, None, Bool and
// Status as macros.
#include "tests/support/ScreenWindows.h"
#include "tests/support/ServerMouse.h"

#include <optional>

namespace
{
using proctest::pumpPending;
using proctest::pumpUntil;

// The framework asks the server where the pointer is while the chooser's file name box exists,
// outside its handling of X events: a key typed just before is then read into the X library's own
// queue, where the framework's loop does not look (processor/XEventsAlreadyRead.h). The pointer
// never moves again, so nothing more comes from the server: Escape must cancel all the same.
TEST (ChooserWindowOnScreenWithTheMouse, EscapeReadAheadOfTheFrameworkStillCancels)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    ScreenWindows screen;
    ServerMouse mouse;
    ASSERT_TRUE (screen.isUsable() && mouse.isUsable()) << "the display has no XTest extension";

    TempFolder folder;
    folder.writeFile ("Piano.tvq", { 1, 2, 3 });
    std::optional<juce::File> answer;
    juce::Component::SafePointer<ChooserWindow> window (
        new ChooserWindow ("Open Instrument", juce::File (juce::String (folder.getPathUtf8())), "*.tvq",
                           juce::FileBrowserComponent::canSelectFiles, [&] (const juce::File& chosen) { answer = chosen; }));
    const juce::ScopeGuard closeWhateverHappens { [&] { delete window.getComponent(); } };

    ASSERT_TRUE (pumpUntil ([&] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }, 10000))
        << "the opened window has the keyboard";
    const auto centre = window->getScreenBounds().getCentre();
    mouse.moveTo (centre.x, centre.y);
    pumpPending();

    screen.typeKey (XK_Escape);  // sent to the framework's connection once this returns
    juce::Desktop::getMousePosition();  // the framework's question
    EXPECT_GT (countXEventsAlreadyRead(), 0) << "the key waits in the X library's queue";
    EXPECT_TRUE (pumpUntil ([&] { return answer.has_value(); }, 10000)) << "Escape cancels";
    EXPECT_EQ (answer.value_or (juce::File ("/not answered")).getFullPathName(), "") << "with no file";
    pumpPending();
    EXPECT_TRUE (window == nullptr) << "and the window is gone";
}
} // namespace

#endif
