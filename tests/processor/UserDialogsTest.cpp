// The framework's dialogs on a machine without a display (the processor tests run without one).

#include "processor/UserDialogs.h"
#include "tests/processor/ProcessorTestSupport.h"

namespace
{
// With no primary display, every file or folder question is answered with a default File before
// the call returns, so answers is already filled when it is checked.
TEST (UserDialogsTest, WithoutADisplayEveryQuestionIsAnsweredAsCancelledAtOnce)
{
    // The test depends on the test program running without a display.
    ASSERT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    auto dialogs = makeFrameworkDialogs();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    juce::Array<juce::File> answers;
    dialogs->chooseFolder ("Folder", home, [&] (const juce::File& f) { answers.add (f); });
    dialogs->chooseFile ("File", home, "*.tvq", [&] (const juce::File& f) { answers.add (f); });
    dialogs->showMessage (UserDialogs::BoxStyle::native, "Title", "Nobody sees this", nullptr);
    dialogs->showMessage (UserDialogs::BoxStyle::lookAndFeel, "Title", "Nobody sees this either", nullptr);
    EXPECT_EQ (answers, (juce::Array<juce::File> { juce::File(), juce::File() }));
}
} // namespace
