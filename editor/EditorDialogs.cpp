#include "editor/EditorDialogs.h"

#include "processor/CKRV.h"
#include "processor/PluginSettings.h"

namespace
{
const char* const instrumentPattern = "*.tvq";
}

EditorDialogs::EditorDialogs (CKRV& p, juce::Component& e, std::function<void (int)> selectGroup)
    : processor (p), editor (e), selectGroupExclusively (std::move (selectGroup)), dialogs (makeFrameworkDialogs())
{
}

EditorDialogs::~EditorDialogs()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The framework offers no way to close one given menu. Opening a menu takes the pointer, so
    // the menus open while ours is are its own sub-menus: closing them all closes only ours.
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
    // Deleting the chooser closes its window and drops its callback.
    dialogs.reset();
}

void EditorDialogs::setUserDialogs (std::unique_ptr<UserDialogs> replacement)
{
    JUCE_ASSERT_MESSAGE_THREAD
    dialogs = std::move (replacement);
}

juce::File EditorDialogs::pluginFileFolder()
{
    const auto path = CKRV::getPluginFilePath();
    return juce::File::isAbsolutePath (path) ? juce::File (path).getParentDirectory() : juce::File();
}

void EditorDialogs::showMenu (juce::PopupMenu menu, std::function<void (int)> onChosen)
{
    // An empty menu opens no window, and its answer would never come.
    if (menu.getNumItems() == 0)
        return;

    menuOpen = true;
    // The framework closes the menu itself when the editor goes (target and deletion check);
    // the answer is checked against the editor all the same.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (editor).withMousePosition().withDeletionCheck (editor),
                        [alive = juce::Component::SafePointer<juce::Component> (&editor), this,
                         onChosen = std::move (onChosen)] (int itemId)
                        {
                            if (alive == nullptr)
                                return;
                            menuOpen = false;
                            onChosen (itemId);
                        });
}

void EditorDialogs::showInstrumentMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto built = InstrumentMenu::build (processor);
    showMenu (built.getMenu(), [this, built] (int itemId) { built.choose (processor, itemId); });
}

void EditorDialogs::showGroupMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto built = GroupMenu::build (processor.engine, processor.groupAccess);
    showMenu (built.getMenu(), [this, built] (int itemId)
    {
        built.choose (processor.engine, processor.groupAccess, itemId, selectGroupExclusively);
    });
}

void EditorDialogs::requestFile (const juce::File& file) { processor.selectInstrument (-1, file.getFullPathName(), {}, false); }

void EditorDialogs::openInstrumentFile()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A stored folder is handed over as it stands, even one that is gone (the chooser then
    // starts where the framework decides). A text that is not an absolute path can only come
    // from a damaged settings file; it would resolve against the host's working folder.
    const auto stored = processor.getSettingsFile().getValue (PluginSettings::loadInstrumentKey);
    const auto start = juce::File::isAbsolutePath (stored) ? juce::File (stored) : pluginFileFolder();

    dialogs->chooseFile ("Open Instrument", start, instrumentPattern,
                         [alive = juce::Component::SafePointer<juce::Component> (&editor), this] (const juce::File& chosen)
                         {
                             if (alive == nullptr || chosen == juce::File())
                                 return;
                             requestFile (chosen);
                             processor.getSettingsFile().setValue (PluginSettings::loadInstrumentKey,
                                                                   chosen.getParentDirectory().getFullPathName());
                         });
}

void EditorDialogs::loadInstrumentFile()
{
    JUCE_ASSERT_MESSAGE_THREAD
    dialogs->chooseFile ("Load Instrument", pluginFileFolder(), instrumentPattern,
                         [alive = juce::Component::SafePointer<juce::Component> (&editor), this] (const juce::File& chosen)
                         {
                             if (alive != nullptr && chosen != juce::File())
                                 requestFile (chosen);
                         });
}

void EditorDialogs::chooseInstrumentFolder()
{
    JUCE_ASSERT_MESSAGE_THREAD
    dialogs->chooseFolder ("Locate instrument folder", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                           [alive = juce::Component::SafePointer<juce::Component> (&editor), this] (const juce::File& chosen)
                           {
                               const auto path = chosen.getFullPathName();
                               if (alive != nullptr && path.isNotEmpty() && chosen.exists())
                                   processor.scanInstrumentFolder (path);
                           });
}
