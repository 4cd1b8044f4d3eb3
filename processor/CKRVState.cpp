// The plug-in state chunk: saving, restoring through a load request, and applying a saved block.

#include "processor/CKRV.h"

#include "engine/MGroup.h"
#include "processor/PluginStateBlock.h"

#include <vector>

void CKRV::getStateInformation (juce::MemoryBlock& destData)
{
    juce::String path;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        // Until the job of the last request has run, the engine does not hold what the user
        // chose; save the choice itself so that a save in between does not lose it. A restored
        // chunk whose instrument did not load stays the project's state in the same way: the
        // engine plays on what it had, but saving that would lose the project's instrument.
        if (const juce::MemoryBlock* chosen = requests.chunkToSave())
        {
            destData.append (chosen->getData(), chosen->getSize());
            return;
        }
        path = currentInstrumentPath;
    }

    if (juce::File::isAbsolutePath (path))
        path = juce::File (path).getFullPathName();

    const GroupAccessGate::Scope access (groupAccess);
    if (! access.isEntered())
    {
        // A load is rebuilding the groups (its request is pending, so this is not expected).
        PluginStateBlock::appendPathField (destData, getRequestedInstrumentPath());
        return;
    }

    std::vector<GroupSettings> groups;
    const int groupCount = engine.getNumGroups();
    groups.reserve ((size_t) juce::jmax (groupCount, 0));
    for (int i = 0; i < groupCount; ++i)
        if (auto* group = engine.getGroup (i))
            groups.push_back (snapshotGroupSettings (group->settings));

    PluginStateBlock::append (destData, path, snapshotSettings (engine.settings), engine.getCurrentGroupIndex(), groups);
}

void CKRV::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto split = PluginStateBlock::split (data, (size_t) sizeInBytes);
    if (split.instrumentPath.isEmpty())
        return;

    const juce::MemoryBlock wholeChunk (data, (size_t) sizeInBytes);
    selectInstrumentRemembering (-1, split.instrumentPath, std::move (split.rest), true, &wholeChunk);
}

void CKRV::applySavedState (juce::MemoryBlock block)
{
    PluginStateHeader header;
    if (! PluginStateBlock::readHeader (block, header))
        return;

    applyRestoredSettingsFields (header.settings, engine.settings);
    engine.applySettings();

    // Only this thread rebuilds the groups, so the list stays as it is while it is rewritten;
    // the audio thread, running unless a load has suspended it, sees the active list change
    // through the engine's atomic activation stamps.
    const int groupCount = header.groupCount;
    if (groupCount != engine.getNumGroups() || ! PluginStateBlock::holdsGroupRecords (block, groupCount))
        return;

    engine.deactivateAllGroups();
    for (int i = 0; i < groupCount; ++i)
    {
        auto* group = engine.getGroup (i);
        GroupSettings saved;
        if (group == nullptr || ! PluginStateBlock::readGroupRecord (block, i, saved))
            continue;

        applyRestoredGroupRecord (saved, group->settings);
        group->recalculate();
        if (saved.active != 0)
            engine.activateGroup (group);
    }
    engine.setCurrentGroup (header.currentGroupIndex);
}
