#pragma once

// GroupMask reads a widget's group-mask text: a non-negative decimal number of any length in
// which bit i selects group i. Decimal digits are taken and every other character is skipped.
// Only bits below the group count can select anything, so the number is kept modulo
// 2^groupCount while it is read: the work grows with the text's length times the group count,
// never with the square of the text's length.
//
// GroupMaskCache keeps the reading of each mask text for one group count, so that a layout's
// masks are read once, not at every knob move and refresh.

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace GroupMask
{
// Indices of the selected groups, ascending; empty when the text selects no existing group.
std::vector<int> selectedGroups (const juce::String& maskText, int groupCount);
} // namespace GroupMask

class GroupMaskCache
{
public:
    // The selected group indices of maskText for groupCount groups (read once per text and count).
    const std::vector<int>& selectedGroups (const juce::String& maskText, int groupCount);
    // Forgets every reading (a new layout brings new texts).
    void clear();

private:
    int cachedGroupCount = -1;
    std::map<juce::String, std::vector<int>> readings;
};
